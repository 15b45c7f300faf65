#pragma once

#include <QColor>
#include <QPainterPath>
#include <QPointF>

class QPainter;

// A soft shadow under `path`: the shape offset by `offset` (top-left coordinates) in translucent
// rings that fade out over `blur`, in place of a layer shadow.
void paintSoftShadow(QPainter &painter, const QPainterPath &path, const QColor &color, double blur, QPointF offset);

// A linear gradient's end points across `bounds` at `degrees`, measured as on a y-up plane
// (0 = left to right, 90 = bottom to top), returned in top-left coordinates.
std::pair<QPointF, QPointF> gradientLine(const QRectF &bounds, double degrees);
