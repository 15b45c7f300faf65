#pragma once

#include "app/Shared/HomeKit/HomeHoverButton.h"
#include "app/Shared/InClassIcon.h"

#include <optional>

// A circular icon-only button: its background disc when it has one, else a soft disc only while
// hovered.
class HomeCircleIconButton : public HomeHoverButton {
    Q_OBJECT
public:
    HomeCircleIconButton(InClassIcon icon, double iconSize, QColor tint, std::optional<QColor> background,
                         QWidget *parent = nullptr);

    InClassIcon icon() const { return icon_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    InClassIcon icon_;
    double iconSize_;
    QColor tint_;
    std::optional<QColor> background_;
};
