/*
 * Checks the geometry helpers of the share service with fixed inputs: the window frame conversion,
 * the fit of a picture into a box, and the choice of the main display. They are called as static
 * functions, so no service, capture or X display is needed and the results depend on the arguments
 * alone.
 */
#include "sdk/ScreenShare/H265ScreenShareService.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using qv::capture::CaptureDisplay;
using qv::capture::ShareableContent;

TEST(H265ScreenShareGeometry, AppKitFrameKeepsTheTopLeftFormInQtGlobalCoordinates)
{
    // The y-up example (a 1080 high display, a window at 100,50 sized 800x600) needs no flip on
    // X11: the frame is already top-left; only the device pixel ratio divides it.
    const QRectF window(100, 50, 800, 600);
    struct Case {
        // No scale leaves the frame as it is. A scale of 2 halves position and size alike: 100,50
        // 800x600 becomes 50,25 400x300.
        std::optional<double> scale;
        QRectF expected;
    };
    for (const auto &[scale, expected] :
         {Case {1.0, QRectF(100, 50, 800, 600)}, Case {2.0, QRectF(50, 25, 400, 300)}, Case {std::nullopt, window}}) {
        // The trace shows -1 for the case without a scale.
        SCOPED_TRACE(scale.value_or(-1));
        EXPECT_EQ(H265ScreenShareService::appKitFrame(window, scale), expected);
    }
}

TEST(H265ScreenShareGeometry, FitSizeMeetsTheBoxWithEvenSidesOfAtLeastTwo)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        QSizeF size;
        QSizeF box;
        QSizeF expected;
    };
    // The smaller of the two ratios decides. For 1280x800 in 1536x864 they are 1.2 and 1.08, and
    // 1280 * 1.08 = 1382.4 gives 1382. A zero, negative or NaN side yields the box itself, while
    // an infinite one yields 2x2. 2147483646 is the largest even 32-bit int.
    for (const auto &[size, box, expected] : {
             Case {{2560, 1440}, {1536, 864}, {1536, 864}},
             Case {{1280, 800}, {1536, 864}, {1382, 864}},
             Case {{10000, 10}, {1536, 864}, {1534, 2}},
             Case {{640, 360}, {1920, 1080}, {1920, 1080}}, // scaled up
             Case {{0, 600}, {1536, 864}, {1536, 864}},
             Case {{800, -1}, {1536, 864}, {1536, 864}},
             Case {{nan, 600}, {1536, 864}, {1536, 864}},
             // Clamped before the conversion to an integer rather than undefined.
             Case {{1, 1}, {inf, inf}, {2147483646, 2147483646}},
             Case {{1, 1}, {1e300, 1e300}, {2147483646, 2147483646}},
             Case {{inf, 600}, {1536, 864}, {2, 2}},
         }) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        EXPECT_EQ(H265ScreenShareService::fitSize(size, box), expected);
    }
}

TEST(H265ScreenShareGeometry, PrimaryDisplayIsTheListedMainDisplay)
{
    // The main display is listed second, so taking the first entry would fail. The match is by id,
    // and an id that is absent or not listed gives no display, with no fallback to another.
    const CaptureDisplay left {7, QStringLiteral("left"), QRect(-1920, 0, 1920, 1080)};
    const CaptureDisplay main {9, QStringLiteral("main"), QRect(0, 0, 1920, 1080)};
    EXPECT_EQ(H265ScreenShareService::primaryDisplay(ShareableContent {{left, main}, {}, 9u}), main);
    EXPECT_EQ(H265ScreenShareService::primaryDisplay(ShareableContent {{}, {}, 9u}), std::nullopt);
    EXPECT_EQ(H265ScreenShareService::primaryDisplay(ShareableContent {{left}, {}, 9u}), std::nullopt);
    EXPECT_EQ(H265ScreenShareService::primaryDisplay(ShareableContent {{left, main}, {}, std::nullopt}), std::nullopt);
}

} // namespace
