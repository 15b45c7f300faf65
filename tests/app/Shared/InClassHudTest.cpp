/*
 * Checks how a HUD is kept clear of a notch at the top of a screen. notchBands turns screen safe
 * areas into bands, classInfoHudOrigin takes a list of bands and gives the HUD's origin, and
 * notchBandDescription puts such a list into words. Cases given with y measured upwards pass
 * through fromYUp before the call and toYUp after it.
 */
#include "app/Shared/InClassHud.h"

#include <gtest/gtest.h>

namespace {

using namespace InClassHud;

// The desktop platform these cases come from measures y upwards from the bottom of the primary
// display; ours measures it downwards from the top. Both screens here are the primary, 982 high.
constexpr double primaryHeight = 982;
// The origin is the lower left corner on the way in and the upper left one on the way out, so the
// height comes off too: y 955 with height 30 gives -3.
QPointF fromYUp(QPointF origin, QSizeF size)
{
    return {origin.x(), primaryHeight - origin.y() - size.height()};
}
// The flip undoes itself, hence the same sum: y 42 goes back to 910.
QPointF toYUp(QPointF origin, QSizeF size)
{
    return {origin.x(), primaryHeight - origin.y() - size.height()};
}

const NotchBand builtIn {QRectF(0, 0, 1512, 982), 32, 663, 849};

TEST(InClassHudTest, AHudOverTheNotchMovesBelowItsStrip)
{
    const QSizeF hud(300, 30);
    EXPECT_EQ(toYUp(classInfoHudOrigin(fromYUp({600, 955}, hud), hud, {builtIn}), hud), QPointF(600, 910));
    // Level with the strip, but this HUD spans x 100 to 400 and ends before the notch starts at
    // 663.
    EXPECT_EQ(toYUp(classInfoHudOrigin(fromYUp({100, 955}, hud), hud, {builtIn}), hud), QPointF(100, 955));
    // Just below the strip already: no overlap.
    EXPECT_EQ(classInfoHudOrigin({600, 32}, hud, {builtIn}), QPointF(600, 32));
}

TEST(InClassHudTest, TheFirstBandTheHudMeetsDecides)
{
    const NotchBand empty {QRectF(0, 0, 1512, 982), 32, 700, 700};
    const NotchBand noTop {QRectF(0, 0, 1512, 982), 0, 663, 849};
    const NotchBand tall {QRectF(0, 0, 1512, 982), 60, 500, 900};
    // Bands without width or height are passed over, so builtIn decides: 32 plus a gap of 10 gives
    // 42.
    EXPECT_EQ(classInfoHudOrigin({600, 0}, {300, 30}, {empty, noTop, builtIn, tall}), QPointF(600, 42));
    EXPECT_EQ(classInfoHudOrigin({600, 0}, {300, 30}, {tall, builtIn}), QPointF(600, 70));
    EXPECT_EQ(classInfoHudOrigin({600, 0}, {300, 30}, {}), QPointF(600, 0));
}

TEST(InClassHudTest, OnlyScreensWithAHousingGiveBands)
{
    const QRectF frame(0, 0, 1512, 982);
    // The notch is the gap between the two areas, from the left one's right edge to the right
    // one's left edge.
    const std::vector<ScreenSafeArea> screens {
        {frame, 0, QRectF(0, 0, 663, 32), QRectF(849, 0, 663, 32)},  // no inset
        {frame, 32, std::nullopt, QRectF(849, 0, 663, 32)},          // no left area
        {frame, 32, QRectF(0, 0, 663, 32), std::nullopt},            // no right area
        {frame, 32, QRectF(0, 0, 700, 32), QRectF(700, 0, 812, 32)}, // areas touch
        {frame, 32, QRectF(0, 0, 663, 32), QRectF(849, 0, 663, 32)}, // a notch
    };
    const std::vector<NotchBand> bands = notchBands(screens);
    ASSERT_EQ(bands.size(), 1u);
    EXPECT_EQ(bands[0].screen, frame);
    EXPECT_EQ(bands[0].top, 32);
    EXPECT_EQ(bands[0].notchLower, 663);
    EXPECT_EQ(bands[0].notchUpper, 849);
}

TEST(InClassHudTest, ThisMachinesScreensHaveNoNotch)
{
    EXPECT_TRUE(screenNotchBands().empty());
    EXPECT_EQ(notchBandDescription(), QStringLiteral("无刘海"));
}

TEST(InClassHudTest, DescribesBandsInWholeNumbers)
{
    EXPECT_EQ(notchBandDescription({}), QStringLiteral("无刘海"));
    EXPECT_EQ(notchBandDescription({builtIn}), QStringLiteral("刘海带 x=663…849,顶部 32pt"));
    // Fractions are cut, not rounded: 32.7 prints as 32 and 663.9 as 663.
    const NotchBand fractional {QRectF(1512, 0, 1512, 982), 32.7, 663.9, 849.5};
    EXPECT_EQ(notchBandDescription({builtIn, fractional}),
              QStringLiteral("刘海带 x=663…849,顶部 32pt; 刘海带 x=663…849,顶部 32pt"));
}

} // namespace
