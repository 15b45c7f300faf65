/*
 * Drives the sender from join to sent frame with a scripted relay transport, and with fake or real
 * capture and encoders. A test starts the service, lets the transport join, waits for the
 * delegate's start and a capture stream, and then delivers pictures, whose encoded frames collect
 * in the transport. Work passes through other threads and the main thread, so results are awaited
 * or the main thread is drained before they are checked. Tests about intervals use a virtual clock
 * that moves only when advanced. The encoder doubles are referenced by their backends and must
 * outlive the service.
 */
#include "sdk/ScreenShare/H265ScreenShareService.h"

#include "platform/codec/EncoderRegistry.h"
#include "sdk/ScreenShare/SharePreviewView.h"
#include "tests/fixtures/ColorWindows.h"
#include "tests/fixtures/DBusBuses.h"
#include "tests/fixtures/FakeScreenCapturer.h"
#include "tests/fixtures/PowerServices.h"
#include "tests/fixtures/ScopedEnvironment.h"
#include "tests/fixtures/VideoPictures.h"
#include "tests/fixtures/VirtualTime.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"
#include "tests/sdk/MainThreadDrain.h"
#include "tests/sdk/ScreenShare/LogTail.h"
#include "tests/sdk/ScreenShare/ShareSenderFixtures.h"

#include <QScopeGuard>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

using namespace std::chrono_literals;
using Quorvane::ScreenShareConfig;
using Quorvane::ScreenShareRole;
using qv::test::waitUntil;

// The fake display, the share config and the pictures from deliver() all have this size.
constexpr int kWidth = 320;
constexpr int kHeight = 180;

// A relay transport the test drives: joins when told, records what the sender sends.
class ScriptedTransport final : public Quorvane::ScreenShareTransport {
public:
    // Keeps only the success callback; nothing happens until join(). The callback stays stored
    // after a join, which is what lets a test join a second time without another connect().
    void connect(const QString &, ScreenShareRole, const std::optional<QString> &, const std::optional<QString> &,
                 ConnectedCallback onConnected, ErrorCallback) override
    {
        std::lock_guard guard(lock_);
        onConnected_ = std::move(onConnected);
    }
    // The relay confirms the join, on the calling thread.
    void join()
    {
        // The callback is copied under the lock and called outside it, because the service may
        // call back into the transport, and lock_ is not recursive. A connect() must have come
        // first, with no close() since, as the call is made unchecked.
        ConnectedCallback connected;
        {
            std::lock_guard guard(lock_);
            connected = onConnected_;
        }
        connected();
    }
    // Loses the connection without closing the transport, so join() works afterwards. Does nothing
    // when no handler is set, as after close().
    void drop()
    {
        if (const auto lost = onDisconnected())
            lost(Quorvane::QuorvaneError {-1, QStringLiteral("lost"), Quorvane::QuorvaneErrorSource::none});
    }
    void sendFrame(const QByteArray &frame) override
    {
        std::lock_guard guard(lock_);
        frames_.push_back(frame);
    }
    void sendSize(std::int64_t width, std::int64_t height) override
    {
        std::lock_guard guard(lock_);
        // Size and frame count are taken under one lock, so the count is also the index in
        // frames() of the first frame sent after the announcement.
        sizes_.push_back({QSize(int(width), int(height)), frames_.size()});
    }
    std::int64_t sendQueueBytes() const override { return queueBytes; }
    std::int64_t sendQueueDelayMs() const override { return queueDelayMs; }

    // Returns a copy, since the sender may append while the test reads.
    std::vector<QByteArray> frames() const
    {
        std::lock_guard guard(lock_);
        return frames_;
    }
    std::size_t frameCount() const { return frames().size(); }
    // Each size announcement with the number of frames sent before it.
    std::vector<std::pair<QSize, std::size_t>> sizes() const
    {
        std::lock_guard guard(lock_);
        return sizes_;
    }
    bool closed() const { return closed_; }

    // Handlers for incoming frames, sizes and share events are dropped and read back empty,
    // because nothing in this transport would call them.
    BytesCallback onFrame() const override { return {}; }
    void setOnFrame(BytesCallback) override {}
    ResizeCallback onResize() const override { return {}; }
    void setOnResize(ResizeCallback) override {}
    DisconnectedCallback onDisconnected() const override
    {
        std::lock_guard guard(lock_);
        return onDisconnected_;
    }
    void setOnDisconnected(DisconnectedCallback callback) override
    {
        std::lock_guard guard(lock_);
        onDisconnected_ = std::move(callback);
    }
    ShareCallback onShareStarted() const override { return {}; }
    void setOnShareStarted(ShareCallback) override {}
    ShareCallback onShareEnded() const override { return {}; }
    void setOnShareEnded(ShareCallback) override {}
    ShareReplacedCallback onShareReplaced() const override { return {}; }
    void setOnShareReplaced(ShareReplacedCallback) override {}
    // Clears both callbacks, so a later drop() reaches nobody. Tests read the cleared handler as
    // proof that the service let go of the connection.
    void close() override
    {
        std::lock_guard guard(lock_);
        onConnected_ = nullptr;
        onDisconnected_ = nullptr;
        closed_ = true;
    }

