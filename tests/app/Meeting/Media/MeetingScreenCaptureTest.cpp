/*
 * Drives MeetingScreenCapture against a fake capturer that keeps each stream it is asked for and
 * lets a test deliver pictures, end streams and make listings or starts fail. The first fixture
 * covers what start() chooses and how it fails; the second adds a capture on virtual time, so that
 * window polls run one by one. Both captures share one fake, so stream indices count in order of
 * creation. Callbacks come by way of the capture queue or the main thread's posted events, which
 * deliverToLatest and pollOnce drain before a test looks at the outcome.
 */
#include "app/Meeting/Media/MeetingScreenCapture.h"

#include "platform/base/DebugLog.h"
#include "platform/base/Executor.h"
#include "platform/base/Scheduler.h"
#include "platform/capture/CaptureExclusion.h"
#include "tests/fixtures/FakeScreenCapturer.h"
#include "tests/fixtures/VirtualTime.h"
#include "tests/fixtures/Wait.h"

#include <QCoreApplication>
#include <QFile>
#include <gtest/gtest.h>

namespace {

using qv::capture::CaptureWindow;
using qv::capture::ShareableContent;
using Kind = MeetingScreenSource::Kind;

// start() is not given a process id, so our windows must carry the real one; with a made-up
// number, windows 1, 2 and 6 would look like another program's.
std::uint32_t ownPid()
{
    return std::uint32_t(QCoreApplication::applicationPid());
}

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

// Sets up two displays side by side, with windows 1 and 2 on the left one and 3 to 6 on the right.
// Window 3 is the one that can be shared; 4 is only 15 high and 5 is minimised.
class MeetingScreenCaptureTest : public ::testing::Test {
protected:
    MeetingScreenCaptureTest()
    {
        content.displays = {{501, "HDMI-1", {0, 0, 1440, 900}}, {502, "DP-1", {1440, 0, 1920, 1080}}};
        content.mainDisplayId = 501;
        content.windows = {
            window(1, {100, 100, 800, 600}, ownPid(), "青岚书苑"),
            window(2, {0, 0, 1440, 900}, ownPid(), "__quorvane_annotation_overlay__"),
            window(3, {1540, 100, 800, 600}, 77, "editor"),
            window(4, {1540, 100, 800, 15}, 77, "thin"),
            window(5, {1540, 100, 800, 600}, 77, "minimised", false),
            window(6, {1500, 50, 500, 400}, ownPid(), "card on the right"),
        };
        fake->setContent(content);
    }

