/*
 * Computes tile rectangles from the stage size alone, without keeping state. frames() picks one
 * tile size for the stage, hands out default slots from the last index down, and lets a custom
 * origin override its slot.
 */
#include "app/Replay/Views/ReplayPipGeometry.h"

#include <algorithm>
#include <cmath>

namespace ReplayPipGeometry {

std::vector<QRectF> frames(QSizeF stage, double controlHeight, int count, const std::map<int, QPointF> &custom)
{
    const double W = stage.width();
    const double H = stage.height();
    if (count < 1 || W <= 0 || H <= 0)
        return {};
    const bool narrow = W <= 620;
    const double minWidth = narrow ? 104 : 132;
    const double maxWidth = narrow ? 150 : 190;
    const double fraction = narrow ? 0.30 : 0.23;
    // For W = 1000, 230 is capped to 190 and h becomes 143 + 26 = 169; for W = 700, w is 161 and h
    // is 147.
    const double w = fraction * W <= minWidth ? minWidth : std::round(std::min(maxWidth, fraction * W));
    const double h = std::round(0.75 * w) + 26;
    // The floor of 4 keeps the upper bound from falling below the lower one, which std::clamp
    // requires.
    const double maxX = std::max(W - w - 4, 4.0);
    const double maxY = std::max(H - h - 4, 4.0);
    const bool row = narrow || W / H > 1.95;

    std::vector<QRectF> result(static_cast<std::size_t>(count));
    double runningX = std::max(W - w - 10, 10.0);
    double runningBottom = std::max(H - controlHeight - 10, 10.0);
    for (int i = count - 1; i >= 0; --i) {
        QPointF slot;
        if (row) {
            slot = {std::max(runningX, 10.0), std::max(H - controlHeight - 10 - h, 10.0)};
            runningX -= w + 8;
        } else {
            const double y = runningBottom - h;
            slot = {std::max(W - w - 10, 10.0), std::max(y, 10.0)};
            runningBottom = y - 8;
        }
        // A tile with a custom origin still uses up its slot, so moving it does not shift the
        // others.
        const auto it = custom.find(i);
        const QPointF origin =
            it == custom.end() ? slot
                               : QPointF(std::clamp(it->second.x(), 4.0, maxX), std::clamp(it->second.y(), 4.0, maxY));
        result[static_cast<std::size_t>(i)] = QRectF(origin, QSizeF(w, h));
    }
    return result;
}

// Repeats the condition that makes frames() choose a row; the two must change together.
bool onlyActive(QSizeF stage)
{
    return stage.width() <= 620 || (stage.height() > 0 && stage.width() / stage.height() > 1.95);
}

} // namespace ReplayPipGeometry