    // The test sets these while the sender may be reading them, and neither side takes the lock.
    std::atomic<std::int64_t> queueBytes {0};
    std::atomic<std::int64_t> queueDelayMs {0};

private:
    // Guards the callbacks, frames_ and sizes_; mutable so that the const getters can take it.
    mutable std::mutex lock_;
    ConnectedCallback onConnected_;
    DisconnectedCallback onDisconnected_;
    std::vector<QByteArray> frames_;
    std::vector<std::pair<QSize, std::size_t>> sizes_;
    std::atomic<bool> closed_ {false};
};

// An encoder that fails while told to, and otherwise hands out one fixed small picture.
struct ScriptedEncoder {
    // On from the start, so a test that wants pictures must clear it before the first delivery.
    std::atomic<bool> failing {true};
    std::atomic<bool> lagging {false};
    // Counts the backends created, which shows whether the service opened an encoder at all.
    std::atomic<int> opened {0};
    // Counts the calls to encode(), including refused pictures and held ones, so it says that the
    // encoder was asked and not that a frame was sent.
    std::atomic<int> encodes {0};

    qv::EncoderDescriptor descriptor()
    {
        class Backend final : public qv::VideoEncoderBackend {
        public:
            explicit Backend(ScriptedEncoder &owner)
                : owner_(owner)
            {}
            qv::Result<std::vector<qv::EncodedVideoFrame>> encode(const qv::VideoFrame &) override
            {
                // Counted before the outcome is known: a test that sees the new count may still be
                // ahead of the service handling the result.
                ++owner_.encodes;
                if (owner_.failing) {
                    // As the libavcodec wrapper reports a refused picture.
                    qv::Error refused = qv::codecError(QStringLiteral("VideoEncoder"), qv::CodecError::InvalidInput,
                                                       QStringLiteral("refused"));
                    // The service passes this status on to the delegate, where the failure test
                    // expects it as the error code.
                    refused.status = -22; // AVERROR(EINVAL)
                    return refused;
                }
                qv::EncodedVideoFrame out;
                out.data = {0, 0, 0, 1, 0x02, 0x01, 0xAA};
                // A lagging encoder gives each picture out with the next one.
                if (owner_.lagging && !std::exchange(holding_, true))
                    return std::vector<qv::EncodedVideoFrame> {};
                // With lagging on, the first call returns an empty list and the second returns one
                // picture, so one stays inside from then on. An empty list is a success, not a
                // failure.
                return std::vector<qv::EncodedVideoFrame> {out};
            }
            void requestKeyframe() override {}
            qv::Result<void> setBitrate(int) override { return {}; }

        private:
            ScriptedEncoder &owner_;
            // Belongs to the backend, so a newly opened encoder starts with nothing held. It stays
            // false while lagging is off, because the && skips the exchange.
            bool holding_ = false;
        };
        return qv::EncoderDescriptor {
            QStringLiteral("scripted"),
            qv::VideoCodec::H265,
            {},
            [] { return qv::Result<void>(); },
            [this](const qv::VideoEncoderConfig &) -> qv::Result<std::unique_ptr<qv::VideoEncoderBackend>> {
                ++opened;
                return std::unique_ptr<qv::VideoEncoderBackend>(std::make_unique<Backend>(*this));
            },
        };
    }
};

// A slow encoder: each picture stays in it until the test lets that many through, and it notes
// which pictures it took (by the address of their pixels).
struct GatedEncoder {
    // Guards finishing and taken, which the encoding thread and the test both use.
    std::mutex lock;
    std::condition_variable changed;
    // A total since the start, not an extra allowance: let(2) lets the first and second encode
    // return and holds the third.
    std::size_t finishing = 0; // how many encodes may return
    // Addresses identify pictures only while the test keeps those pictures alive, so that no
    // buffer is reused, and only if they reach the encoder uncopied.
    std::vector<const std::uint8_t *> taken;

