/*
 * Paints one icon scaled to the widget's current size: paintEvent gets the centred square from
 * iconRect and passes it to paintInClassIcon, while the preferred size feeds only sizeHint.
 */
#include "app/Shared/InClassIconView.h"

#include <QPainter>

#include <cmath>

InClassIconView::InClassIconView(QWidget *parent)
    : QWidget(parent)
    , tint_(palette().color(QPalette::WindowText))
{}

void InClassIconView::setIconSize(double size)
{
    iconSize_ = size;
    updateGeometry();
}

QRectF InClassIconView::iconRect() const
{
    const double side = std::min(width(), height());
    if (side <= 0)
        return {};
    return {(width() - side) / 2, (height() - side) / 2, side, side};
}

QSize InClassIconView::sizeHint() const
{
    // Rounds up, so a size of 20.5 asks for 21 pixels.
    const int side = int(std::ceil(iconSize_));
    return {side, side};
}

void InClassIconView::paintEvent(QPaintEvent *)
{
    const QRectF square = iconRect();
    if (square.isEmpty())
        return;
    QPainter painter(this);
    paintInClassIcon(painter, icon_, square, tint_);
}
