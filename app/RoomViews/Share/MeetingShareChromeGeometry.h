#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <optional>

// Where the share chrome stands on the share screen's usable area `area` (window-system
// coordinates, top-left origin). The placements are stated from the bottom of the area up, so each
// function converts: "24 above the bottom" is area.bottom edge − 24 − height.
namespace MeetingShareChromeGeometry {

constexpr int barHeight = 78;
constexpr int panelWidth = 336;

// The bar: centred, 24 points above the bottom of the area.
QPoint barOrigin(const QRect &area, int barWidth);
// The HUD: centred, 10 points below the top.
QPoint hudOrigin(const QRect &area, QSize hud);
// The annotation toolbar: centred, its bottom 8 points above the bar's top.
QPoint annotationToolbarOrigin(const QRect &area, QSize toolbar);
// The side-panel window: 336 wide, the area's height less what it stands on and the gaps (within
// 260 … 560), centred on it and 8 points above it, 8 points inside the area. It stands on the bar,
// or, while annotating, on the annotation toolbar over the bar, which would lie on its foot.
QRect panelFrame(const QRect &area, const QRect &standsOn);
// The floating network warning: centred on the area, its bottom 8 points above the bar's top (above
// the bar's default place without one).
QPoint networkWarningOrigin(const QRect &area, QSize size, const std::optional<QRect> &bar);
// The videos window's size: expanded 204 wide for 1 to 4 tiles, collapsed 58 × 216.
QSize videosSize(bool expanded, int tiles);
// The videos window's origin: where the user dragged it (`dragged`), else at the right edge,
// vertically centred; kept 8 inside the area and 8 above the bar (or above the bar's default place
// without one).
QPoint videosOrigin(const QRect &area, QSize size, const std::optional<QRect> &bar,
                    const std::optional<QPoint> &dragged);

} // namespace MeetingShareChromeGeometry