    void let(std::size_t count)
    {
        std::lock_guard guard(lock);
        finishing = count;
        changed.notify_all();
    }
    std::vector<const std::uint8_t *> pictures()
    {
        std::lock_guard guard(lock);
        return taken;
    }

    qv::EncoderDescriptor descriptor()
    {
        class Backend final : public qv::VideoEncoderBackend {
        public:
            explicit Backend(GatedEncoder &owner)
                : owner_(owner)
            {}
            qv::Result<std::vector<qv::EncodedVideoFrame>> encode(const qv::VideoFrame &frame) override
            {
                std::unique_lock guard(owner_.lock);
                // Noted before the wait, so a test can tell that a picture is inside the encoder
                // while it is still blocked there.
                owner_.taken.push_back(frame.plane(0).data());
                const std::size_t index = owner_.taken.size();
                // The wait gives up the lock, which let() and pictures() need in the meantime. The
                // n-th encode returns once finishing is at least n.
                owner_.changed.wait(guard, [&] { return owner_.finishing >= index; });
                qv::EncodedVideoFrame out;
                // The last byte is the position in the order of encoding, so the frames differ
                // from each other.
                out.data = {0, 0, 0, 1, 0x02, 0x01, std::uint8_t(index)};
                return std::vector<qv::EncodedVideoFrame> {out};
            }
            void requestKeyframe() override {}
            qv::Result<void> setBitrate(int) override { return {}; }

        private:
            GatedEncoder &owner_;
        };
        return qv::EncoderDescriptor {
            QStringLiteral("gated"),
            qv::VideoCodec::H265,
            {},
            [] { return qv::Result<void>(); },
            [this](const qv::VideoEncoderConfig &) -> qv::Result<std::unique_ptr<qv::VideoEncoderBackend>> {
                return std::unique_ptr<qv::VideoEncoderBackend>(std::make_unique<Backend>(*this));
            },
        };
    }
};

// Holds the fake capture, transport and delegate that each test wires into its service. The
// capture platform calls back into this object, so a service must be gone before the fixture is;
// the tests keep theirs in local variables.
class H265ScreenShareServiceTest : public ::testing::Test {
protected:
    // Before the sleep guard's inhibitor exists: Qt connects to each bus once per process.
    static void SetUpTestSuite() { qv::test::DBusBuses::shared(); }

    H265ScreenShareServiceTest()
    {
        qv::capture::ShareableContent content;
        // The display carries the same id as mainDisplayId, so a lookup of the main display finds
        // it.
        content.displays.push_back({7, QStringLiteral("fake"), QRect(0, 0, kWidth, kHeight)});
        content.mainDisplayId = 7;
        // Window 77 is 200x100, a different shape from the 320x180 box, so a fitted size can be
        // told from the full one.
        content.windows.push_back(
            {77, QStringLiteral("shared"), std::nullopt, 1, QRect(0, 0, 200, 100), true, true, 0});
        screen->setContent(content);
    }

    SCKScreenSource::Platform capturePlatform()
    {
        return SCKScreenSource::Platform {screen, nullptr, [] { return true; },
                                          [this](std::function<void()> task) {
                                              // Normally a task runs at once on the calling
                                              // thread. With holdTasks set it is kept until the
                                              // test runs it, which opens a gap between the start
                                              // of a window lookup and its end.
                                              if (holdTasks) {
                                                  std::lock_guard guard(tasksLock);
                                                  heldTasks.push_back(std::move(task));
                                              } else {
                                                  task();
                                              }
                                          }};
    }

    std::shared_ptr<H265ScreenShareService> makeService(std::vector<qv::EncoderDescriptor> encoders, qv::Clock &clock,
                                                        qv::Scheduler &scheduler)
    {
        auto service = std::make_shared<H265ScreenShareService>(
            H265ScreenShareService::Platform {clock, scheduler, [this] { return capturePlatform(); }, encoders});
        // Set before the service is returned, so the delegate already sees the connect line that
        // start() causes.
        service->setDelegate(delegate);
        return service;
    }

    ScreenShareConfig config(std::int64_t fps = 10)
    {
        ScreenShareConfig config(QStringLiteral("room-1"), ScreenShareRole::sender, transport);
        config.width = kWidth;
        config.height = kHeight;
        config.minFrameRate = fps;
        config.maxFrameRate = fps; // equal bounds: every captured picture is encoded
        config.shareAudio = false;
        return config;
    }