    ShareableContent content;
    // Must stay declared before capture, whose initializer reads it, because members are built in
    // order of declaration.
    std::shared_ptr<qv::test::FakeScreenCapturer> fake = std::make_shared<qv::test::FakeScreenCapturer>();
    MeetingScreenCapture capture {fake, qv::QtScheduler::shared()};
};

TEST_F(MeetingScreenCaptureTest, ADisplayShareLeavesOurOrdinaryWindowsOutAndKeepsTheOverlay)
{
    // 1440x900 has the aspect 1.6, so the height limits the fit and the width becomes 1080 * 1.6 =
    // 1728. The picture is scaled up to the limit, and the requested rate of 0 is raised to 1.
    const auto size = capture.start({Kind::display, 501, {}}, 1920, 1080, 0);
    ASSERT_TRUE(size.ok()) << size.error().message.toStdString();
    EXPECT_EQ(size.value(), QSize(1728, 1080));
    const auto streams = fake->streams();
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_TRUE(*streams[0].started);
    const auto &configuration = streams[0].configuration;
    EXPECT_EQ(configuration.size, QSize(1728, 1080));
    EXPECT_EQ(configuration.frameRate, 1);
    EXPECT_TRUE(configuration.showsCursor);
    EXPECT_EQ(configuration.filter.area, QRect(0, 0, 1440, 900));
    // Window 6 is ours too but lies on the other display, and window 2 is kept because of its
    // title.
    EXPECT_EQ(configuration.filter.excludedWindowIds, (std::vector<std::uint32_t> {1}));
    EXPECT_FALSE(configuration.filter.keptWindowIds);
    EXPECT_EQ(configuration.pixelFormat, qv::PixelFormat::BGRA);

    // An unplugged display falls back to the first one listed.
    ASSERT_TRUE(capture.start({Kind::display, 999, {}}, 1920, 1080, 30).ok());
    // Starting again without a stop() replaces the stream: the first one is stopped and the new
    // one gets index 1.
    EXPECT_TRUE(*fake->streams()[0].stopped);
    EXPECT_EQ(fake->streams().at(1).configuration.filter.area, QRect(0, 0, 1440, 900));
    EXPECT_EQ(fake->streams().at(1).configuration.frameRate, 30);
}

TEST_F(MeetingScreenCaptureTest, AWindowShareKeepsOnlyThatWindowCroppedToTheOutputAspect)
{
    // Level 1002 makes our window 6 a floating one. It overlaps the shared window on the right
    // display, so it is kept in the picture along with it.
    qv::capture::recordWindowLevel(6, 1002);
    const auto size = capture.start({Kind::window, 3, {}}, 1920, 1080, 30);
    // Cleared before the first assertion, since a failing ASSERT returns from the test and would
    // leave the level recorded for the tests after it.
    qv::capture::recordWindowLevel(6, 0);
    ASSERT_TRUE(size.ok()) << size.error().message.toStdString();
    // 800x600 is 4:3, so the full height of 1080 gives a width of 1080 * 4 / 3 = 1440.
    EXPECT_EQ(size.value(), QSize(1440, 1080));
    const auto streams = fake->streams();
    const auto &filter = streams.at(0).configuration.filter;
    EXPECT_EQ(filter.keptWindowIds, (std::vector<std::uint32_t> {3, 6}));
    // An 800x600 window already has the output's 4:3 aspect: the crop is the window itself.
    EXPECT_EQ(filter.area, QRect(1540, 100, 800, 600));
}

TEST_F(MeetingScreenCaptureTest, StartFailuresCarryTheirCodeAndText)
{
    struct Case {
        const char *name;
        MeetingScreenSource source;
        ShareableContent content;
        int code;
        const char *text;
    };
    ShareableContent noDisplays = content;
    noDisplays.displays.clear();
    // The codes tell the causes apart. Window 3 can be shared and fails only for want of a
    // display, with code 3, while a window that is closed, minimised or too small gives 2 and a
    // display share without displays gives 1.
    const std::vector<Case> cases = {
        {"closed window", {Kind::window, 42, {}}, content, 2, "窗口当前不可共享(已关闭、最小化或在其它桌面)"},
        {"minimised window", {Kind::window, 5, {}}, content, 2, "窗口当前不可共享(已关闭、最小化或在其它桌面)"},
        {"15 points high", {Kind::window, 4, {}}, content, 2, "窗口当前不可共享(已关闭、最小化或在其它桌面)"},
        {"window without displays", {Kind::window, 3, {}}, noDisplays, 3, "共享窗口所在显示器已消失"},
        {"no display", {Kind::display, 501, {}}, noDisplays, 1, "没有可共享的显示器"},
    };
    for (const Case &c : cases) {
        fake->setContent(c.content);
        const auto result = capture.start(c.source, 1920, 1080, 30);
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(result.error(), (qv::Error {"MeetingScreen", c.code, QString::fromUtf8(c.text)})) << c.name;
    }
    // All five are turned down before a stream is created, which is also why the failed start at
    // the end of this test is stream 0.
    EXPECT_TRUE(fake->streams().empty());

    fake->setContent(qv::Error {"ScreenCapture", 1, "显示已断开"});
    // An error from the listing keeps its own domain and code instead of becoming a MeetingScreen
    // one, and both go into the log with its text.
    const auto failed = capture.start({Kind::display, 501, {}}, 1920, 1080, 30);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().domain, "ScreenCapture");
    QFile log(*qv::debugLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll())
                    .contains("screen-capture: start 取共享内容失败 显示已断开 (domain=ScreenCapture code=1)"));

    // A stream that cannot start is stopped and its error passed on.
    fake->setContent(content);
    fake->setStartResult(qv::Error {"ScreenCapture", 2, "busy"});
    const auto notStarted = capture.start({Kind::display, 501, {}}, 1920, 1080, 30);
    ASSERT_FALSE(notStarted.ok());
    EXPECT_EQ(notStarted.error().message, "busy");
    // The stream exists although its start failed, so it still has to be stopped.
    EXPECT_TRUE(*fake->streams().at(0).stopped);
}

