#pragma once

#include "app/Shared/InClassHud.h"

#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <optional>
#include <vector>

// Where the classroom's floating chrome goes, in global top-left coordinates (y downwards).
namespace ClassroomChromePlacement {

// The classroom window's minimum content size on a screen's visible frame (1440 x 900 without a
// screen): 80 less than the frame, at least 800 x 400 and at most 1100 x 700.
QSize minimumContentSize(const std::optional<QRectF> &visibleFrame);

// The class-info HUD: centred on the shared area, 10 below its top, then moved below a notch.
QPointF hudOrigin(const QRectF &sharedArea, const QSizeF &hud, const std::vector<InClassHud::NotchBand> &bands);

// The network banner: centred 8 below the HUD when it is on screen, else 8 below the top band
// (64 high) of the classroom view; then moved below a notch. Absent without either, or for a
// banner of 1 or less in either side.
std::optional<QPointF> bannerOrigin(const std::optional<QRectF> &hudFrame, const std::optional<QRectF> &viewFrame,
                                    const QSizeF &banner, const std::vector<InClassHud::NotchBand> &bands);

// The host-away notice: centred, 60 below the top of the visible frame.
QPointF hostAwayNoticeOrigin(const QRectF &visibleFrame, const QSizeF &notice);

} // namespace ClassroomChromePlacement
