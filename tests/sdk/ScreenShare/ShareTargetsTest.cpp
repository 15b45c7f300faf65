/*
 * Checks which windows and displays are offered for sharing, and in what order and under which
 * titles. The first tests pass made-up listings to the filter and sort functions, so they need no
 * X server. The later ones call the asynchronous listing functions, once with no display and then
 * on a desktop with real windows, run with and without a compositor. Both kinds use the same
 * boundary sizes and titles, so a change to a rule usually has to be made in both places.
 */
#include "sdk/ScreenShare/ShareTargets.h"

#include "platform/capture/x11/X11ScreenCapturer.h"
#include "tests/fixtures/ColorWindows.h"
#include "tests/fixtures/ScopedEnvironment.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"

#include <QApplication>
#include <QThread>
#include <gtest/gtest.h>

namespace Quorvane {
namespace {

using qv::capture::CaptureDisplay;
using qv::capture::CaptureWindow;
using qv::capture::ShareableContent;

// The defaults describe a window that passes every filter: 800x600, on screen, in layer zero and
// owned by an ordinary application. A test can therefore change one property and know that this
// alone caused the window to be dropped.
CaptureWindow window(std::uint32_t id, std::optional<QString> title, QRect frame = QRect(0, 0, 800, 600),
                     std::optional<QString> app = QStringLiteral("Editor"))
{
    CaptureWindow listed;
    listed.id = id;
    listed.title = std::move(title);
    listed.appName = std::move(app);
    listed.frame = frame;
    listed.onScreen = true;
    listed.layerZero = true;
    return listed;
}

QStringList titles(const std::vector<ShareWindow> &windows)
{
    QStringList listed;
    for (const auto &w : windows)
        listed << w.title;
    return listed;
}

TEST(ShareTargets, JunkWindows)
{
    struct Case {
        std::optional<QString> title;
        std::optional<QString> app;
        bool junk;
    };
    // The rows marked false at the end fix the limits of the rules. "untitled" is matched with its
    // case, a number must follow a space and end the title, and "Backstop" at the start of a
    // longer title is harmless. A missing application name is not junk by itself either, although
    // the window listing drops a window without an owner.
    for (const auto &[title, app, junk] : {
             Case {std::nullopt, QStringLiteral("Editor"), true},
             Case {QString(), QStringLiteral("Editor"), true},
             Case {QStringLiteral("Notes"), QStringLiteral("Dock"), true},
             Case {QStringLiteral("Notes"), QStringLiteral("通知中心"), true},
             Case {QStringLiteral("Notes"), QStringLiteral("程序坞"), true},
             Case {QStringLiteral("Notes"), QStringLiteral("NotificationCenter"), true},
             Case {QStringLiteral("Dock"), std::nullopt, true},
             Case {QStringLiteral("underbelly"), QStringLiteral("Editor"), true},
             Case {QStringLiteral("My Wallpaper 2"), QStringLiteral("Editor"), true},
             Case {QStringLiteral("Desktop Backstop"), QStringLiteral("Editor"), true},
             Case {QStringLiteral("untitled"), QStringLiteral("Editor"), true},
             Case {QStringLiteral("untitled "), QStringLiteral("Editor"), true},
             Case {QStringLiteral("untitled 3"), QStringLiteral("Editor"), true},
             Case {QStringLiteral("untitled 12"), QStringLiteral("Editor"), true},
             Case {QStringLiteral("untitled ٣"), QStringLiteral("Editor"), true}, // an Arabic-Indic digit
             Case {QStringLiteral("untitled 3a"), QStringLiteral("Editor"), false},
             Case {QStringLiteral("Untitled 3"), QStringLiteral("Editor"), false},
             Case {QStringLiteral("untitled3"), QStringLiteral("Editor"), false},
             Case {QStringLiteral("Backstop notes"), QStringLiteral("Editor"), false},
             Case {QStringLiteral("Notes"), std::nullopt, false},
         }) {
        // All rows share one expectation, so the trace is what tells which row failed.
        SCOPED_TRACE(title.value_or(QStringLiteral("<absent>")).toStdString() + " / " +
                     app.value_or(QStringLiteral("<absent>")).toStdString());
        EXPECT_EQ(isJunkShareWindow(title, app), junk);
    }
}

TEST(ShareTargets, WindowsAreFilteredBySizeLayerOwnerAndTitleAndSortedByScalarValue)
{
    ShareableContent content;
    // Windows 4 and 5 pin the size limit: 100x300 is dropped and 101x100 is kept, so the width
    // must exceed 100 while a height of 100 is enough.
    content.windows = {
        window(1, QStringLiteral("b")),
        window(2, QStringLiteral("B")),
        window(3, QStringLiteral("a")),
        window(4, QStringLiteral("narrow"), QRect(0, 0, 100, 300)),
        window(5, QStringLiteral("low"), QRect(0, 0, 101, 100)),
        window(6, QStringLiteral("no owner"), QRect(0, 0, 800, 600), std::nullopt),
        window(7, QStringLiteral("untitled 4")),
        window(8, QString()),
        window(9, QStringLiteral("a")), // equal titles keep the listing's order
        // Composed and decomposed é sort as one after canonical composition.
        window(10, QStringLiteral("e\u0301")),
        window(11, QStringLiteral("\u00e9")),
    };
    // These two differ from a listed window in one flag each, so that either flag alone must keep
    // a window out.
    CaptureWindow hidden = window(12, QStringLiteral("hidden"));
    hidden.onScreen = false;
    CaptureWindow menu = window(13, QStringLiteral("menu"));
    menu.layerZero = false;
    content.windows.push_back(hidden);
    content.windows.push_back(menu);

    const auto listed = shareableWindows(content);
    // Titles sort by code point, not alphabetically: "B" is 66, "a" 97, "b" 98 and "l" 108. The
    // decomposed é begins with a plain "e", 101, and would come before "low" if it were not
    // composed first; composed, it is 233 and comes last.
    EXPECT_EQ(titles(listed),
              (QStringList {QStringLiteral("B"), QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("b"),
                            QStringLiteral("low"), QStringLiteral("e\u0301"), QStringLiteral("\u00e9")}));
    ASSERT_GE(listed.size(), 3u);
    EXPECT_EQ(listed[1].id, 3u);
    EXPECT_EQ(listed[2].id, 9u);
    EXPECT_EQ(listed[0], (ShareWindow {QStringLiteral("B"), 2, QStringLiteral("Editor")}));
}

TEST(ShareTargets, DisplaysPutTheMainFirstThenByLeftEdgeWithTheirPixelSize)
{
    const CaptureDisplay main {5, QStringLiteral("HDMI-1"), QRect(0, 0, 1920, 1080)};
    const CaptureDisplay left {6, QStringLiteral("DP-1"), QRect(-1920, 0, 1440, 900)};
    const CaptureDisplay right {7, QStringLiteral("DP-2"), QRect(1920, 0, 1280, 1024)};
    // The displays are passed out of order so that the sort has work to do. The main one comes
    // first despite its left edge of 0, then the others follow at -1920 and 1920. The number in a
    // title is the position in the list, and the main display takes up position 0, so the next one
    // is number 1.
    const auto listed = shareableDisplays(ShareableContent {{right, main, left}, {}, 5u});
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0], (ShareDisplay {5, QStringLiteral("主显示器 (1920×1080)"), QRectF(0, 0, 1920, 1080), true}));
    EXPECT_EQ(listed[1], (ShareDisplay {6, QStringLiteral("显示器 1 (1440×900)"), QRectF(-1920, 0, 1440, 900), false}));
    EXPECT_EQ(listed[2],
              (ShareDisplay {7, QStringLiteral("显示器 2 (1280×1024)"), QRectF(1920, 0, 1280, 1024), false}));

