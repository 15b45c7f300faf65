#pragma once

#include <QAbstractButton>

// The base of the home window's self-drawn buttons: no platform look, a click counts when the press
// is released inside, and entering or leaving sets the hover flag and redraws. Its accessible role
// is the push button's.
class HomeHoverButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit HomeHoverButton(QWidget *parent = nullptr);

    bool hovered() const { return hovered_; }
    // The visible title, also the accessible name.
    void setAccessibleTitle(const QString &title);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    // Shows the pointing hand over the button while it is enabled, the arrow while it is not.
    void setPointingWhileEnabled(bool on);

private:
    void updateCursor();

    bool hovered_ = false;
    bool pointingWhileEnabled_ = false;
};
