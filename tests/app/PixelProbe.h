#pragma once

#include <QColor>
#include <QImage>
#include <QRect>

#include <functional>

class QWidget;

namespace qv::test {

// The smallest rectangle holding every pixel that passes `painted` (default: not fully transparent).
QRect paintedBounds(const QImage &image, const std::function<bool(QColor)> &painted = {});
// Whether two colours agree within `tolerance` on every 8-bit channel, alpha included.
bool closeTo(const QColor &actual, const QColor &expected, int tolerance = 2);
// `top` composited over the opaque `bottom` (source-over), as a painter would show it.
QColor over(const QColor &top, const QColor &bottom);
// The widget (with its background when it fills one) and its children drawn into a transparent
// image of its size.
QImage renderWidget(QWidget &widget);
// Counts pixels that are close to `color`.
int countPixels(const QImage &image, const QColor &color, int tolerance = 2, const QRect &within = {});

} // namespace qv::test