    // Without a main display every display is numbered by its left edge, from 0.
    const auto unnamed = shareableDisplays(ShareableContent {{right, main, left}, {}, std::nullopt});
    ASSERT_EQ(unnamed.size(), 3u);
    EXPECT_EQ(unnamed[0].title, QStringLiteral("显示器 0 (1440×900)"));
    EXPECT_FALSE(unnamed[0].isPrimary);
    EXPECT_EQ(unnamed[2].title, QStringLiteral("显示器 2 (1280×1024)"));
}

TEST(ShareTargets, WithoutADisplayBothListsAreEmptyOnTheMainThread)
{
    const qv::test::ScopedEnvironment noDisplay("DISPLAY", std::nullopt);
    // The optional keeps two outcomes apart: no value means that the callback never answered,
    // while an empty vector is the expected answer.
    const auto windows = qv::test::awaitCompletion<std::vector<ShareWindow>>([&](auto done) {
        listShareableWindows([done](std::vector<ShareWindow> listed) {
            // The thread is checked inside the callback, since after the wait the code is back on
            // the test's own thread whichever thread answered.
            EXPECT_EQ(QThread::currentThread(), qApp->thread());
            done(listed);
        });
    });
    ASSERT_TRUE(windows.has_value());
    EXPECT_TRUE(windows->empty());
    const auto displays =
        qv::test::awaitCompletion<std::vector<ShareDisplay>>([&](auto done) { listShareableDisplays(done); });
    ASSERT_TRUE(displays.has_value());
    EXPECT_TRUE(displays->empty());
}