TEST_F(MeetingScreenCaptureTest, PicturesFlowUntilStop)
{
    // Counted on the capture queue and read on the test's thread, hence atomic.
    std::atomic<int> pictures {0};
    capture.setOnPixelBuffer([&](const qv::VideoFrame &) { ++pictures; });
    // Nothing runs yet: stop is harmless.
    capture.stop();
    ASSERT_TRUE(capture.start({Kind::display, 502, {}}, 1920, 1080, 30).ok());
    fake->deliver(0, qv::VideoFrame::create(qv::PixelFormat::BGRA, 1920, 1080));
    ASSERT_TRUE(qv::test::waitUntil([&] { return pictures == 1; }));
    capture.stop();
    EXPECT_TRUE(*fake->streams().at(0).stopped);
    // A picture that arrives for a stopped stream must be dropped. If it were counted, the total
    // would come to 3 once stream 1 has delivered its own.
    fake->deliver(0, qv::VideoFrame::create(qv::PixelFormat::BGRA, 1920, 1080));
    ASSERT_TRUE(capture.start({Kind::display, 502, {}}, 1920, 1080, 30).ok());
    fake->deliver(1, qv::VideoFrame::create(qv::PixelFormat::BGRA, 1920, 1080));
    ASSERT_TRUE(qv::test::waitUntil([&] { return pictures == 2; }));
    // The callback refers to a local counter that capture outlives, so the share is stopped before
    // the test returns.
    capture.stop();
    EXPECT_EQ(pictures, 2);
}

} // namespace

namespace {

// The window following of a window share, poll by poll on virtual time.
class MeetingScreenCaptureFollowTest : public MeetingScreenCaptureTest {
protected:
    // Without a frame the window leaves the listing, as if closed; otherwise it moves there, and
    // onScreen false makes it minimised. The id must still be listed, because the iterator is used
    // as found.
    void setWindow(std::uint32_t id, std::optional<QRect> frame, bool onScreen = true)
    {
        auto it = std::ranges::find(content.windows, id, &CaptureWindow::id);
        if (!frame) {
            content.windows.erase(it);
        } else {
            it->frame = *frame;
            it->onScreen = onScreen;
        }
        fake->setContent(content);
    }

    // One poll, which runs on the capture queue before advance() returns, and the main thread's
    // notices it posted.
    void pollOnce()
    {
        // Advances by exactly one interval, so a single poll falls due. Its notices are only
        // posted to this thread and have to be handed out before the test looks at stops or
        // frames.
        time.advance(MeetingScreenCapture::kWindowPollInterval);
        QCoreApplication::sendPostedEvents();
    }

    // How many pictures a delivery to the newest stream passes on, once the capture queue has
    // handled it.
    int deliverToLatest()
    {
        const int before = pictures;
        // At least one stream must exist, since size() is unsigned and 0 - 1 would wrap around.
        const std::size_t latest = fake->streams().size() - 1;
        fake->deliver(latest, qv::VideoFrame::create(qv::PixelFormat::BGRA, 1440, 1080));
        // The empty task runs behind the delivery on the same queue, so this returns only once the
        // picture has been passed on or dropped. Without it, a result of 0 could merely mean that
        // the picture was still waiting.
        qv::runSync(*fake->streams()[latest].queue, [] {});
        return pictures - before;
    }

