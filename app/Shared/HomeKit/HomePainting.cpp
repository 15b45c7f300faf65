/*
 * Draws a shadow as a stack of overlapping strokes, and works out the end points of an angled
 * linear gradient.
 */
#include "app/Shared/HomeKit/HomePainting.h"

#include <QPainter>

#include <cmath>
#include <numbers>

void paintSoftShadow(QPainter &painter, const QPainterPath &path, const QColor &color, double blur, QPointF offset)
{
    const int steps = std::max(1, int(std::ceil(blur / 2)));
    painter.save();
    painter.translate(offset);
    painter.setBrush(Qt::NoBrush);
    QColor ring = color;
    ring.setAlphaF(color.alphaF() / float(steps));
    for (int k = steps; k >= 1; --k) {
        // All strokes overlap at the outline, so alpha builds up there and thins outward: blur 8
        // gives widths 8, 6, 4 and 2, the widest reaching 4 past the path.
        QPen pen(ring, blur * k / steps);
        pen.setJoinStyle(Qt::RoundJoin);
        painter.strokePath(path, pen);
    }
    painter.fillPath(path, ring);
    painter.restore();
}

std::pair<QPointF, QPointF> gradientLine(const QRectF &bounds, double degrees)
{
    const double radians = degrees * std::numbers::pi / 180;
    const QPointF direction(std::cos(radians), -std::sin(radians)); // y-up angle, top-left plane
    // Half the box's extent along the direction: 100 by 40 gives 50 at 0 degrees and 20 at 90.
    const double half = (std::abs(bounds.width() * direction.x()) + std::abs(bounds.height() * direction.y())) / 2;
    const QPointF centre = bounds.center();
    return {centre - direction * half, centre + direction * half};
}