    // Hands a picture to the newest capture stream and waits until the encoder saw it.
    void deliver(int index, const std::function<int()> &encodes)
    {
        // The count is read before the delivery, so an earlier encode cannot satisfy the wait. The
        // counter may also be the number of frames sent, for tests that need the frame to have
        // arrived.
        const int before = encodes();
        // At least one stream must exist, or the index wraps around; callers wait for the start of
        // the share first.
        screen->deliver(screen->streams().size() - 1,
                        qv::test::movingPicture(qv::PixelFormat::BGRA, kWidth, kHeight, index));
        // A failed assertion here ends only this helper, and the calling test goes on with the
        // failure recorded.
        ASSERT_TRUE(waitUntil([&] { return encodes() > before; }));
        // Runs what the service has posted to the main thread so far, such as delegate calls.
        qv::test::drainMainThread();
    }

    std::shared_ptr<qv::test::FakeScreenCapturer> screen = std::make_shared<qv::test::FakeScreenCapturer>();
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
    std::shared_ptr<qv::test::RecordingShareDelegate> delegate = std::make_shared<qv::test::RecordingShareDelegate>();
    std::atomic<bool> holdTasks {false};
    std::mutex tasksLock;
    std::vector<std::function<void()>> heldTasks;
};

// Failures are counted in a row and reported from the fifth on, with at least five seconds between
// two reports.
TEST_F(H265ScreenShareServiceTest, EncodeFailuresReportTheFifthOnceAndNoneAgainWithinFiveSeconds)
{
    qv::test::VirtualTime time;
    ScriptedEncoder encoder;
    auto service = makeService({encoder.descriptor()}, time, time);
    service->start(config());
    transport->join();
    ASSERT_TRUE(waitUntil([&] { return delegate->count("start") == 1 && !screen->streams().empty(); }));
    const auto errors = [&] { return delegate->lines().filter(QStringLiteral("error ")); };
    const auto encodes = [&] { return int(encoder.encodes); };

    // A report is posted after its encode returns: each is awaited, and the next one awaited shows
    // that nothing came in between.
    for (int i = 0; i < 4; ++i)
        deliver(i, encodes);
    deliver(4, encodes);
    // libavcodec's status travels as the error code.
    ASSERT_TRUE(waitUntil([&] { return !errors().isEmpty(); }));
    EXPECT_EQ(errors(), QStringList {QStringLiteral("error -22 屏幕共享编码失败(连续 5 次)")});
    // The sixth failure comes 4.9 s after the report and stays silent; the seventh comes at 5.1 s
    // and is reported. Its text says 7, so the silent one was counted too.
    time.advance(4900ms);
    deliver(5, encodes);
    time.advance(200ms);
    deliver(6, encodes);
    ASSERT_TRUE(waitUntil([&] { return errors().size() >= 2; }));
    EXPECT_EQ(errors(), (QStringList {QStringLiteral("error -22 屏幕共享编码失败(连续 5 次)"),
                                      QStringLiteral("error -22 屏幕共享编码失败(连续 7 次)")}));

    // One success starts the count again.
    encoder.failing = false;
    deliver(7, encodes);
    encoder.failing = true;
    // Six seconds rule out the interval as the cause of the silence: the four failures that follow
    // are simply one short of five.
    time.advance(6s);
    for (int i = 8; i < 12; ++i)
        deliver(i, encodes);
    EXPECT_EQ(errors().size(), 2);
    // The single success is the only picture that reached the relay.
    EXPECT_EQ(transport->frameCount(), 1u);
    service->stop();
}

