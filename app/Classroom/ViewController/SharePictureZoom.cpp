/*
 * Computes how a received picture is scaled, shifted and cropped inside an area. The mode, zoom
 * and pan are the stored state; multiplier reduces the mode to one factor over the fitted size,
 * and layout derives the rectangles from that factor and a clamped copy of the pan. The zoom
 * commands all pass through setZoom, which starts from the multiplier in force, so zooming
 * continues smoothly out of fill as well as out of free zoom.
 */
#include "app/Classroom/ViewController/SharePictureZoom.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double minSide = 8;

double clampZoom(double z)
{
    return std::max(1.0, std::min(z, SharePictureZoom::maxMultiplier));
}

} // namespace

std::optional<QSizeF> SharePictureZoom::sourceSize() const
{
    if (pixelSize.width() > minSide && pixelSize.height() > minSide)
        return pixelSize;
    // With the default aspect value this gives 1920 × 1080 until the real size arrives.
    if (aspectValue > 0)
        return QSizeF(1920, 1920 * aspectValue);
    return std::nullopt;
}

double SharePictureZoom::multiplier(QSizeF area) const
{
    const auto source = sourceSize();
    // The negated comparisons also reject NaN, which a plain "<= 0" would let through.
    if (!source || !(area.width() > 0) || !(area.height() > 0))
        return 1;
    double value = 1;
    switch (mode) {
    case SharePictureMode::fit:
        break;
    case SharePictureMode::fill: {
        const double sx = area.width() / source->width();
        const double sy = area.height() / source->height();
        const double low = std::min(sx, sy);
        // Fill relative to fit is the larger scale over the smaller: a 1600 × 1200 source in a
        // 1600 × 900 area has scales 1 and 0.75, giving about 1.333.
        value = low > 0 ? std::max(sx, sy) / low : 1;
        break;
    }
    case SharePictureMode::free:
        value = zoom;
        break;
    }
    return clampZoom(value);
}

std::optional<SharePictureLayout> SharePictureZoom::layout(const QRectF &area) const
{
    const auto source = sourceSize();
    if (!source || !(source->width() > minSide) || !(source->height() > minSide) || !(area.width() > minSide) ||
        !(area.height() > minSide))
        return std::nullopt;
    const QSizeF s = *source;
    const double fitScale = std::min(area.width() / s.width(), area.height() / s.height());
    if (!(fitScale > 0))
        return std::nullopt;
    const double m = multiplier(area.size());
    const double scale = fitScale * m;
    // Half the overhang on each axis is how far the picture may move before an edge shows. A 1920
    // × 1080 source in a 960 × 540 area at multiplier 2 has scale 1, so the limits are 480 and
    // 270; on an axis without overhang the limit is 0 and the picture stays centred.
    const double limitX = std::max(0.0, (s.width() * scale - area.width()) / 2);
    const double limitY = std::max(0.0, (s.height() * scale - area.height()) / 2);
    const QPointF p(std::clamp(pan.x(), -limitX, limitX), std::clamp(pan.y(), -limitY, limitY));
    const QSizeF visible(std::min(area.width() / scale, s.width()), std::min(area.height() / scale, s.height()));
    // In the same example no pan gives ox = 960 - 480 = 480, a quarter of the width, while a pan
    // of +480 gives 0 and shows the left edge. The clamp absorbs rounding so that contentsRect
    // stays within the source.
    const double ox = std::clamp(s.width() / 2 - (area.width() / 2 + p.x()) / scale, 0.0, s.width() - visible.width());
    const double oy =
        std::clamp(s.height() / 2 - (area.height() / 2 + p.y()) / scale, 0.0, s.height() - visible.height());
    const double k = std::min(area.width() / visible.width(), area.height() / visible.height());
    const QSizeF shown = visible * k;
    SharePictureLayout out;
    out.viewFrame = area;
    out.pictureRect = QRectF(area.x() + (area.width() - shown.width()) / 2,
                             area.y() + (area.height() - shown.height()) / 2, shown.width(), shown.height());
    out.contentsRect =
        QRectF(ox / s.width(), oy / s.height(), visible.width() / s.width(), visible.height() / s.height());
    out.zoom = m;
    out.pan = p;
    return out;
}

bool SharePictureZoom::setZoom(double target, std::optional<QPointF> anchor, const QRectF &area)
{
    const double current = multiplier(area.size());
    const double next = clampZoom(target);
    // At the limit nothing happens: zooming in from 8 asks for 10, is clamped back to 8 and
    // returns false with the mode untouched.
    if (next == current)
        return false;
    if (anchor && current > 0) {
        const double r = next / current;
        if (r != 1) {
            const QPointF half(area.width() / 2, area.height() / 2);
            // Keeps the anchored point still by moving the centre away from it. Going from 1 to 2
            // with the anchor 100 right of centre and no pan gives a pan of -100, and the point
            // lands at -100 + 2 × 100 = 100 again.
            pan = pan - (r - 1) * (*anchor - half - pan);
        }
    }
    mode = SharePictureMode::free;
    zoom = next;
    return true;
}

void SharePictureZoom::fit()
{
    mode = SharePictureMode::fit;
    pan = {};
    zoom = 1;
}

void SharePictureZoom::fill()
{
    mode = SharePictureMode::fill;
    pan = {};
    zoom = 1;
}

std::optional<bool> SharePictureZoom::actualSize(const QRectF &area)
{
    const auto source = sourceSize();
    const auto z = source ? SharePictureGeometry::actualSizeZoom(*source, area.size()) : std::nullopt;
    if (!z)
        return std::nullopt;
    return setZoom(*z, std::nullopt, area);
}

bool SharePictureZoom::panBy(QPointF delta, const QRectF &area)
{
    if (!(multiplier(area.size()) > panThreshold))
        return false;
    pan += delta;
    return true;
}

bool SharePictureZoom::pinch(double factor, QPointF point, const QRectF &area)
{
    // setZoom measures its anchor from the area's corner, so the stage position is shifted first.
    return setZoom(multiplier(area.size()) * factor, point - area.topLeft(), area);
}

QString SharePictureZoom::percentText(const QRectF &area) const
{
    return QString::number(std::llround(100 * multiplier(area.size()))) + QLatin1Char('%');
}

bool SharePictureZoom::isActualSize(const QRectF &area) const
{
    const auto source = sourceSize();
    if (!source)
        return false;
    const double fitScale = std::min(area.width() / source->width(), area.height() / source->height());
    // The tolerance absorbs rounding. As the multiplier stays within 1 to 8, a picture that fit
    // already enlarges to twice its size would need 0.5 and is not reported as actual size.
    return fitScale > 0 && std::abs(multiplier(area.size()) - 1 / fitScale) < 0.005;
}

void SharePictureZoom::reset()
{
    fit();
}

QRectF SharePictureZoom::area(const QRectF &stageBounds, std::optional<double> tilesTop)
{
    if (!tilesTop)
        return stageBounds;
    // The tiles' height above the stage's bottom edge.
    const double reserve = std::max(0.0, stageBounds.bottom() - *tilesTop) + 8;
    if (stageBounds.height() - 60 > reserve)
        return QRectF(stageBounds.x(), stageBounds.y(), stageBounds.width(), stageBounds.height() - reserve);
    return stageBounds;
}
