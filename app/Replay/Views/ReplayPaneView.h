#pragma once

#include <QWidget>

class QLabel;
class QScrollArea;

// The base of the side panel's panes: a kicker line on top, the content 28 pt below it.
class ReplayPaneView : public QWidget {
    Q_OBJECT
public:
    explicit ReplayPaneView(QWidget *parent = nullptr);

    QLabel *kicker() const { return kicker_; }
    // The bounds below the kicker.
    QRect contentRect() const;
    // Lays the kicker and the content out now, shown or not.
    void layoutPane();

protected:
    void resizeEvent(QResizeEvent *event) override;
    // Lays the pane's content out in contentRect().
    virtual void layoutContent() = 0;
    // The scroll area the minutes, transcript and info panes share: vertical only, no frame, no
    // background.
    static QScrollArea *makeScroll(QWidget *parent);

private:
    QLabel *kicker_;
};