TEST_F(H265ScreenShareServiceTest, ASlowEncoderTakesTheNewestWaitingPictureAndLeavesTheOlderOnesOut)
{
    qv::test::VirtualTime time;
    GatedEncoder encoder;
    auto service = makeService({encoder.descriptor()}, time, time);
    // Whatever the test finds, the encoder lets go before the service stops.
    const auto release = qScopeGuard([&] {
        // Stopping may wait for an encode in progress, so the gate opens first. The guard also
        // runs when an assertion leaves the test early, and 100 is far more than the five pictures
        // used.
        encoder.let(100);
        service->stop();
    });
    service->start(config());
    transport->join();
    ASSERT_TRUE(waitUntil([&] { return delegate->count("start") == 1 && !screen->streams().empty(); }));
    const std::size_t stream = screen->streams().size() - 1;
    std::vector<qv::VideoFrame> pictures;
    for (int i = 0; i < 5; ++i)
        pictures.push_back(qv::test::movingPicture(qv::PixelFormat::BGRA, kWidth, kHeight, i));
    const auto pixels = [&](int i) { return pictures[std::size_t(i)].plane(0).data(); };

    // Three pictures are captured while the encoder is still on the first one: the capture goes on,
    // and each new picture takes the place of the one waiting.
    screen->deliver(stream, pictures[0]);
    // The first picture must be inside the encoder before the others arrive; if it were still
    // waiting, they would replace it.
    ASSERT_TRUE(waitUntil([&] { return encoder.pictures().size() == 1; }));
    for (int i = 1; i < 4; ++i)
        screen->deliver(stream, pictures[std::size_t(i)]);
    std::atomic<bool> captured {false};
    // Queued behind the three deliveries on the capture's own queue, so it runs only if handling
    // them did not block on the encoder.
    screen->streams()[stream].queue->post([&] { captured = true; });
    ASSERT_TRUE(waitUntil([&] { return bool(captured); })) << "the capture waited for the encoder";
    encoder.let(100);
    ASSERT_TRUE(waitUntil([&] { return transport->frameCount() == 2; }));
    // Picture 0 was being encoded and 3 was the newest one waiting; 1 and 2 were replaced and
    // never encoded.
    EXPECT_EQ(encoder.pictures(), (std::vector {pixels(0), pixels(3)}));

    // Nothing else was waiting: the next picture is the next one encoded.
    screen->deliver(stream, pictures[4]);
    ASSERT_TRUE(waitUntil([&] { return transport->frameCount() == 3; }));
    EXPECT_EQ(encoder.pictures(), (std::vector {pixels(0), pixels(3), pixels(4)}));
    // Five pictures were captured, but only the encoded ones count.
    EXPECT_EQ(service->framesEncoded(), 3);
}

// An encoder that holds a picture back would leave the viewer one picture behind when the screen
// stops changing. The flush encodes once more to push it out, and must not do so when nothing is
// held.
TEST_F(H265ScreenShareServiceTest, TheFlushResubmitsOnlyWhenTheEncoderHoldsAPicture)
{
    for (const bool lagging : {false, true}) {
        SCOPED_TRACE(lagging ? "the encoder holds one picture" : "one picture in, one out");
        // A new transport for each round, so the frame counts start from 0.
        transport = std::make_shared<ScriptedTransport>();
        qv::test::VirtualTime time;
        ScriptedEncoder encoder;
        encoder.failing = false;
        encoder.lagging = lagging;
        auto service = makeService({encoder.descriptor()}, time, time);
        service->start(config());
        transport->join();
        ASSERT_TRUE(waitUntil([&] { return delegate->count("start") >= 1 && !screen->streams().empty(); }));
        deliver(0, [&] { return int(encoder.encodes); });
        EXPECT_EQ(transport->frameCount(), lagging ? 0u : 1u);
        // 0.15 s without a new picture: a held picture is pushed out, nothing else is asked.
        time.advance(100ms);
        // Together the two steps make 160 ms, so the limit is crossed in the second one.
        time.advance(60ms);
        // The held picture can be awaited. In the other case nothing should happen, so the test
        // gives an unwanted encode 100 ms of real time to show up.
        if (lagging)
            EXPECT_TRUE(waitUntil([&] { return transport->frameCount() == 1; }));
        else
            qv::test::waitUntil([] { return false; }, 100ms);
        // The second encode is the resubmission; one frame has gone out either way.
        EXPECT_EQ(encoder.encodes, lagging ? 2 : 1);
        EXPECT_EQ(transport->frameCount(), 1u);
        service->stop();
    }
}

TEST_F(H265ScreenShareServiceTest, AWindowLookupThatEndsAfterStopBuildsNothing)
{
    for (const bool stopFirst : {false, true}) {
        SCOPED_TRACE(stopFirst ? "stopped during the lookup" : "not stopped");
        delegate = std::make_shared<qv::test::RecordingShareDelegate>();
        ScriptedEncoder encoder;
        encoder.failing = false;
        auto service = makeService({encoder.descriptor()}, qv::SystemClock::shared(), qv::QtScheduler::shared());
        // Must be set before the start, or the lookup would run to its end inside join().
        holdTasks = true;
        auto share = config();
        share.shareWindowId = 77;
        service->start(share);
        transport->join();
        std::vector<std::function<void()>> lookups;
        {
            std::lock_guard guard(tasksLock);
            // The tasks are moved out under the lock and run later without it.
            lookups.swap(heldTasks);
        }
        ASSERT_EQ(lookups.size(), 1u);
        // The service stops while its lookup is still open, so the answer below arrives for a
        // share that has ended.
        if (stopFirst)
            service->stop();
        holdTasks = false;
        lookups.front()();
        // The second drain runs what tasks of the first one may have posted to the main thread.
        qv::test::drainMainThread();
        qv::test::drainMainThread();
        EXPECT_EQ(encoder.opened, stopFirst ? 0 : 1);
        EXPECT_EQ(delegate->count("start"), stopFirst ? 0 : 1);
        // The window's own size fitted into the box.
        EXPECT_EQ(service->currentEncodedSize(), stopFirst ? QSizeF(0, 0) : QSizeF(320, 160));
        service->stop();
    }
}