    // Declared before following, which is given it, so it is built first and destroyed last.
    qv::test::VirtualTime time;
    MeetingScreenCapture following {fake, time};
    // The callbacks write to stops, frames and pictures, which are destroyed before following. A
    // test that leaves a share running therefore has to call stop() at its end.
    std::vector<QString> stops;
    std::vector<std::optional<QRect>> frames;
    std::atomic<int> pictures {0};
};

TEST_F(MeetingScreenCaptureFollowTest, MovesAndResizesReCropAtTheSameSizeAndHidingPauses)
{
    following.setOnStopped([this](const QString &reason) { stops.push_back(reason); });
    following.setOnSourceFrameChanged([this](const std::optional<QRect> &frame) { frames.push_back(frame); });
    following.setOnPixelBuffer([this](const qv::VideoFrame &) { ++pictures; });
    // Asked for as an encoder takes it: every re-cropped stream keeps the format.
    const auto size = following.start({Kind::window, 3, {}}, 1920, 1080, 30, qv::PixelFormat::I420);
    ASSERT_TRUE(size.ok());
    EXPECT_EQ(fake->streams().at(0).configuration.pixelFormat, qv::PixelFormat::I420);
    pollOnce();
    // The first poll reports the frame even though the window has not moved, and an unchanged
    // frame creates no new stream.
    EXPECT_EQ(frames, (std::vector<std::optional<QRect>> {QRect(1540, 100, 800, 600)}));
    EXPECT_EQ(fake->streams().size(), 1u);

    // Half the size at the same 4:3 aspect: the crop follows the window while the output stays
    // 1440x1080, so the receiver of the pictures sees no change of size or format. The new crop
    // takes a new stream, and the old one is stopped.
    setWindow(3, QRect(1640, 150, 400, 300));
    pollOnce();
    ASSERT_EQ(fake->streams().size(), 2u);
    EXPECT_TRUE(*fake->streams()[0].stopped);
    EXPECT_EQ(fake->streams()[1].configuration.size, size.value());
    EXPECT_EQ(fake->streams()[1].configuration.pixelFormat, qv::PixelFormat::I420);
    EXPECT_EQ(fake->streams()[1].configuration.filter.area, QRect(1640, 150, 400, 300));
    EXPECT_EQ(frames.back(), QRect(1640, 150, 400, 300));
    EXPECT_EQ(deliverToLatest(), 1);

    // Minimised: no pictures, the frame is reported as none, the stream keeps running.
    setWindow(3, QRect(1640, 150, 400, 300), false);
    pollOnce();
    EXPECT_EQ(frames.back(), std::nullopt);
    EXPECT_EQ(deliverToLatest(), 0);
    // Shown again at the same place, the window has its frame reported anew and its pictures pass
    // on the stream that was kept, without a third one.
    setWindow(3, QRect(1640, 150, 400, 300));
    pollOnce();
    EXPECT_EQ(frames.back(), QRect(1640, 150, 400, 300));
    EXPECT_EQ(deliverToLatest(), 1);
    EXPECT_EQ(fake->streams().size(), 2u);

    // Onto the other display: a new stream there, same output size.
    setWindow(3, QRect(200, 100, 400, 300));
    pollOnce();
    ASSERT_EQ(fake->streams().size(), 3u);
    EXPECT_EQ(fake->streams()[2].configuration.filter.area, QRect(200, 100, 400, 300));
    EXPECT_EQ(fake->streams()[2].configuration.size, size.value());
    EXPECT_EQ(fake->streams()[2].configuration.pixelFormat, qv::PixelFormat::I420);
    EXPECT_TRUE(stops.empty());
    following.stop();
}

TEST_F(MeetingScreenCaptureFollowTest, AClosedWindowEndsTheShareOnTheFourthPoll)
{
    following.setOnStopped([this](const QString &reason) { stops.push_back(reason); });
    following.setOnSourceFrameChanged([this](const std::optional<QRect> &frame) { frames.push_back(frame); });
    ASSERT_TRUE(following.start({Kind::window, 3, {}}, 1920, 1080, 30).ok());
    pollOnce();
    setWindow(3, std::nullopt);
    // Three missing polls are tolerated and the fourth ends the share, counted from the first poll
    // that no longer finds the window.
    for (int i = 0; i < 3; ++i)
        pollOnce();
    EXPECT_TRUE(stops.empty());
    pollOnce();
    EXPECT_EQ(stops, (std::vector<QString> {"共享窗口已关闭或最小化,屏幕共享已结束"}));
    EXPECT_EQ(frames.back(), std::nullopt);
    EXPECT_TRUE(*fake->streams().back().stopped);
    // Polling ends together with the share, so no second report may follow.
    pollOnce();
    EXPECT_EQ(stops.size(), 1u);
    following.stop();
}

TEST_F(MeetingScreenCaptureFollowTest, TenFailedListingsEndTheShare)
{
    following.setOnStopped([this](const QString &reason) { stops.push_back(reason); });
    ASSERT_TRUE(following.start({Kind::window, 3, {}}, 1920, 1080, 30).ok());
    fake->setContent(qv::Error {"ScreenCapture", 2, "busy"});
    // Nine failed listings leave the share running and the tenth ends it. Its text differs from
    // the one for a closed window, since the window's state is unknown here.
    for (int i = 0; i < 9; ++i)
        pollOnce();
    EXPECT_TRUE(stops.empty());
    pollOnce();
    EXPECT_EQ(stops, (std::vector<QString> {"无法读取共享窗口状态,屏幕共享已结束"}));
    EXPECT_TRUE(*fake->streams().back().stopped);
}

TEST_F(MeetingScreenCaptureFollowTest, PollOutcomesCountUpToTheirEnds)
{
    // v: the window visible, h: hidden (minimised), m: missing, f: the listing failed.
    struct Case {
        const char *polls;
        int endsOnPoll; // zero-based; -1: the share goes on
        const char *text;
    };
    const char *const missing = "共享窗口已关闭或最小化,屏幕共享已结束";
    const char *const unreadable = "无法读取共享窗口状态,屏幕共享已结束";
    // Four missing polls in a row end a share, and a visible or hidden one sets that count back:
    // mmhmmmm ends at index 6, the fourth m after the h. Ten failures end it too but need not be
    // in a row: in fffffhfffff the tenth f has index 10.
    const std::vector<Case> cases = {
        {"vmmmm", 4, missing},
        {"mmmvmmm", -1, nullptr}, // back after three: the count starts again
        {"mmhmmm", -1, nullptr},  // hidden in between: four new missing polls are needed
        {"mmhmmmm", 6, missing},
        {"fffffhfffff", 10, unreadable}, // failures add up across hidden and missing polls
        {"fffffmfffff", 10, unreadable},
        {"fffffvfffff", -1, nullptr}, // only a visible poll clears them
    };
    for (const Case &c : cases) {
        // Each case gets its own capture, which hides the fixture's member, so no counts carry
        // over from the case before.
        MeetingScreenCapture capture(fake, time);
        std::vector<std::pair<int, QString>> ends;
        // The callback reads poll by reference. pollOnce hands out the notices before the loop
        // increments it, so the stored index is that of the poll which ended the share.
        int poll = 0;
        capture.setOnStopped([&](const QString &reason) { ends.emplace_back(poll, reason); });
        // The previous case may have left an error in place of the listing, and start() would fail
        // on it.
        fake->setContent(content);
        ASSERT_TRUE(capture.start({Kind::window, 3, {}}, 1920, 1080, 30).ok()) << c.polls;
        for (; c.polls[poll]; ++poll) {
            // Each poll changes a fresh copy, so a window erased for one m is there again for the
            // next letter. For v and f the copy stays as it is, and f then replaces the listing
            // with an error.
            ShareableContent listed = content;
            auto shared = std::ranges::find(listed.windows, 3u, &CaptureWindow::id);
            switch (c.polls[poll]) {
            case 'h':
                shared->onScreen = false;
                break;
            case 'm':
                listed.windows.erase(shared);
                break;
            }
            if (c.polls[poll] == 'f')
                fake->setContent(qv::Error {"ScreenCapture", 2, "busy"});
            else
                fake->setContent(listed);
            pollOnce();
        }
        if (c.endsOnPoll < 0)
            EXPECT_TRUE(ends.empty()) << c.polls;
        else
            EXPECT_EQ(ends, (std::vector<std::pair<int, QString>> {{c.endsOnPoll, QString::fromUtf8(c.text)}}))
                << c.polls;
        // Whether the share has ended or not, it is stopped before ends and poll go out of scope,
        // since the callback refers to both.
        capture.stop();
    }
}

TEST_F(MeetingScreenCaptureFollowTest, AStreamTheSystemEndsIsReportedOnce)
{
    following.setOnStopped([this](const QString &reason) { stops.push_back(reason); });
    following.setOnPixelBuffer([this](const qv::VideoFrame &) { ++pictures; });
    ASSERT_TRUE(following.start({Kind::display, 502, {}}, 1920, 1080, 30).ok());
    // The stream ends twice, but only the first error may reach the callback.
    fake->end(0, qv::Error {"ScreenCapture", 1, "显示已断开"});
    fake->end(0, qv::Error {"ScreenCapture", 1, "again"});
    // This notice does not depend on virtual time, so it is waited for. The posted events are
    // drained afterwards to bring out a second report, if there were one.
    ASSERT_TRUE(qv::test::waitUntil([&] { return !stops.empty(); }));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(stops, (std::vector<QString> {"屏幕采集被系统终止:显示已断开"}));
    EXPECT_TRUE(*fake->streams()[0].stopped);
    EXPECT_EQ(deliverToLatest(), 0);
    pollOnce(); // nothing polls once it ended
    EXPECT_EQ(fake->streams().size(), 1u);

    // After stop() a late notice is ignored.
    ASSERT_TRUE(following.start({Kind::display, 502, {}}, 1920, 1080, 30).ok());
    following.stop();
    fake->end(1, qv::Error {"ScreenCapture", 1, "late"});
    // Lets the late notice pass through the stream's queue and then the main thread, so an
    // unchanged count means that it was ignored and is not still on its way.
    qv::runSync(*fake->streams()[1].queue, [] {});
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(stops.size(), 1u);
}

TEST_F(MeetingScreenCaptureFollowTest, AStopWhileTheStreamStartsCancelsTheStart)
{
    following.setOnPixelBuffer([this](const qv::VideoFrame &) { ++pictures; });
    // The hook runs inside start(), when the stream exists but start() has not returned yet. It
    // removes itself first, so that the second start() below is not cancelled as well.
    fake->setStartHook([this] {
        fake->setStartHook(nullptr);
        following.stop();
    });
    const auto started = following.start({Kind::window, 3, {}}, 1920, 1080, 30);
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), (qv::Error {"MeetingScreen", 5, "屏幕共享已取消"}));
    // The stream had already been created, so the cancelled start must stop it, and a picture that
    // still comes from it is dropped.
    ASSERT_EQ(fake->streams().size(), 1u);
    EXPECT_TRUE(*fake->streams()[0].stopped);
    EXPECT_EQ(deliverToLatest(), 0);
    EXPECT_EQ(time.pendingTasks(), 0u); // no window poll runs

    // The capture can start again.
    ASSERT_TRUE(following.start({Kind::window, 3, {}}, 1920, 1080, 30).ok());
    EXPECT_EQ(deliverToLatest(), 1);
    following.stop();
}

TEST(MeetingScreenCaptureFrameCloseTest, SidesMustDifferByLessThanTheTolerance)
{
    // The comparison is strict: heights 4 and 5 differ by 1, which is not close at a tolerance of
    // 1.0 but is at 1.5. One side is enough to fail, as the x values 1 and 2 do at 0.5.
    EXPECT_TRUE(MeetingScreenCapture::frameClose({1, 2, 3, 4}, {1, 2, 3, 4}, 0.5));
    EXPECT_FALSE(MeetingScreenCapture::frameClose({1, 2, 3, 4}, {2, 2, 3, 4}, 0.5));
    EXPECT_FALSE(MeetingScreenCapture::frameClose({1, 2, 3, 4}, {1, 2, 3, 5}, 1.0));
    EXPECT_TRUE(MeetingScreenCapture::frameClose({1, 2, 3, 4}, {1, 2, 3, 5}, 1.5));
}

} // namespace
