#pragma once

#include "app/Shared/InClassIcon.h"

#include <QPushButton>

#include <optional>

// The white-on-dark capsule button of the replay player: a translucent white fill and border,
// round ends at any height, white semibold 14 px text and an optional 14 px icon before it.
class ReplayPillButton : public QPushButton {
    Q_OBJECT
public:
    static constexpr double kMinimumWidth = 42;
    static constexpr double kIconAllowance = 19;

    explicit ReplayPillButton(const QString &title, QWidget *parent = nullptr);

    double horizontalPadding = 10;
    double pillHeight = 28;

    void setPillTitle(const QString &text);
    void setPillIcon(std::optional<InClassIcon> icon);
    const std::optional<InClassIcon> &pillIcon() const { return pillIcon_; }

    // max(42, ceil(2 × padding + title width + 19 with an icon)).
    static int pillWidth(double titleWidth, bool hasIcon, double horizontalPadding);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<InClassIcon> pillIcon_;
};
