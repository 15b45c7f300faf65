/*
 * Checks what an SCKScreenSource asks of the capturer for each kind of share, and what it does
 * with pictures, window moves, sound and failures. It runs against a fake capturer, fake sound and
 * virtual time, and its background tasks run inline, so a stream can be inspected as soon as
 * startCapture() returns. Pictures, window frames and sound still pass through the source's own
 * queues, so a test waits for the queue before it checks a result. Several outcomes are read from
 * the debug log, and the texts are compared word for word: a new wording in the source needs the
 * same change here.
 */
#include "sdk/ScreenShare/SCKScreenSource.h"

#include "platform/base/DebugLog.h"
#include "tests/fixtures/FakeScreenCapturer.h"
#include "tests/fixtures/VirtualTime.h"
#include "tests/fixtures/Wait.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <cstring>
#include <future>

namespace {

using namespace std::chrono_literals;
using qv::capture::CaptureDisplay;
using qv::capture::CaptureWindow;
using qv::capture::ShareableContent;
using qv::test::FakeScreenCapturer;
using qv::test::FakeSharedSound;

// The log lines written since the tail was made, without their date.
class LogTail {
public:
    // Remembers how long the log is now; lines() reads the file again from that offset on each
    // call. The tail must therefore be made before the action whose lines are wanted, and it does
    // not tell one writer from another.
    LogTail() { offset_ = size(); }
    QStringList lines() const
    {
        QStringList found;
        const auto path = qv::debugLogPath();
        QFile file(path.value_or(QString()));
        if (!path || !file.open(QIODevice::ReadOnly))
            return found;
        file.seek(offset_);
        // Cuts through the first "] ", which a log line is expected to contain. A later "] " in
        // the message itself stays.
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            found << line.mid(line.indexOf(QLatin1String("] ")) + 2);
        return found;
    }
    QStringList starting(const QString &prefix) const
    {
        // Escaped so that the prefix matches literally, and anchored to the start of the line. The
        // result keeps the order of the log, so comparing it with a whole list also proves that no
        // further line was written.
        return lines().filter(QRegularExpression(u'^' + QRegularExpression::escape(prefix)));
    }

private:
    static qint64 size()
    {
        const auto path = qv::debugLogPath();
        // Without a log path or file the offset is 0, so a log created later is read from its
        // beginning.
        return path ? QFile(*path).size() : 0;
    }
    qint64 offset_ = 0;
};

// The default process id is the one the shared sound test expects as its target; all windows of
// desktop() have it.
CaptureWindow window(std::uint32_t id, QRect frame, std::uint32_t pid = 4242, bool onScreen = true)
{
    CaptureWindow listed;
    listed.id = id;
    listed.title = QStringLiteral("W%1").arg(id);
    listed.appName = QStringLiteral("Editor");
    listed.pid = pid;
    listed.frame = frame;
    listed.onScreen = onScreen;
    listed.layerZero = true;
    return listed;
}

// The left display has a negative origin, so a window's desktop position differs from its position
// on that display: x = -600 is 680 from the left edge at -1280.
const CaptureDisplay kMain {11, QStringLiteral("HDMI-1"), QRect(0, 0, 1920, 1080)};
const CaptureDisplay kLeft {12, QStringLiteral("DP-1"), QRect(-1280, 0, 1280, 1024)};

// 101 lies on the main display and 102 on the left one. 103 starts on the main display but runs
// past its right edge (1500 + 800 = 2300) and its bottom, and 104 is off screen. The left display
// is listed first, so taking the first entry is not the same as taking `mainDisplayId`.
ShareableContent desktop()
{
    ShareableContent content;
    content.displays = {kLeft, kMain};
    content.mainDisplayId = kMain.id;
    content.windows = {window(101, QRect(100, 100, 800, 600)), window(102, QRect(-600, 50, 400, 300)),
                       window(103, QRect(1500, 900, 800, 600)), window(104, QRect(200, 200, 300, 200), 4242, false)};
    content.windows[1].title = QStringLiteral("W102 %1 %5"); // placeholders in a title stay as they are
    return content;
}

qv::VideoFrame picture()
{
    return qv::VideoFrame::create(qv::PixelFormat::BGRA, 64, 36);
}

class SCKScreenSourceTest : public ::testing::Test {
protected:
    // The platform takes `screen_` as it is now, so a test that wants another capturer must
    // replace it before this call; `permitted_` is read through the fixture and may change later.
    // The handlers write into the fixture, under the lock or into an atomic, because they can run
    // on the source's queue while the test thread reads.
    std::shared_ptr<SCKScreenSource> makeSource()
    {
        SCKScreenSource::Platform platform {screen_, sound_, [this] { return permitted_; },
                                            [](std::function<void()> task) { task(); }};
        auto source = SCKScreenSource::create(time_, time_, platform);
        source->size = QSizeF(1280, 720);
        source->frameRate = 15;
        source->setOnError([this](const QString &text) {
            std::lock_guard guard(lock_);
            errors_ << text;
        });
        source->setOnWindowGeometryChanged([this](std::optional<QRectF> frame) {
            std::lock_guard guard(lock_);
            geometry_.push_back(frame);
        });
        source->setOnPixelBuffer([this](const qv::VideoFrame &) { ++pictures_; });
        return source;
    }