// Uses the registered encoders and real time, since the frames are decoded at the end.
TEST_F(H265ScreenShareServiceTest, ADroppedConnectionReleasesEverythingAndTheRejoinStartsAFreshStream)
{
    qv::test::ScreenSaverFixture screenSaver;
    qv::test::Login1Fixture login1;
    const auto registry = qv::encoderRegistry();
    auto service =
        makeService({registry.begin(), registry.end()}, qv::SystemClock::shared(), qv::QtScheduler::shared());
    service->start(config());
    // Waiting for the sent frame instead of the encode keeps pictures and frames in step, one for
    // one, which the exact counts below rely on.
    const auto sent = [&] { return int(transport->frameCount()); };

    transport->join();
    ASSERT_TRUE(waitUntil([&] { return delegate->count("start") == 1; }));
    EXPECT_TRUE(waitUntil([&] { return screenSaver.held() == 1; }));
    for (int i = 0; i < 5; ++i)
        deliver(i, sent);
    ASSERT_EQ(service->framesSent(), 5);
    // Copied, because the list of streams grows on the rejoin; the copy still shows whether the
    // first stream was stopped.
    const auto firstStream = screen->streams().back();

    transport->drop();
    ASSERT_TRUE(waitUntil([&] { return delegate->count("disconnect") == 1; }));
    EXPECT_FALSE(service->running());
    EXPECT_EQ(service->framesSent(), 0);
    EXPECT_EQ(service->framesEncoded(), 0);
    EXPECT_TRUE(*firstStream.stopped);
    EXPECT_TRUE(waitUntil([&] { return screenSaver.held() == 0; }));
    EXPECT_TRUE(login1.awaitOpenDescriptors(0));
    // A lost connection gives up encoder, capture and sleep holds but leaves the transport open,
    // as a rejoin needs it. Only stop() closes it, further down.
    EXPECT_FALSE(transport->closed());

    // The same transport joins again: a new encoder and capture, the counters from 0.
    transport->join();
    ASSERT_TRUE(waitUntil([&] { return delegate->count("start") == 2; }));
    ASSERT_EQ(screen->streams().size(), 2u);
    EXPECT_TRUE(waitUntil([&] { return screenSaver.held() == 1; }));
    for (int i = 0; i < 3; ++i)
        deliver(100 + i, sent);
    EXPECT_EQ(service->framesSent(), 3);
    const auto frames = transport->frames();
    // The transport keeps its frames over the drop: five from the first stream and three from the
    // second, which starts at index 5.
    ASSERT_EQ(frames.size(), 8u);
    for (const std::size_t first : {0u, 5u}) {
        const auto units = qv::test::unitsOf(frames[first]);
        ASSERT_GE(units.types.size(), 4u);
        // In H.265 these unit types are the video, sequence and picture parameter sets. They must
        // come before the key picture for a decoder to start there.
        EXPECT_EQ(std::vector<int>(units.types.begin(), units.types.begin() + 3), (std::vector<int> {32, 33, 34}));
        EXPECT_TRUE(qv::test::isKeyPicture(frames[first]));
        EXPECT_TRUE(units.allFourByteStartCodes);
    }
    // Both streams decode on their own.
    const QByteArray rejoined = frames[5] + frames[6] + frames[7];
    // The frames of the second stream are decoded without those of the first, so a missing
    // parameter set or a reference to an old picture would cost pictures here.
    EXPECT_EQ(qv::test::probe(rejoined, QStringLiteral("frame=pict_type")).size(), 3);

    service->stop();
    EXPECT_TRUE(transport->closed());
    EXPECT_TRUE(waitUntil([&] { return delegate->count("stop") == 1 && screenSaver.held() == 0; }));
    // No delegate call came from a thread other than the main one.
    EXPECT_EQ(delegate->offMain(), 0);
}

TEST_F(H265ScreenShareServiceTest, AServiceDroppedWhileSharingClosesItsRelayConnection)
{
    const auto registry = qv::encoderRegistry();
    auto service =
        makeService({registry.begin(), registry.end()}, qv::SystemClock::shared(), qv::QtScheduler::shared());
    service->start(config());
    transport->join();
    ASSERT_TRUE(waitUntil([&] { return delegate->count("start") == 1; }));
    // The last reference goes away without a stop(), so destruction has to close the connection
    // and clear the handler; a later drop must not call into a service that is gone.
    service.reset();
    EXPECT_TRUE(transport->closed());
    EXPECT_FALSE(transport->onDisconnected());
}

