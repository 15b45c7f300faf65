#include "app/RoomViews/Share/MeetingShareChromeGeometry.h"

#include "app/RoomViews/Share/MeetingNativeShareVideosPanelView.h"

#include <algorithm>

namespace MeetingShareChromeGeometry {

namespace {

// The bottom edge of the area, one past its last row.
int bottomEdge(const QRect &area)
{
    return area.y() + area.height();
}

// `value` raised to `low`, then lowered to `high` but never below `low`.
int limit(int value, int low, int high)
{
    return std::max(std::min(std::max(value, low), high), low);
}

} // namespace

QPoint barOrigin(const QRect &area, int barWidth)
{
    return {area.x() + area.width() / 2 - barWidth / 2, bottomEdge(area) - 24 - barHeight};
}

QPoint hudOrigin(const QRect &area, QSize hud)
{
    return {area.x() + (area.width() - hud.width()) / 2, area.y() + 10};
}

QPoint annotationToolbarOrigin(const QRect &area, QSize toolbar)
{
    return {area.x() + area.width() / 2 - toolbar.width() / 2,
            bottomEdge(area) - 24 - barHeight - 8 - toolbar.height()};
}

QRect panelFrame(const QRect &area, const QRect &standsOn)
{
    // Bottom-up: what it stands on reaches this far above the area's bottom.
    const int under = bottomEdge(area) - standsOn.y();
    const int height = std::clamp(area.height() - under - 8 - 16, 260, 560);
    const int x =
        limit(standsOn.x() + standsOn.width() / 2 - panelWidth / 2, area.x() + 8, area.x() + area.width() - 344);
    // The panel's bottom 8 above it, kept 8 inside the area.
    const int up = limit(under + 8, 8, area.height() - height - 8);
    return {x, bottomEdge(area) - up - height, panelWidth, height};
}

QPoint networkWarningOrigin(const QRect &area, QSize size, const std::optional<QRect> &bar)
{
    const int base = bar ? bar->y() : bottomEdge(area) - 24 - barHeight;
    return {area.x() + area.width() / 2 - size.width() / 2, base - 8 - size.height()};
}

QSize videosSize(bool expanded, int tiles)
{
    using Panel = MeetingNativeShareVideosPanelView;
    if (!expanded)
        return {Panel::capsuleWidth, Panel::capsuleHeight};
    return {Panel::expandedWidth, Panel::expandedHeight(tiles)};
}

QPoint videosOrigin(const QRect &area, QSize size, const std::optional<QRect> &bar,
                    const std::optional<QPoint> &dragged)
{
    // Heights above the area's bottom.
    const int floor = bar ? bottomEdge(area) - bar->y() : 24 + barHeight;
    const QPoint proposed =
        dragged ? *dragged
                : QPoint(area.x() + area.width() - size.width() - 14, area.y() + (area.height() - size.height()) / 2);
    const int x = limit(proposed.x(), area.x() + 8, area.x() + area.width() - size.width() - 8);
    const int proposedUp = bottomEdge(area) - proposed.y() - size.height();
    const int up = limit(proposedUp, floor + 8, area.height() - size.height() - 8);
    return {x, bottomEdge(area) - up - size.height()};
}

} // namespace MeetingShareChromeGeometry