    QStringList errors() const
    {
        std::lock_guard guard(lock_);
        return errors_;
    }
    std::vector<std::optional<QRectF>> geometry() const
    {
        std::lock_guard guard(lock_);
        return geometry_;
    }
    // Runs what the capture queue has been given so far.
    static void drain(SCKScreenSource &source)
    {
        // Returns once the tasks queued before it have run. Without this, a test could read the
        // counters before a delivered picture has reached its handler.
        source.queue().sync([] {});
    }

    qv::test::VirtualTime time_;
    std::shared_ptr<FakeScreenCapturer> screen_ = std::make_shared<FakeScreenCapturer>();
    std::shared_ptr<FakeSharedSound> sound_ = std::make_shared<FakeSharedSound>();
    bool permitted_ = true;
    mutable std::mutex lock_;
    QStringList errors_;
    std::vector<std::optional<QRectF>> geometry_;
    std::atomic<int> pictures_ {0};
    // Made with the fixture, before a test creates its source, so it also covers the lines of the
    // first start.
    LogTail log_;
};

TEST_F(SCKScreenSourceTest, SelectsTheDisplayTheWindowOrTheMainDisplay)
{
    // `override` goes into startCapture(), and the fields from `area` on are expected. `kept` is
    // set only for a window share, which names the windows to show; a display share names the ones
    // to leave out.
    struct Case {
        const char *name;
        std::optional<std::uint64_t> displayId;
        std::optional<std::uint64_t> windowId;
        std::optional<QRectF> override;
        QRect area;
        std::optional<std::vector<std::uint32_t>> kept;
        std::vector<std::uint32_t> excluded;
        std::optional<QRectF> crop;
        QString logged;
    };
    // A display id goes before a window id, and a window id before the main display. The share of
    // 102 takes its area from the window and ignores the override (1, 2, 3, 4); its crop is the
    // frame relative to the left display, -600 + 1280 = 680. The override counts only where
    // neither id is usable, as with 999. The display lines log the length of the requested list,
    // 4, although at most two of those windows reach the filter.
    const std::vector<Case> cases = {
        {"display, excluding the listed on-screen windows on it",
         11,
         std::nullopt,
         std::nullopt,
         kMain.frame,
         std::nullopt,
         {101, 103},
         std::nullopt,
         QStringLiteral("capture: 整屏共享(指定显示器) id=11 display=(0.0, 0.0, 1920.0, 1080.0) 排除窗口数=4")},
        {"display wins over window",
         12,
         101,
         std::nullopt,
         kLeft.frame,
         std::nullopt,
         {102},
         std::nullopt,
         QStringLiteral("capture: 整屏共享(指定显示器) id=12 display=(-1280.0, 0.0, 1280.0, 1024.0) 排除窗口数=4")},
        {"window, cropped on the display it meets first",
         std::nullopt,
         102,
         QRectF(1, 2, 3, 4),
         QRect(-600, 50, 400, 300),
         std::vector<std::uint32_t> {102, 103},
         {},
         QRectF(680, 50, 400, 300),
         QStringLiteral("capture: 共享窗口(排除法) id=102 title=W102 %1 %5 window=(-600.0, 50.0, 400.0, 300.0) "
                        "crop=(680.0, 50.0, 400.0, 300.0) 排除数=2 叠加窗口数=1 含排除清单=false")},
        {"window 0 is no window",
         std::nullopt,
         0,
         std::nullopt,
         kMain.frame,
         std::nullopt,
         {101, 103},
         std::nullopt,
         QStringLiteral("capture: 整屏共享 display=(0.0, 0.0, 1920.0, 1080.0) 排除窗口数=4")},
        {"an unlisted window falls back to the main display with the override",
         0,
         999,
         QRectF(10, 20, 300, 200),
         QRect(10, 20, 300, 200),
         std::nullopt,
         {101, 103},
         std::nullopt,
         QStringLiteral("capture: 整屏共享 display=(0.0, 0.0, 1920.0, 1080.0) 排除窗口数=4")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        screen_ = std::make_shared<FakeScreenCapturer>();
        screen_->setContent(desktop());
        // A tail for each case: the line about the started stream is the same in all of them, and
        // one from an earlier case must not satisfy a later one.
        const LogTail log;
        auto source = makeSource();
        source->shareDisplayId = c.displayId;
        source->shareWindowId = c.windowId;
        // 102 is on the left display, 104 is off screen, 999 is not listed.
        source->excludeWindowIds = {101, 103, 104, 999};
        // 103 is in both lists. The window share keeps it beside 102, while a share of the main
        // display still excludes it.
        source->includeWindowIds = {103};
        source->startCapture(c.override);
        const auto streams = screen_->streams();
        ASSERT_EQ(streams.size(), 1u);
        const auto &filter = streams[0].configuration.filter;
        EXPECT_EQ(filter.area, c.area);
        EXPECT_EQ(filter.keptWindowIds, c.kept);
        // Nothing is excluded on display 12: of the requested windows, 101 and 103 lie on the main
        // display, 104 is off screen and 999 is not listed.
        if (!c.kept)
            EXPECT_EQ(filter.excludedWindowIds, c.displayId == 12u ? std::vector<std::uint32_t> {} : c.excluded);
        EXPECT_EQ(streams[0].configuration.size, QSize(1280, 720));
        EXPECT_EQ(streams[0].configuration.frameRate, 15);
        EXPECT_EQ(streams[0].configuration.pixelFormat, qv::PixelFormat::I420) << "as the encoder takes it";
        EXPECT_TRUE(*streams[0].started);
        EXPECT_EQ(source->currentCropRect(), c.crop);
        EXPECT_TRUE(log.lines().contains(c.logged)) << log.lines().join(u'\n').toStdString();
        EXPECT_TRUE(log.lines().contains(QStringLiteral("capture: SCStream 已开始(1280x720@15fps 共享声音=关)")));
        EXPECT_TRUE(errors().isEmpty());
        source->stop();
    }
}

TEST_F(SCKScreenSourceTest, ReportsMissingDisplaysAndFailedStartsAndClearsTheRestartFlag)
{
    // The first four fields set up the restart and its answer. The last two cases get the same
    // refusal and differ only in `permitted`: without permission the text asks for it, and the
    // capturer's own message is left out.
    struct Case {
        const char *name;
        qv::Result<ShareableContent> content;
        std::optional<std::uint64_t> displayId;
        std::optional<std::uint64_t> windowId;
        bool permitted;
        std::optional<qv::Error> startFailure;
        QString error;
    };
    ShareableContent noDisplays = desktop();
    // The windows stay listed, so the window share finds 101 and fails only for want of a display
    // to crop on.
    noDisplays.displays.clear();
    noDisplays.mainDisplayId.reset();
    const qv::Error refused {QStringLiteral("X"), 5, QStringLiteral("refused")};
    const std::vector<Case> cases = {
        {"unlisted display", desktop(), 77, std::nullopt, true, std::nullopt, QStringLiteral("找不到所选显示器")},
        {"window share without displays", noDisplays, std::nullopt, 101, true, std::nullopt,
         QStringLiteral("没有可用屏幕")},
        {"main display share without displays", noDisplays, std::nullopt, std::nullopt, true, std::nullopt,
         QStringLiteral("没有可用屏幕")},
        {"listing fails", qv::Result<ShareableContent>(refused), std::nullopt, std::nullopt, true, std::nullopt,
         QStringLiteral("启动采集失败: refused")},
        {"stream start fails", desktop(), std::nullopt, std::nullopt, true, refused,
         QStringLiteral("启动采集失败: refused")},
        {"stream start fails without permission", desktop(), std::nullopt, std::nullopt, false, refused,
         QStringLiteral("屏幕录制权限未开启,请在系统设置中授权后重试")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        screen_ = std::make_shared<FakeScreenCapturer>();
        // The first start has to succeed, so that the failure below hits a source that already has
        // a stream.
        screen_->setContent(desktop());
        screen_->setStartResult(std::nullopt);
        permitted_ = c.permitted;
        {
            // The list belongs to the fixture and would carry the errors of earlier cases into the
            // comparison with exactly one text.
            std::lock_guard guard(lock_);
            errors_.clear();
        }
        auto source = makeSource();
        source->startCapture();
        ASSERT_EQ(screen_->streams().size(), 1u);
        // The failure comes with a restart, as after a settled window move.
        screen_->setContent(c.content);
        screen_->setStartResult(c.startFailure);
        source->shareDisplayId = c.displayId;
        source->shareWindowId = c.windowId;
        source->restartStream(std::nullopt);
        EXPECT_EQ(errors(), QStringList {c.error});
        // Geometry polls are skipped during a restart, so a flag left set by a failure would end
        // the following of the window.
        EXPECT_FALSE(source->isRestarting());
        source->stop();
    }
}

TEST_F(SCKScreenSourceTest, DeliversPicturesOfTheCurrentStreamOnlyAndLogsTheFirstAndEveryThirtieth)
{
    screen_->setContent(desktop());
    auto source = makeSource();
    source->startCapture();
    // Thirty pictures are the fewest that give both log lines: the first picture writes one and
    // the thirtieth the other.
    for (int i = 0; i < 30; ++i)
        screen_->deliver(0, picture());
    drain(*source);
    EXPECT_EQ(pictures_, 30);
    EXPECT_EQ(log_.starting(QStringLiteral("capture: 收到第一帧像素")),
              QStringList {QStringLiteral("capture: 收到第一帧像素 64x36 format=1111970369")});
    EXPECT_EQ(log_.starting(QStringLiteral("capture: 已捕获帧数")),
              QStringList {QStringLiteral("capture: 已捕获帧数 30")});

    // A restart stops the old stream and opens a new one, so the pictures come from index 1 from
    // here on.
    source->restartStream(std::nullopt);
    ASSERT_EQ(screen_->streams().size(), 2u);
    EXPECT_TRUE(*screen_->streams()[0].stopped);
    screen_->deliver(1, picture());
    drain(*source);
    EXPECT_EQ(pictures_, 31);

    source->stop();
    // Comes after stop(), when the source has no current stream, so the count must stay at 31.
    screen_->deliver(1, picture());
    drain(*source);
    EXPECT_EQ(pictures_, 31);
    EXPECT_TRUE(log_.lines().contains(QStringLiteral("capture: stopCapture 完成,旧流已停止")));
}

// A stop is final for a source. With inline tasks, calling stop() before startCapture() gives the
// same order as a start task that runs only after the stop, and no stream may be opened then.
TEST_F(SCKScreenSourceTest, StopBeforeTheStartTaskLeavesNoStream)
{
    screen_->setContent(desktop());
    auto source = makeSource();
    source->stop();
    source->startCapture();
    EXPECT_TRUE(screen_->streams().empty());
    EXPECT_TRUE(log_.lines().contains(QStringLiteral("capture: stop() 时无当前流")));
    // This is the only reference, so the destructor runs here and its line is in the log before
    // the next check.
    source.reset();
    EXPECT_TRUE(log_.lines().contains(QStringLiteral("capture: SCKScreenSource deinit (stream=nil)")));
}

// Shares window 101 and feeds its frames in by hand through seen(), or by polls once a test starts
// the monitor. Time moves only in tick(), so the waits are exact to the millisecond.
class SCKScreenSourceGeometryTest : public SCKScreenSourceTest {
protected:
    void SetUp() override
    {
        // Kept so that a test can take the window off the list and later put back the same
        // desktop.
        content_ = desktop();
        screen_->setContent(content_);
        source_ = makeSource();
        source_->shareWindowId = 101;
        source_->startCapture(); // the last accepted frame is now (100, 100, 800, 600)
    }
    // A test may have stopped the source already, so stop() has to bear a second call.
    void TearDown() override { source_->stop(); }

    // Runs on the capture queue, in turn with the source's other work there, and returns when the
    // frame has been handled.
    void seen(QRectF frame)
    {
        source_->queue().sync([&] { source_->windowFrameDidChange(frame); });
    }
    // Advancing the time lets due timers fire, and draining waits for what they put on the queue.
    // A check right after advance() alone could miss a report.
    void tick(std::chrono::milliseconds span)
    {
        time_.advance(span);
        drain(*source_);
    }

    ShareableContent content_;
    std::shared_ptr<SCKScreenSource> source_;
};

TEST_F(SCKScreenSourceGeometryTest, AWindowThatKeepsMovingReportsOnce700msAfterItsLastMove)
{
    // Each move starts the 700 ms wait anew, and 200 ms between moves never completes it. The last
    // frame has x = 150, and 200 + 499 + 1 ms after it the one report is due.
    for (int step = 1; step <= 5; ++step) {
        seen(QRectF(100 + 10 * step, 100, 800, 600));
        tick(200ms);
    }
    tick(499ms); // 699 ms after the last move
    EXPECT_TRUE(geometry().empty());
    tick(1ms);
    EXPECT_EQ(geometry(), (std::vector<std::optional<QRectF>> {QRectF(150, 100, 800, 600)}));
    tick(2000ms);
    EXPECT_EQ(geometry().size(), 1u);
}

TEST_F(SCKScreenSourceGeometryTest, SmallMovesAndDegenerateFramesAreIgnored)
{
    struct Case {
        QRectF frame;
        bool reported;
    };
    // Measured against the accepted frame (100, 100, 800, 600): 0.4 on every value is ignored,
    // while 0.5 on a single one counts. A side below 16 makes a frame degenerate however far it
    // moved, and 16 x 16 is just large enough. The log line below shows the 15.9 cut to 15.
    for (const auto &[frame, reported] : {
             Case {QRectF(100.4, 100.4, 800.4, 600.4), false},
             Case {QRectF(100.5, 100, 800, 600), true},
             Case {QRectF(300, 300, 15.9, 400), false},
             Case {QRectF(300, 300, 16, 16), true},
         }) {
        SCOPED_TRACE(testing::Message() << frame.x() << "," << frame.width());
        {
            std::lock_guard guard(lock_);
            geometry_.clear();
        }
        seen(frame);
        tick(700ms);
        EXPECT_EQ(geometry().size(), reported ? 1u : 0u);
    }
    EXPECT_TRUE(log_.lines().contains(
        QStringLiteral("capture: 窗口几何异常(15x400 @300,300),忽略(疑似显示桌面/窗口总览变换态)")));
}

TEST_F(SCKScreenSourceGeometryTest, PollsReportAClosedWindowOnceAndTakeItBackUnchanged)
{
    source_->startGeometryMonitor(101);
    tick(1000ms);
    tick(1000ms);
    EXPECT_TRUE(geometry().empty()); // unchanged
    // One listing for the start in SetUp() and one for each of the two polls, which come every
    // 1000 ms.
    EXPECT_EQ(screen_->contentCalls(), 3);

    ShareableContent without = content_;
    // The first entry is 101, the window being monitored.
    without.windows.erase(without.windows.begin());
    screen_->setContent(without);
    tick(1000ms);
    tick(1000ms);
    EXPECT_EQ(geometry(), (std::vector<std::optional<QRectF>> {std::nullopt}));

    // Back where it was: the first frame after the report is taken even though it is unchanged.
    screen_->setContent(content_);
    // The poll sees the window again, and the report follows after the same 700 ms wait as for a
    // move, before the next poll is due.
    tick(1000ms);
    tick(700ms);
    EXPECT_EQ(geometry(), (std::vector<std::optional<QRectF>> {std::nullopt, QRectF(100, 100, 800, 600)}));

    // Polls are skipped while a restart is under way, and end with stop().
    const int calls = screen_->contentCalls();
    source_->stop();
    tick(3000ms);
    EXPECT_EQ(screen_->contentCalls(), calls);
}

TEST_F(SCKScreenSourceTest, SharedSoundIsMixedDownCountedAndItsProblemsLoggedOnce)
{
    screen_->setContent(desktop());
    auto source = makeSource();
    source->captureAudio = true;
    source->shareWindowId = 102;
    std::vector<std::pair<QByteArray, std::int64_t>> chunks;
    std::mutex chunkLock;
    // The handler expects mono at 48000 Hz although the input is stereo, and expects to be called
    // on the audio queue, not on the capture queue.
    source->setOnAudioFrame([&](const QByteArray &pcm, int rate, int channels, std::int64_t us) {
        EXPECT_EQ(rate, 48000);
        EXPECT_EQ(channels, 1);
        EXPECT_TRUE(source->audioQueue().isCurrent());
        std::lock_guard guard(chunkLock);
        chunks.emplace_back(pcm, us);
    });
    source->startCapture();
    // A window's sound is its process's.
    ASSERT_EQ(sound_->targets().size(), 1u);
    EXPECT_EQ(sound_->targets()[0].processId, std::optional<std::uint32_t>(4242));
    EXPECT_TRUE(log_.lines().contains(QStringLiteral("capture: SCStream 已开始(1280x720@15fps 共享声音=开)")));

    qv::SoundSample stereo;
    stereo.format = qv::SoundFormat {48000, 2, 16, false};
    stereo.frameCount = 2;
    // Two stereo frames with left and right interleaved. Both channels are equal within a frame,
    // so the mix keeps the level: 16384 stays, and -32768 comes out as -32767, whose magnitude is
    // the peak of 32767 in the closing log line.
    const std::int16_t pcm[] = {16384, 16384, -32768, -32768};
    stereo.buffers = {QByteArray(reinterpret_cast<const char *>(pcm), sizeof pcm)};
    // Passed on in microseconds: 0.25 s becomes 250000.
    stereo.presentationSeconds = 0.25;
    sound_->deliver(stereo);
    qv::SoundSample wide = stereo;
    // Only the format is changed; the bytes are the same. It is delivered twice to show that a
    // repeated problem is logged once.
    wide.format->bitsPerChannel = 24;
    sound_->deliver(wide);
    sound_->deliver(wide);
    qv::SoundSample broken = stereo;
    // Delivered after the format problem, which has already used the single log line that the two
    // kinds of problem share.
    broken.bufferStatus = -1;
    sound_->deliver(broken);
    // Waits until all four buffers are through the audio queue; only the first may have produced a
    // chunk.
    source->audioQueue().sync([] {});
    {
        std::lock_guard guard(chunkLock);
        ASSERT_EQ(chunks.size(), 1u);
        EXPECT_EQ(chunks[0].second, 250000);
        const auto *mixed = reinterpret_cast<const std::int16_t *>(chunks[0].first.constData());
        EXPECT_EQ(mixed[0], 16384);
        EXPECT_EQ(mixed[1], -32767);
    }
    EXPECT_EQ(log_.starting(QStringLiteral("capture: 首个共享声音缓冲")),
              QStringList {QStringLiteral("capture: 首个共享声音缓冲 帧=2 采样率=48000.0 声道=2 位深=16 浮点=false")});
    // One of the once-only problems is logged, never the next.
    EXPECT_EQ(log_.starting(QStringLiteral("capture: 共享声音格式不支持")),
              QStringList {QStringLiteral("capture: 共享声音格式不支持(位深=24 浮点=false),已丢弃")});
    EXPECT_TRUE(log_.starting(QStringLiteral("capture: 共享声音取音频数据失败")).isEmpty());
    EXPECT_EQ(log_.starting(QStringLiteral("capture: 共享声音转换失败")),
              QStringList {QStringLiteral("capture: 共享声音转换失败 1 次(已丢弃)")});

    source->stop();
    // Only the one good buffer counts in the total, and its 2 frames at 48000 Hz last about 0.04
    // ms, shown as 0.00 s.
    EXPECT_TRUE(log_.lines().contains(QStringLiteral("capture: 共享声音 帧=1 时长=0.00s 峰值=32767(收尾)")));
}

// The source may be destroyed on its own capture queue. A destructor that waited for that queue
// would then wait for itself, and the two checks at the end would time out.
TEST_F(SCKScreenSourceTest, TheLastReferenceMayGoOnTheCaptureQueue)
{
    screen_->setContent(desktop());
    auto source = makeSource();
    source->startCapture();
    // The picture handler holds the source while it runs; the sender lets go meanwhile.
    std::weak_ptr<SCKScreenSource> weak = source;
    // The two promises fix the order: the test lets go of its reference only while the handler is
    // running, and the handler returns only after that. A promise can be set once, so exactly one
    // picture may be delivered.
    std::promise<void> entered;
    std::promise<void> released;
    source->setOnPixelBuffer([&](const qv::VideoFrame &) {
        entered.set_value();
        released.get_future().wait();
    });
    screen_->deliver(0, picture());
    entered.get_future().wait();
    source.reset();
    released.set_value();
    EXPECT_TRUE(qv::test::waitUntil([&] { return weak.expired(); }));
    // Needs its own wait: a weak_ptr expires before the destructor has run, so the log line can
    // come a little later. The stream is still set because stop() was not called.
    EXPECT_TRUE(qv::test::waitUntil(
        [&] { return log_.lines().contains(QStringLiteral("capture: SCKScreenSource deinit (stream=still-set)")); }));
}

} // namespace
