/*
 * Checks the choices behind a screen share that depend only on a listing, a display and a process
 * id: which display a rectangle belongs to and which windows are left out of the picture. No
 * capturer is needed for that. The one further input is the window level recorded through
 * qv::capture, which is not part of the listing and has to be cleared before the test ends.
 */
#include "app/Meeting/Media/MeetingScreenCapture.h"
#include "platform/capture/CaptureExclusion.h"

#include <gtest/gtest.h>

namespace {

using qv::capture::CaptureDisplay;
using qv::capture::CaptureWindow;
using qv::capture::ShareableContent;

// Handed to the functions as an argument, so it need not be the id of the running process.
constexpr std::uint32_t kOwnPid = 4242;

CaptureWindow window(std::uint32_t id, QRect frame, std::uint32_t pid, const char *title = "t", bool onScreen = true)
{
    CaptureWindow w;
    w.id = id;
    w.title = QString::fromUtf8(title);
    w.appName = QStringLiteral("App");
    w.pid = pid;
    w.frame = frame;
    w.onScreen = onScreen;
    w.layerZero = true;
    return w;
}

const CaptureDisplay kLeft {501, "HDMI-1", {0, 0, 1920, 1080}};
const CaptureDisplay kRight {502, "DP-1", {1920, 0, 1280, 1024}};

TEST(MeetingScreenCaptureFilterTest, TheDisplayUnderARectangleIsTheOneItOverlapsMost)
{
    ShareableContent content;
    content.displays = {kLeft, kRight};
    struct Case {
        const char *name;
        QRect rect;
        std::uint32_t display;
    };
    // The right display starts at x 1920. From 1800 with width 400, 120 columns lie on the left
    // one and 280 on the right, so 502 wins; from 1820 with width 200 it is 100 each and the
    // earlier entry is kept. A rectangle without overlap, which includes the empty one at x 2000,
    // falls back to the first display listed.
    const std::vector<Case> cases = {
        {"inside the right one", {2000, 100, 300, 200}, 502},
        {"mostly right", {1800, 100, 400, 200}, 502},
        {"a tie goes to the earlier", {1820, 100, 200, 200}, 501},
        {"over none", {5000, 5000, 100, 100}, 501},
        {"empty rectangle", {2000, 100, 0, 0}, 501},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MeetingScreenCapture::display(c.rect, content)->id, c.display) << c.name;
    EXPECT_FALSE(MeetingScreenCapture::display({0, 0, 10, 10}, ShareableContent {}));
}

TEST(MeetingScreenCaptureFilterTest, OwnWindowsLeaveThePictureButTheOverlayAndFloatingLevelsStay)
{
    ShareableContent content;
    content.displays = {kLeft, kRight};
    content.windows = {
        window(1, {100, 100, 800, 600}, kOwnPid, "青岚书苑"),
        window(2, {100, 100, 800, 600}, kOwnPid, "__quorvane_annotation_overlay__"),
        window(3, {100, 100, 300, 80}, kOwnPid, "toolbar"),
        window(4, {100, 100, 300, 80}, kOwnPid, "hud"),
        window(5, {100, 100, 800, 600}, 77, "editor"),
        window(6, {2000, 100, 800, 600}, kOwnPid, "on the right"),
        window(7, {100, 100, 800, 600}, kOwnPid, "minimised", false),
        window(8, {300, 300, 800, 600}, 78, "shared"),
        window(9, {100, 100, 300, 80}, kOwnPid, "old card"),
    };
    // Levels 1002 and 1000 make windows 3 and 4 floating ones that stay in the picture, while 999
    // still counts as ordinary. A window without a record reads as level 0.
    qv::capture::recordWindowLevel(3, 1002);
    qv::capture::recordWindowLevel(4, 1000);
    qv::capture::recordWindowLevel(9, 999);
    EXPECT_EQ(qv::capture::recordedWindowLevel(3), 1002);
    EXPECT_EQ(qv::capture::recordedWindowLevel(1), 0);

    EXPECT_EQ(MeetingScreenCapture::ownNormalWindows(content, kLeft, kOwnPid), (std::vector<std::uint32_t> {1, 9}));
    EXPECT_EQ(MeetingScreenCapture::ownNormalWindows(content, kRight, kOwnPid), (std::vector<std::uint32_t> {6}));
    EXPECT_EQ(MeetingScreenCapture::otherWindows(content, 8, kLeft, kOwnPid), (std::vector<std::uint32_t> {1, 5, 9}));
    // Another program's window titled as the overlay is not ours and is left out of a window share.
    content.windows.push_back(window(10, {100, 100, 800, 600}, 77, "__quorvane_annotation_overlay__"));
    EXPECT_EQ(MeetingScreenCapture::otherWindows(content, 8, kLeft, kOwnPid),
              (std::vector<std::uint32_t> {1, 5, 9, 10}));

    // Level 0 forgets a record.
    qv::capture::recordWindowLevel(3, 0);
    EXPECT_EQ(MeetingScreenCapture::ownNormalWindows(content, kLeft, kOwnPid), (std::vector<std::uint32_t> {1, 3, 9}));
    // Other tests in the same process may use the same ids, so no record is left behind.
    qv::capture::recordWindowLevel(4, 0);
    qv::capture::recordWindowLevel(9, 0);

    // Only the listed ids are excluded, not the process as a whole, since the overlay has to stay
    // visible.
    const auto filter = MeetingScreenCapture::makeDisplayFilter(kRight, {6});
    EXPECT_EQ(filter.area, kRight.frame);
    EXPECT_EQ(filter.excludedWindowIds, (std::vector<std::uint32_t> {6}));
    EXPECT_FALSE(filter.keptWindowIds);
    EXPECT_FALSE(filter.excludeCurrentProcess);
}

} // namespace