TEST_F(H265ScreenShareServiceTest, TheBacklogOfEachMessageReachesTheGovernorUnlessTheQueueIsEmpty)
{
    qv::test::VirtualTime time;
    ScriptedEncoder encoder;
    encoder.failing = false;
    auto service = makeService({encoder.descriptor()}, time, time);
    qv::test::LogTail log(QStringLiteral("adpfps: 传输积压"));
    service->start(config(0)); // bounds 5 and 25: the governor samples and gates
    transport->join();
    ASSERT_TRUE(waitUntil([&] { return delegate->count("start") == 1 && !screen->streams().empty(); }));
    const auto sent = [&] { return int(transport->frameCount()); };

    // 2000000 / 1024 is 1953.1, which the log shows as 1953KB.
    transport->queueBytes = 2'000'000;
    deliver(0, sent);
    // Messages that find the queue empty leave the last values: samples 1.6 s apart both see the
    // backlog.
    transport->queueBytes = 0;
    // 40 ms is one picture interval at the upper bound of 25, so the next picture is not held back
    // by the frame rate gate.
    time.advance(40ms);
    deliver(1, sent);
    time.advance(1600ms);
    deliver(2, sent);
    // The same line appears twice although the queue was empty by the second sample: an empty
    // queue does not overwrite the last backlog with 0.
    EXPECT_EQ(log.lines(), QStringList(2, QStringLiteral("adpfps: 传输积压 1953KB → 压制帧率至下限 5")));
    service->stop();
}

TEST_F(H265ScreenShareServiceTest, WithoutAnXDisplayTheShareReportsItAndStillStarts)
{
    ScriptedEncoder encoder;
    encoder.failing = false;
    // Built by hand because makeService() plugs in the fake capture, while this test needs the
    // live platform to fail on its own.
    auto service = std::make_shared<H265ScreenShareService>(
        H265ScreenShareService::Platform {qv::SystemClock::shared(),
                                          qv::QtScheduler::shared(),
                                          [] {
                                              auto platform = SCKScreenSource::Platform::live();
                                              platform.sound = nullptr;
                                              return platform;
                                          },
                                          {encoder.descriptor()}});
    service->setDelegate(delegate);
    {
        // DISPLAY is missing only inside this block, so the capture has to look for it by the time
        // join() returns.
        qv::test::ScopedEnvironment noDisplay("DISPLAY", std::nullopt);
        service->start(config());
        transport->join();
    }
    ASSERT_TRUE(waitUntil([&] { return delegate->count("start") == 1; }));
    // The order matters as well: the error comes before the start, and neither it nor the missing
    // capture keeps the encoder from being opened.
    EXPECT_EQ(delegate->lines(),
              (QStringList {QStringLiteral("connect room-1"), QStringLiteral("error -1 屏幕共享需要 X11 图形会话"),
                            QStringLiteral("start")}));
    EXPECT_EQ(encoder.opened, 1);
    service->stop();
}

TEST_F(H265ScreenShareServiceTest, ThePreviewShowsAtMostOnePicturePer150Ms)
{
    qv::test::VirtualTime time;
    ScriptedEncoder encoder;
    encoder.failing = false;
    auto service = makeService({encoder.descriptor()}, time, time);
    // Declared after the service and therefore destroyed before it, so the view is detached below
    // before either goes away.
    SharePreviewView preview;
    service->setLocalPreview(&preview);
    EXPECT_EQ(service->previewView(), &preview);
    service->start(config());
    transport->join();
    ASSERT_TRUE(waitUntil([&] { return delegate->count("start") == 1 && !screen->streams().empty(); }));
    const auto encodes = [&] { return int(encoder.encodes); };

    deliver(0, encodes);
    ASSERT_TRUE(waitUntil([&] { return !preview.contents().isNull(); }));
    const QImage first = preview.contents();
    EXPECT_EQ(first.size(), QSize(kWidth, kHeight));
    time.advance(100ms);
    deliver(1, encodes);
    // An update posted for the second picture would have run by now, so an unchanged view means
    // that it was skipped and is not merely late.
    qv::test::drainMainThread();
    EXPECT_EQ(preview.contents(), first);
    // Now 200 ms have passed since the picture on view, which is past the limit. The skipped
    // picture did not restart the interval.
    time.advance(100ms);
    deliver(2, encodes);
    ASSERT_TRUE(waitUntil([&] { return preview.contents() != first; }));
    service->setLocalPreview(nullptr);
    EXPECT_EQ(service->previewView(), nullptr);
    service->stop();
}

