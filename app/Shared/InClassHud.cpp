/*
 * Finds the notch strips from what the screens report, moves a HUD position out of them and
 * describes them as text. The functions keep no state: notchBands filters the screen reports, and
 * its bands feed both the placement and the description.
 */
#include "app/Shared/InClassHud.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStringList>

namespace InClassHud {

namespace {
// Room between the bottom of a notch strip and a HUD moved out of it.
constexpr double hudGapBelowNotch = 10;

QString wholeNumber(double value)
{
    // The cast drops the fraction: 663.8 is shown as 663.
    return QString::number(static_cast<long long>(value));
}
} // namespace

std::vector<NotchBand> notchBands(const std::vector<ScreenSafeArea> &screens)
{
    std::vector<NotchBand> bands;
    for (const ScreenSafeArea &screen : screens) {
        // A notch needs all three: an inset above zero and a usable area on each side. The negated
        // comparison also rejects NaN.
        if (!(screen.topInset > 0) || !screen.auxiliaryTopLeft || !screen.auxiliaryTopRight)
            continue;
        const double left = screen.auxiliaryTopLeft->right();
        const double right = screen.auxiliaryTopRight->left();
        // The notch is the gap between the two areas; if they touch or overlap there is none.
        if (!(left < right))
            continue;
        bands.push_back({screen.frame, screen.topInset, left, right});
    }
    return bands;
}

std::vector<NotchBand> screenNotchBands()
{
    std::vector<ScreenSafeArea> screens;
    // With a zero inset and no side areas, notchBands skips each of these entries.
    for (const QScreen *screen : QGuiApplication::screens())
        screens.push_back({screen->geometry(), 0, std::nullopt, std::nullopt});
    return notchBands(screens);
}

QPointF classInfoHudOrigin(const QPointF &proposed, const QSizeF &size, const std::vector<NotchBand> &notchBands)
{
    const QRectF hud(proposed, size);
    for (const NotchBand &band : notchBands) {
        const double width = band.notchUpper - band.notchLower;
        if (!(width > 0) || !(band.top > 0))
            continue;
        // Only the housing itself counts, so a HUD beside it may stay at the top. With a screen
        // top of 0 and a strip 32 high, a HUD that overlaps it moves to y = 42; one that merely
        // touches its edge stays.
        const QRectF notch(band.notchLower, band.screen.top(), width, band.top);
        if (hud.intersects(notch))
            return {proposed.x(), notch.bottom() + hudGapBelowNotch};
    }
    return proposed;
}

QString notchBandDescription(const std::vector<NotchBand> &bands)
{
    if (bands.empty())
        return QStringLiteral("无刘海");
    QStringList parts;
    for (const NotchBand &band : bands)
        parts << QStringLiteral("刘海带 x=") + wholeNumber(band.notchLower) + QStringLiteral("…") +
                     wholeNumber(band.notchUpper) + QStringLiteral(",顶部 ") + wholeNumber(band.top) +
                     QStringLiteral("pt");
    return parts.join(QStringLiteral("; "));
}

QString notchBandDescription()
{
    return notchBandDescription(screenNotchBands());
}

} // namespace InClassHud
