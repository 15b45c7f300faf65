/*
 * Pure geometry for the classroom window's minimum size and its floating panels, with no state
 * kept between calls. The HUD and the banner get a proposed centred position, which
 * InClassHud::classInfoHudOrigin() then adjusts for the notch bands.
 */
#include "app/Classroom/ClassroomChromePlacement.h"

#include <algorithm>
#include <cmath>

namespace ClassroomChromePlacement {

QSize minimumContentSize(const std::optional<QRectF> &visibleFrame)
{
    const QSizeF frame = visibleFrame ? visibleFrame->size() : QSizeF(1440, 900);
    // Raised to the minimum first, then capped: 1440 x 900 gives 1360 x 820 and ends at 1100 x
    // 700, while 1024 x 640 gives 944 x 560.
    return {int(std::min(std::max(frame.width() - 80, 800.0), 1100.0)),
            int(std::min(std::max(frame.height() - 80, 400.0), 700.0))};
}

QPointF hudOrigin(const QRectF &sharedArea, const QSizeF &hud, const std::vector<InClassHud::NotchBand> &bands)
{
    const QPointF proposed(sharedArea.center().x() - hud.width() / 2, sharedArea.top() + 10);
    return InClassHud::classInfoHudOrigin(proposed, hud, bands);
}

std::optional<QPointF> bannerOrigin(const std::optional<QRectF> &hudFrame, const std::optional<QRectF> &viewFrame,
                                    const QSizeF &banner, const std::vector<InClassHud::NotchBand> &bands)
{
    if (banner.width() <= 1 || banner.height() <= 1)
        return std::nullopt;
    std::optional<QRectF> above;
    if (hudFrame)
        above = *hudFrame;
    else if (viewFrame)
        above = QRectF(viewFrame->topLeft(), QSizeF(viewFrame->width(), 64));
    if (!above)
        return std::nullopt;
    // With a view top at 100 and no HUD, the band ends at 164 and the banner is proposed at 172.
    const QPointF proposed(above->center().x() - banner.width() / 2, above->bottom() + 8);
    return InClassHud::classInfoHudOrigin(proposed, banner, bands);
}

QPointF hostAwayNoticeOrigin(const QRectF &visibleFrame, const QSizeF &notice)
{
    return {visibleFrame.center().x() - notice.width() / 2, visibleFrame.top() + 60};
}

} // namespace ClassroomChromePlacement