// The parameter is the compositing mode, so the same expectations must hold with and without a
// compositor.
class ShareTargetsDesktopTest : public ::testing::TestWithParam<qv::test::XDisplay::Compositing> {};

TEST_P(ShareTargetsDesktopTest, ListsTheWindowsAndDisplayOfARealDesktop)
{
    qv::test::XDisplay display(QSize(1920, 1080), GetParam());
    ASSERT_TRUE(display.running());
    const QColor grey(0x80, 0x80, 0x80);
    // Of these six windows, "narrow" is too small and "untitled 7" is junk, which leaves four.
    // They do not overlap, and they are frameless so that no border can add to the 100 pixels of
    // "narrow" and carry it over the limit.
    qv::test::ColorWindows windows(display,
                                   {{QStringLiteral("b"), grey, QRect(50, 50, 300, 200)},
                                    {QStringLiteral("B"), grey, QRect(400, 50, 300, 200)},
                                    {QStringLiteral("a"), grey, QRect(750, 50, 300, 200)},
                                    {QStringLiteral("narrow"), grey, QRect(50, 400, 100, 300)},
                                    {QStringLiteral("low"), grey, QRect(300, 400, 101, 100)},
                                    {QStringLiteral("untitled 7"), grey, QRect(600, 400, 300, 200)}},
                                   std::nullopt, qv::test::ColorWindows::Frames::frameless);
    ASSERT_TRUE(windows.ready()) << windows.output().toStdString();
    auto opened = qv::capture::X11ScreenCapturer::open(display.name().toUtf8());
    ASSERT_TRUE(opened.ok());
    const std::shared_ptr<qv::capture::ScreenCapturer> capturer = opened.value();

    std::optional<std::vector<ShareWindow>> listed;
    // New windows may take a moment to appear in the listing, so it is asked for again until four
    // are there. The last answer is kept outside the lambda, for the failure message and for the
    // checks that follow.
    ASSERT_TRUE(qv::test::waitUntil(
        [&] {
            listed = qv::test::awaitCompletion<std::vector<ShareWindow>>(
                [&](auto done) { listShareableWindows(capturer, done); });
            return listed && listed->size() == 4;
        },
        std::chrono::seconds(10)))
        << (listed ? QStringLiteral("%1 listed: ").arg(listed->size()) + titles(*listed).join(QLatin1Char(','))
                   : QStringLiteral("no answer"))
               .toStdString();
    EXPECT_EQ(titles(*listed),
              (QStringList {QStringLiteral("B"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("low")}));
    // Comparing the id ties the entry to the real window, which a matching title alone would not
    // do.
    EXPECT_EQ(listed->front().id, windows.id(QStringLiteral("B")));
    EXPECT_TRUE(listed->front().appName.contains(QStringLiteral("capture_windows"), Qt::CaseInsensitive));

    const auto displays =
        qv::test::awaitCompletion<std::vector<ShareDisplay>>([&](auto done) { listShareableDisplays(capturer, done); });
    ASSERT_TRUE(displays.has_value());
    ASSERT_EQ(displays->size(), 1u);
    // The single display counts as the main one, so its title carries no number.
    EXPECT_EQ(displays->front().title, QStringLiteral("主显示器 (1920×1080)"));
    EXPECT_TRUE(displays->front().isPrimary);
}

INSTANTIATE_TEST_SUITE_P(Desktops, ShareTargetsDesktopTest,
                         ::testing::Values(qv::test::XDisplay::Compositing::off,
                                           qv::test::XDisplay::Compositing::xcompmgr),
                         [](const auto &info) {
                             // These names become part of the test names, where GoogleTest does
                             // not accept spaces or punctuation, and they must differ from each
                             // other.
                             return info.param == qv::test::XDisplay::Compositing::off ? "Openbox"
                                                                                       : "OpenboxWithXcompmgr";
                         });

} // namespace
} // namespace Quorvane
