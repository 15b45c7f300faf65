#pragma once

#include "app/Shared/HomeKit/HomeHoverButton.h"

// The account avatar at the top of the rail: signed in, a blue gradient disc with the initial and
// a green presence dot in a white ring; signed out, a grey disc with the people icon.
class HomeAvatarButton : public HomeHoverButton {
    Q_OBJECT
public:
    explicit HomeAvatarButton(QWidget *parent = nullptr);

    bool loggedIn() const { return loggedIn_; }
    const QString &initial() const { return initial_; }
    using QWidget::update;
    void update(const QString &name, const QString &phone, bool loggedIn);

    // The first user-perceived character of `text` (one Chinese character, one emoji), or empty.
    static QString firstCharacter(const QString &text);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool loggedIn_ = false;
    QString initial_;
};