// Runs against a real X server with a real window, so the waits allow ten seconds for the tools
// and the capture to follow.
TEST_F(H265ScreenShareServiceTest, AResizedWindowGetsANewEncoderAndAMovedOneOnlyARestartedStream)
{
    qv::test::XDisplay display(QSize(1280, 720));
    ASSERT_TRUE(display.running());
    qv::test::ColorWindows windows(display, {{QStringLiteral("Shared"), Qt::darkCyan, QRect(100, 100, 400, 300)}});
    ASSERT_TRUE(windows.ready()) << windows.output().toStdString();
    const std::uint32_t id = windows.id(QStringLiteral("Shared"));
    auto service = qv::test::liveShareServiceOn(display.name());
    service->setDelegate(delegate);
    qv::test::LogTail log(QStringLiteral("sender: 窗口"));
    auto share = config();
    // A box larger than the window, so the encoded size follows the window's shape and changes
    // when that shape does.
    share.width = 1536;
    share.height = 864;
    share.shareWindowId = id;
    service->start(share);
    transport->join();
    ASSERT_TRUE(waitUntil([&] { return transport->frameCount() >= 5; }, 10s));
    // Kept for both comparisons: a move must leave this size alone and a resize must change it.
    const QSizeF before = service->currentEncodedSize();
    ASSERT_GT(before.width(), 0);

    // A move alone: one log line and a restarted stream, no new encoder.
    const QString window = QString::number(id);
    ASSERT_TRUE(display.run(QStringLiteral("xdotool"),
                            {QStringLiteral("windowmove"), window, QStringLiteral("300"), QStringLiteral("200")}));
    ASSERT_TRUE(waitUntil(
        [&] { return log.lines().contains(QStringLiteral("sender: 窗口位置变化,仅重启采集流跟随裁剪区域")); }, 10s));
    EXPECT_TRUE(transport->sizes().empty());
    EXPECT_EQ(service->currentEncodedSize(), before);

    // Odd sides on purpose. Fitting 601 to 1536 scales by about 2.556 and puts the height near
    // 641.5, so even sides are not given by the input.
    ASSERT_TRUE(display.run(QStringLiteral("xdotool"),
                            {QStringLiteral("windowsize"), window, QStringLiteral("601"), QStringLiteral("251")}));
    ASSERT_TRUE(waitUntil([&] { return !transport->sizes().empty(); }, 10s));
    // The second value is the index of the first frame sent after the announcement, where the new
    // stream has to begin.
    const auto [announced, sentBefore] = transport->sizes().front();
    EXPECT_NE(QSizeF(announced), before);
    EXPECT_EQ(announced.width() % 2, 0);
    EXPECT_EQ(announced.height() % 2, 0);
    EXPECT_EQ(QSizeF(announced), service->currentEncodedSize());
    // Five more frames make sure that the decoding below has something to work on.
    ASSERT_TRUE(waitUntil([&] { return transport->frameCount() >= sentBefore + 5; }, 10s));
    ASSERT_TRUE(waitUntil([&] {
        return delegate->count(QStringLiteral("resize %1x%2").arg(announced.width()).arg(announced.height()));
    }));
    EXPECT_TRUE(log.lines().contains(
        QStringLiteral("sender: 窗口尺寸变化,编码器重配为 %1x%2").arg(announced.width()).arg(announced.height())));

    // After the announcement: a key picture with new parameter sets, and only the new size.
    const auto frames = transport->frames();
    const auto units = qv::test::unitsOf(frames[sentBefore]);
    ASSERT_GE(units.types.size(), 4u);
    EXPECT_EQ(std::vector<int>(units.types.begin(), units.types.begin() + 3), (std::vector<int> {32, 33, 34}));
    EXPECT_TRUE(qv::test::isKeyPicture(frames[sentBefore]));
    QByteArray after;
    for (std::size_t i = sentBefore; i < frames.size(); ++i)
        after += frames[i];
    // A single size in the list means that no picture of the old size was sent after the
    // announcement.
    EXPECT_EQ(qv::test::probe(after, QStringLiteral("stream=width,height")),
              QStringList {QStringLiteral("%1,%2").arg(announced.width()).arg(announced.height())});
    // One decoded picture for each frame sent, so none after the change depends on an earlier one.
    EXPECT_EQ(qv::test::probe(after, QStringLiteral("frame=width")).size(), qsizetype(frames.size() - sentBefore));
    service->stop();
}

} // namespace
