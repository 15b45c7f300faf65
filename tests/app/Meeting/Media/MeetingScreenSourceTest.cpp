/*
 * Checks how a listing of displays and windows becomes the list of things a user can share. Most
 * cases feed a hand-made listing straight into the conversion and compare ids, titles and order,
 * which covers filtering, sorting and numbering without a screen. Frame lookups go through a fake
 * capturer whose content can be swapped for an error. The last test runs the asynchronous load,
 * where the result comes back in a completion and a failure shows up as an empty list plus a log
 * line.
 */
#include "app/Meeting/Media/MeetingScreenSource.h"

#include "app/Meeting/Media/MeetingScreenCapture.h"
#include "platform/base/DebugLog.h"
#include "tests/fixtures/FakeScreenCapturer.h"
#include "tests/fixtures/Wait.h"

#include <QCoreApplication>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

namespace {

using qv::capture::CaptureDisplay;
using qv::capture::CaptureWindow;
using qv::capture::ShareableContent;
using Kind = MeetingScreenSource::Kind;

// Differs from the default pid 77 of window(), so a test window counts as foreign unless a case
// passes this pid.
constexpr std::uint32_t kOwnPid = 4242;

// The defaults describe a window that is offered, so a case needs to change only the property it
// is about. A null app or title leaves the field untouched, which is a different case from an
// empty text.
CaptureWindow window(std::uint32_t id, const char *app, const char *title, QSize size = {800, 600},
                     std::uint32_t pid = 77)
{
    CaptureWindow w;
    w.id = id;
    if (app)
        w.appName = QString::fromUtf8(app);
    if (title)
        w.title = QString::fromUtf8(title);
    w.pid = pid;
    w.frame = QRect(QPoint(10, 20), size);
    w.onScreen = true;
    w.layerZero = true;
    return w;
}

std::vector<std::uint32_t> ids(const std::vector<MeetingScreenSource> &sources)
{
    std::vector<std::uint32_t> out;
    for (const auto &source : sources)
        out.push_back(source.id);
    return out;
}

TEST(MeetingScreenSourceTest, KindsHaveTheirRawTexts)
{
    EXPECT_EQ(MeetingScreenSource::rawValue(Kind::display), "display");
    EXPECT_EQ(MeetingScreenSource::rawValue(Kind::window), "window");
    EXPECT_EQ(MeetingScreenSource::kindFromRawValue("window"), Kind::window);
    EXPECT_EQ(MeetingScreenSource::kindFromRawValue("display"), Kind::display);
    // The match is exact: other case or an empty text gives no kind rather than a default.
    EXPECT_FALSE(MeetingScreenSource::kindFromRawValue("Display"));
    EXPECT_FALSE(MeetingScreenSource::kindFromRawValue(""));
}

TEST(MeetingScreenSourceTest, DisplaysComeFirstTitledByPosition)
{
    ShareableContent content;
    content.displays = {
        {501, "HDMI-1", {0, 0, 1920, 1080}}, {502, "DP-1", {1920, 0, 1280, 1024}}, {503, "DP-2", {3200, 0, 800, 600}}};
    content.windows = {window(9, "Editor", "notes")};
    const auto sources = MeetingScreenSource::fromContent(content, kOwnPid);
    ASSERT_EQ(sources.size(), 4u);
    // The number in a title is the place in the list, not the id or the connector name: 503 is
    // third and becomes 3. Only the first gets the main display wording.
    EXPECT_EQ(sources[0], (MeetingScreenSource {Kind::display, 501, "整个屏幕(主显示器)"}));
    EXPECT_EQ(sources[1], (MeetingScreenSource {Kind::display, 502, "整个屏幕 2"}));
    EXPECT_EQ(sources[2], (MeetingScreenSource {Kind::display, 503, "整个屏幕 3"}));
    EXPECT_EQ(sources[3], (MeetingScreenSource {Kind::window, 9, "Editor · notes"}));

    // Either list may be empty without affecting the other.
    content.windows.clear();
    EXPECT_EQ(ids(MeetingScreenSource::fromContent(content, kOwnPid)), (std::vector<std::uint32_t> {501, 502, 503}));
    content.displays.clear();
    content.windows = {window(9, "Editor", "notes")};
    EXPECT_EQ(ids(MeetingScreenSource::fromContent(content, kOwnPid)), (std::vector<std::uint32_t> {9}));
}

TEST(MeetingScreenSourceTest, OnlyOrdinaryOnScreenWindowsOfOtherProgramsAreOffered)
{
    struct Case {
        const char *name;
        CaptureWindow window;
        bool offered;
    };
    CaptureWindow minimised = window(1, "App", "t");
    minimised.onScreen = false;
    CaptureWindow palette = window(1, "App", "t");
    palette.layerZero = false;
    // Both size limits are exclusive: 201x121 passes, while a width of 200 or a height of 120
    // fails even if the other side is large. The 3000x2000 case shows that size doesn't make up
    // for an empty title.
    const std::vector<Case> cases = {
        {"ordinary", window(1, "App", "t"), true},
        {"201x121", window(1, "App", "t", {201, 121}), true},
        {"200 wide", window(1, "App", "t", {200, 500}), false},
        {"120 high", window(1, "App", "t", {500, 120}), false},
        {"our own", window(1, "App", "t", {800, 600}, kOwnPid), false},
        {"minimised or on another desktop", minimised, false},
        {"floating palette", palette, false},
        {"empty title", window(1, "App", "", {3000, 2000}), false},
        {"no title", window(1, "App", nullptr), false},
        {"no application", window(1, nullptr, "t"), false},
    };
    for (const Case &c : cases) {
        ShareableContent content;
        content.windows = {c.window};
        EXPECT_EQ(MeetingScreenSource::fromContent(content, kOwnPid).size(), c.offered ? 1u : 0u) << c.name;
    }
}

TEST(MeetingScreenSourceTest, WindowsAreSortedByWholeTitleKeepingTiesInListingOrder)
{
    ShareableContent content;
    content.displays = {{501, "HDMI-1", {0, 0, 1920, 1080}}};
    // The ids follow listing order, so 2 before 5 in the result shows that the equal titles
    // "Finder · Z" kept their order. Window 8 spells é as e plus an accent: compared unit by unit,
    // its e (0x65) would come before the o (0x6F) of "Editor" and put it first among the windows,
    // whereas as é (0xE9) it follows 7.
    content.windows = {window(1, "Safari", "A"),     window(2, "Finder", "Z"),     window(3, "Editor", "B"),
                       window(4, "Editor", "A"),     window(5, "Finder", "Z"),     window(6, "editor", "A"),
                       window(7, "Edit\u00E9", "x"), window(8, "Edite\u0301", "y")};
    const auto sources = MeetingScreenSource::fromContent(content, kOwnPid);
    // Case-sensitive by scalar value; a decomposed é sorts as the composed one.
    EXPECT_EQ(ids(sources), (std::vector<std::uint32_t> {501, 4, 3, 7, 8, 2, 5, 1, 6}));
    // The app names of 4 and 3 are equal, so it is the part after the dot that puts 4 first,
    // against listing order.
    EXPECT_EQ(sources[1].title, "Editor · A");
}

TEST(MeetingScreenSourceTest, FramesAreCaptureCoordinatesWithTheMainDisplayForAMissingOne)
{
    qv::test::FakeScreenCapturer capturer;
    ShareableContent content;
    content.displays = {{501, "HDMI-1", {0, 0, 1920, 1080}}, {502, "DP-1", {1920, 0, 1280, 1024}}};
    // The main display is deliberately not the first in the list, so the lookup of the unknown id
    // 777 below shows that this id decides and not the position.
    content.mainDisplayId = 502;
    content.windows = {window(9, "Editor", "notes")};
    capturer.setContent(content);
    EXPECT_EQ(MeetingScreenSource::appKitFrame(QRect(100, 50, 400, 300)), QRect(100, 50, 400, 300));
    EXPECT_EQ((MeetingScreenSource {Kind::window, 9, {}}.appKitFrame(capturer)), QRect(10, 20, 800, 600));
    // A window that is gone has no frame; unlike a display, it gets no substitute.
    EXPECT_EQ((MeetingScreenSource {Kind::window, 10, {}}.appKitFrame(capturer)), std::nullopt);
    EXPECT_EQ((MeetingScreenSource {Kind::display, 501, {}}.appKitFrame(capturer)), QRect(0, 0, 1920, 1080));
    EXPECT_EQ((MeetingScreenSource {Kind::display, 777, {}}.appKitFrame(capturer)), QRect(1920, 0, 1280, 1024));
    // With no listing there is nothing to fall back on, so even the display found a moment ago
    // yields no frame.
    capturer.setContent(qv::Error {"ScreenCapture", 1, "gone"});
    EXPECT_EQ((MeetingScreenSource {Kind::display, 501, {}}.appKitFrame(capturer)), std::nullopt);
}

TEST(MeetingScreenSourceTest, LoadSourcesDeliversOnTheMainThreadAndLogsAFailure)
{
    auto capturer = std::make_shared<qv::test::FakeScreenCapturer>();
    ShareableContent content;
    content.displays = {{501, "HDMI-1", {0, 0, 1920, 1080}}};
    // loadSources is given no pid, so window 10 carries the real pid of the test process to show
    // that the program's own windows are left out.
    content.windows = {window(9, "Editor", "notes"),
                       window(10, "Mine", "self", {800, 600}, std::uint32_t(QCoreApplication::applicationPid()))};
    capturer->setContent(content);
    // The lists come from the shared thread pool, which a loaded run may keep waiting past the test's
    // wait: the completions own what they fill.
    struct Deliveries {
        std::optional<std::vector<MeetingScreenSource>> listed;
        int count = 0;
    };
    const auto seen = std::make_shared<Deliveries>();
    MeetingScreenCapture::loadSources(capturer, [seen](std::vector<MeetingScreenSource> sources) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        seen->listed = std::move(sources);
        ++seen->count;
    });
    ASSERT_TRUE(qv::test::waitUntil([&] { return seen->listed.has_value(); }));
    EXPECT_EQ(ids(*seen->listed), (std::vector<std::uint32_t> {501, 9}));

    capturer->setContent(qv::Error {"ScreenCapture", 1, "无法连接显示"});
    // Without the reset the second wait would be satisfied at once by the first delivery.
    seen->listed.reset();
    MeetingScreenCapture::loadSources(capturer, [seen](std::vector<MeetingScreenSource> sources) {
        seen->listed = std::move(sources);
        ++seen->count;
    });
    ASSERT_TRUE(qv::test::waitUntil([&] { return seen->listed.has_value(); }));
    // The optional separates "delivered, but empty" from "not delivered yet": a failure still has
    // to call the completion.
    EXPECT_TRUE(seen->listed->empty());
    // One call of the completion for each load, the failed one included.
    EXPECT_EQ(seen->count, 2);
    QFile log(*qv::debugLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // Searches for the line instead of comparing the whole log, which may hold other messages too.
    EXPECT_TRUE(QString::fromUtf8(log.readAll())
                    .contains("screen-capture: ShareableContent 失败 无法连接显示 (domain=ScreenCapture code=1)"));
}

} // namespace
