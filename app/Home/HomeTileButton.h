#pragma once

#include "app/Home/HomeTileAction.h"
#include "app/Shared/HomeKit/HomeHoverButton.h"

// A large square action tile: a blue gradient square with a white icon, its label under it; while
// hovered the square sits 3 lower with a stronger shadow.
class HomeTileButton : public HomeHoverButton {
    Q_OBJECT
public:
    explicit HomeTileButton(HomeTileAction action, QWidget *parent = nullptr);

    HomeTileAction tileAction() const { return tileAction_; }
    InClassIcon icon() const { return icon_; }
    const QString &label() const { return label_; }

    // Where the square goes in a tile of `size` (top-left coordinates); none when it is too small
    // to draw.
    struct Metrics {
        QRectF square;
        double radius;
        double iconSize;
        QPointF labelOrigin; // top-left of the label
    };
    static std::optional<Metrics> metrics(QSizeF size, bool hovered, QSizeF labelSize);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    HomeTileAction tileAction_;
    InClassIcon icon_;
    QString label_;
};
