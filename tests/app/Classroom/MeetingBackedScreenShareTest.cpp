/*
 * Runs the classroom engine's screen share against an in-process LiveKit hub with synthetic
 * screens and hand-fed sound, so that starts, failures, races and endings can be brought about on
 * purpose. The first fixture makes engines and plain LiveKit peers in one hub room; the second
 * adds a viewing engine with a receiving service on top. Results are compared as text lines that a
 * sink, a delegate or the log collected, mostly as whole sequences. Local calls such as a stop
 * must report before they return, while anything that passes through the hub is waited for.
 * Engines with the same identity follow one another, so a test waits until the hub has let the
 * last one go.
 */
#include "app/Classroom/MeetingBackedQuorvaneEngine.h"
#include "livekit/LocalAudioTrack.h"
#include "livekit/LocalParticipant.h"
#include "livekit/LocalVideoTrack.h"
#include "livekit/RemoteAudioTrack.h"
#include "livekit/RemoteParticipant.h"
#include "livekit/RemoteVideoTrack.h"
#include "livekit/TrackPublication.h"
#include "livekit/VideoView.h"
#include "livekit/hub/Hub.h"
#include "livekit/synthetic/SyntheticCaptureDevices.h"
#include "sdk/ScreenShare/LiveKitScreenShareService.h"
#include "sdk/ScreenShare/ScreenFrameView.h"
#include "tests/fixtures/StandardErrorTail.h"
#include "tests/fixtures/VirtualTime.h"
#include "tests/fixtures/Wait.h"
#include "tests/sdk/ClassroomEventText.h"
#include "tests/sdk/MainThreadDrain.h"
#include "tests/sdk/QtPrinters.h"
#include "tests/sdk/ScreenShare/HandFedSound.h"
#include "tests/sdk/ShareSinkLog.h"

#include <QDir>
#include <QWidget>
#include <gtest/gtest.h>

#include <condition_variable>

namespace {

using Engine = MeetingBackedQuorvaneEngine;
using livekit::ScreenCaptureSource;
using livekit::TrackSource;
using qv::test::awaitCompletion;
using qv::test::drainMainThread;
using qv::test::lines;
using qv::test::RecordingDelegate;
using qv::test::ShareSinkLog;
using qv::test::waitUntil;
using namespace Quorvane;

// Upper bound for one wait in real time, also in the test that gives the engine virtual time.
constexpr auto kWait = std::chrono::seconds(10);

// The synthetic screens, counting the captures that run, with a gate that can hold a capture's
// start (which runs on the room's thread while a publication is under way).
class CountingScreens final : public livekit::CaptureDevices {
public:
    // The scheduler goes to the synthetic devices alone; the wrapper adds the counting and the
    // gate.
    explicit CountingScreens(qv::Scheduler &scheduler)
        : inner(std::make_shared<livekit::SyntheticCaptureDevices>(scheduler))
    {}

    // Public, so a test can change the list of displays and windows even while a share runs.
    std::shared_ptr<livekit::SyntheticCaptureDevices> inner;

    // Captures that started successfully and have not been stopped since.
    int running() const { return running_; }
    // True while a capture's start stands at the closed gate, which tells a test that the
    // publication is really under way.
    bool startWaiting() const { return waiting_; }
    // Has to be called before the share starts; a capture already past the gate is not affected.
    void hold()
    {
        std::lock_guard guard(lock_);
        held_ = true;
    }
    // Opens the gate and wakes a waiting start. The notification comes after the lock is given up,
    // so the woken thread need not wait for it. Calling this with nothing held does no harm, and
    // TearDown relies on that.
    void release()
    {
        {
            std::lock_guard guard(lock_);
            held_ = false;
        }
        changed_.notify_all();
    }

    std::vector<livekit::CameraDevice> cameras() override { return {}; }
    qv::Result<std::unique_ptr<livekit::VideoSource>> openCamera(const livekit::CameraDevice &device,
                                                                 const livekit::CameraCaptureOptions &options) override
    {
        return inner->openCamera(device, options);
    }
    qv::Result<std::vector<ScreenCaptureSource>> screenSources(ScreenCaptureSource::Kind kind,
                                                               bool includeCurrentApplication) override
    {
        return inner->screenSources(kind, includeCurrentApplication);
    }
    qv::Result<std::unique_ptr<livekit::VideoSource>>
    openScreen(const ScreenCaptureSource &source, const livekit::ScreenShareCaptureOptions &options) override
    {
        // An error, such as for a window that is not listed, is passed on as it is and never
        // counted; the failure test needs the engine to see it unchanged.
        auto opened = inner->openScreen(source, options);
        if (!opened)
            return opened;
        return std::unique_ptr<livekit::VideoSource>(std::make_unique<Counted>(*this, std::move(opened).value()));
    }

private:
    // Wraps one source and reports its start and stop to the owner. It refers to the owner
    // directly, so the CountingScreens must outlive the sources it opened.
    class Counted final : public livekit::VideoSource {
    public:
        Counted(CountingScreens &owner, std::unique_ptr<livekit::VideoSource> inner)
            : owner_(owner)
            , inner_(std::move(inner))
        {}
        qv::Result<void> start(FrameSink sink) override
        {
            {
                // The lock covers the gate alone and is free again before the real start. The flag
                // is raised only if the gate is closed, so a start that passes straight through
                // does not look like a waiting one.
                std::unique_lock guard(owner_.lock_);
                owner_.waiting_ = owner_.held_;
                // Gives up after 20 seconds and goes on, so a test that failed before its release
                // cannot block the room's thread for good. The wait lets go of the lock, which is
                // what allows release() to take it.
                owner_.changed_.wait_for(guard, std::chrono::seconds(20), [&] { return !owner_.held_; });
                owner_.waiting_ = false;
            }
            auto started = inner_->start(std::move(sink));
            // Counted only after success, so a capture that failed to start does not leave the
            // count above zero.
            if (started)
                ++owner_.running_;
            started_ = started.ok();
            return started;
        }
        void stop() override
        {
            inner_->stop();
            // The exchange makes the count fall once per successful start: a second stop, or a
            // stop after a failed start, changes nothing.
            if (std::exchange(started_, false))
                --owner_.running_;
        }

    private:
        CountingScreens &owner_;
        std::unique_ptr<livekit::VideoSource> inner_;
        bool started_ = false;
    };

    // Guards `held_` together with the condition variable. The two values that tests poll without
    // the lock are atomic instead.
    std::mutex lock_;
    std::condition_variable changed_;
    bool held_ = false;
    std::atomic<bool> waiting_ {false};
    std::atomic<int> running_ {0};
};

// Counts the frames of a track and keeps the newest size.
class FrameCounter final : public livekit::VideoRenderer {
public:
    // Count and size change under one lock, so a test that has seen frames() above zero gets the
    // size of a real frame from size().
    void renderFrame(const qv::VideoFrame &frame) override
    {
        std::lock_guard guard(lock_);
        ++frames_;
        size_ = QSize(frame.width(), frame.height());
    }
    int frames() const
    {
        std::lock_guard guard(lock_);
        return frames_;
    }
    QSize size() const
    {
        std::lock_guard guard(lock_);
        return size_;
    }

private:
    mutable std::mutex lock_;
    int frames_ = 0;
    QSize size_;
};

// A display share without sound at the usual limits; a test changes just the fields it is about,
// such as the window id.
Quorvane::ScreenShareConfig shareConfig(std::int64_t width = 1920, std::int64_t height = 1080, std::int64_t fps = 25)
{
    Quorvane::ScreenShareConfig config(QStringLiteral("class-1"), ScreenShareRole::sender, nullptr);
    config.width = width;
    config.height = height;
    config.maxFrameRate = fps;
    config.shareAudio = false;
    return config;
}

// A flat colour, as the tests with handed-over frames look at the size of the picture and not at
// its content.
qv::VideoFrame picture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    return qv::VideoFrame::fromImage(image);
}

class MeetingBackedScreenShareTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Counts over all tests of the process, so each gets a hub with a name of its own.
        static int next = 0;
        hub_ = livekit::Hub::create(QStringLiteral("classroom-share-%1").arg(++next)).value();
        screens_ = std::make_shared<CountingScreens>(qv::QtScheduler::shared());
        livekit::setCaptureDevices(screens_);
    }
    void TearDown() override
    {
        // The gate is opened first: a test that failed while holding it would leave a capture
        // start waiting during the cleanup. Then the peers go, the main thread is drained of what
        // they caused, and the devices are removed last.
        screens_->release();
        peers_.clear();
        drainMainThread();
        livekit::setCaptureDevices(nullptr);
    }

    // Without permissions given, the token carries the default ones; the failure test passes a set
    // that lacks the screen.
    QString token(const QString &identity, livekit::ParticipantPermissions permissions = {})
    {
        return hub_->issueToken({identity, {}, {}, {}, permissions}).value();
    }
    // Makes an engine that has not joined yet. The caller owns it and must drop it before the
    // fixture's delegate goes. A test can pass its own scheduler to drive the engine's timers,
    // while the clock stays the system's. The engines share one delegate and one `sound_`.
    std::unique_ptr<Engine> engine(const QString &identity, qv::Scheduler &scheduler = qv::QtScheduler::shared(),
                                   livekit::ParticipantPermissions permissions = {})
    {
        auto made = std::make_unique<Engine>(QuorvaneLiveKitInfo {hub_->url(), "room", token(identity, permissions)},
                                             qv::SystemClock::shared(), scheduler, sound_);
        made->setDelegate(&delegate_);
        return made;
    }
    bool join(Engine &engine, std::uint64_t uid)
    {
        // The delegate is shared by the engines of a test, so only events after this point count.
        // Without it, the second engine in a loop over cases would pass on the first one's
        // "joinSuccess".
        const std::size_t before = delegate_.events.size();
        engine.joinRoom(JoinOptions(QStringLiteral("class-1"), uid));
        return waitUntil(
            [&] { return lines(delegate_, {"connection"}, before).contains("connection connected joinSuccess"); },
            kWait);
    }
    // Joins a plain LiveKit participant and waits for it; nullptr if that fails. The room is kept
    // in `peers_`, so it stays connected until TearDown even if the test drops its pointer.
    std::shared_ptr<livekit::Room> peer(const QString &identity,
                                        std::shared_ptr<livekit::ByteStreamHandler> streams = nullptr)
    {
        auto room = livekit::Room::create();
        // Registered before connecting, so a stream that the host opens as soon as it sees this
        // participant finds its handler.
        if (streams)
            room->registerByteStreamHandler(ScreenAudioRelay::kTopic, streams);
        const auto done = awaitCompletion<qv::Result<void>>(
            [&](auto d) { room->connect(hub_->url(), token(identity), std::nullopt, d); }, kWait);
        if (!done || !done->ok())
            return nullptr;
        peers_.push_back(room);
        return room;
    }
    bool inRoom(const QString &identity) const
    {
        // Asks the hub and not an engine, as an identity can be used again once the hub has let it
        // go.
        const auto identities = hub_->participantIdentities();
        return std::ranges::find(identities, identity) != identities.end();
    }
    // The peer's view of `identity`'s screen publication, when it has one.
    static std::shared_ptr<livekit::RemoteTrackPublication> screenOf(const livekit::Room &room, const QString &identity)
    {
        // The publication is answered as soon as it is announced; its track may still be null, as
        // it arrives with the subscription. Without a screen the answer is nullptr, so the tests
        // also wait on this to see a share gone.
        for (const auto &participant : room.remoteParticipants())
            if (participant->identity() == identity)
                for (const auto &publication : participant->remoteTrackPublications())
                    if (publication->source() == TrackSource::ScreenShareVideo)
                        return publication;
        return nullptr;
    }
    // Publishes a screen track of frames the test hands over; answers the track and its sid.
    std::pair<std::shared_ptr<livekit::LocalVideoTrack>, QString> shareFrom(livekit::Room &room)
    {
        // On failure both parts are empty, so callers check that the sid is not empty. The sid is
        // what the share events and log lines name.
        auto track = livekit::LocalVideoTrack::createBufferTrack(QStringLiteral("screen"),
                                                                 TrackSource::ScreenShareVideo, {640, 360}, 15);
        const auto published = awaitCompletion<qv::Result<std::shared_ptr<livekit::LocalTrackPublication>>>(
            [&](auto d) { room.localParticipant()->publishVideoTrack(track, std::nullopt, d); }, kWait);
        if (!published || !published->ok())
            return {};
        return {track, published->value()->sid()};
    }
    static void feed(const std::shared_ptr<livekit::LocalVideoTrack> &track, int width, int height, int count = 3)
    {
        // The cast holds for tracks from shareFrom, whose capturer is a buffer. Nothing is
        // captured on its own: a share has no picture until a test feeds it.
        const auto buffer = std::static_pointer_cast<livekit::BufferCapturer>(track->capturer());
        for (int i = 0; i < count; ++i)
            buffer->capture(picture(width, height));
    }
    // A participants update of `engine`: the peer changes its metadata and the engine sees it.
    static bool touch(livekit::Room &peer, Engine &engine, const QString &value)
    {
        // The value must differ from the peer's current metadata, or the wait ends at once and
        // proves nothing. The drain at the end lets the engine's main-thread handling of the
        // update finish, so a test can then claim that no event came of it.
        peer.localParticipant()->setMetadata(value);
        return waitUntil(
                   [&] {
                       for (const auto &participant : engine.meeting().room()->remoteParticipants())
                           if (participant->identity() == peer.localParticipant()->identity())
                               return participant->metadata() == value;
                       return false;
                   },
                   kWait) &&
               drainMainThread();
    }

    std::shared_ptr<livekit::Hub> hub_;
    std::shared_ptr<CountingScreens> screens_;
    std::vector<std::shared_ptr<livekit::Room>> peers_;
    RecordingDelegate delegate_;
    // Stands in for the capture of programs' sound and lists each opening in order; the relay test
    // reads both the target and the number of openings from it.
    std::shared_ptr<qv::test::HandFedSound> sound_ = std::make_shared<qv::test::HandFedSound>();
};

// Goes through one share per case from the request to the frames another participant receives: the
// events, the capture options, the publish options and finally the size of a delivered frame.
TEST_F(MeetingBackedScreenShareTest, ADisplayOrWindowIsPublishedAsScreenAtTheFittedSizeAndRate)
{
    struct Case {
        const char *what;
        QRect frame; // of the display, or of window 7
        bool window;
        std::int64_t maxFrameRate;
        livekit::VideoDimensions size;
        int fps;
    };
    // The picture keeps its shape, fills the 1920x1080 limit and has even sides. For 1366x768 the
    // width decides: 1920 / 1366 is about 1.4056, which makes the height about 1079.5, and 1078 is
    // the even number below. 500x500 grows by 2.16 to 1080x1080. A rate of 0 becomes 1.
    const Case cases[] = {
        {"4K display", QRect(0, 0, 3840, 2160), false, 25, {1920, 1080}, 25},
        {"1366x768 display", QRect(0, 0, 1366, 768), false, 15, {1920, 1078}, 15},
        {"500x500 window", QRect(40, 30, 500, 500), true, 10, {1080, 1080}, 10},
        {"no rate", QRect(0, 0, 1920, 1080), false, 0, {1920, 1080}, 1},
    };
    const auto watcher = peer(QStringLiteral("watcher"));
    ASSERT_TRUE(watcher);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Display and window get the same frame in each case, so it is the window id in the
        // request that decides which one is captured.
        screens_->inner->setDisplays({{ScreenCaptureSource::Kind::Display, 5, QStringLiteral("main"), c.frame}});
        screens_->inner->setWindows({{{ScreenCaptureSource::Kind::Window, 7, QStringLiteral("slides"), c.frame}}});
        const auto host = engine(QStringLiteral("77"));
        ASSERT_TRUE(join(*host, 77));
        ShareSinkLog sink;
        auto config = shareConfig(1920, 1080, c.maxFrameRate);
        if (c.window)
            config.shareWindowId = 7;
        config.excludeWindowIds = {11, 12};
        host->startScreenShare(config, sink.sink());
        // With a failed start no second line would come; the wait would then end in a failure
        // instead of going on without a track.
        ASSERT_TRUE(waitUntil([&] { return sink.lines.size() >= 2; }, kWait));
        EXPECT_EQ(sink.lines, (QStringList {"connected", "started"}));
        EXPECT_TRUE(sink.allOnMainThread);

        const auto &track = host->screenShare().localTrack();
        ASSERT_TRUE(track);
        EXPECT_EQ(track->name(), "screen");
        EXPECT_FALSE(track->reportsStatistics());
        const auto capturer = std::static_pointer_cast<livekit::ScreenCapturer>(track->capturer());
        EXPECT_EQ(capturer->source().kind,
                  c.window ? ScreenCaptureSource::Kind::Window : ScreenCaptureSource::Kind::Display);
        EXPECT_EQ(capturer->options().dimensions, c.size);
        EXPECT_EQ(capturer->options().fps, c.fps);
        EXPECT_TRUE(capturer->options().showCursor);
        EXPECT_FALSE(capturer->options().appAudio);
        // The engine's own windows stay visible in the share, apart from those listed in
        // excludeWindowIds.
        EXPECT_TRUE(capturer->options().includeCurrentApplication);
        EXPECT_EQ(capturer->options().excludedWindowIds, (std::vector<std::uint32_t> {11, 12}));

        const auto publications = host->meeting().room()->localParticipant()->localTrackPublications();
        const auto screen =
            std::ranges::find(publications, TrackSource::ScreenShareVideo, &livekit::TrackPublication::source);
        ASSERT_NE(screen, publications.end());
        const auto options = (*screen)->videoPublishOptions().value();
        EXPECT_EQ(options.name, "screen");
        // The rate and the 3000000 bits a second belong in the screen share's encoding; the
        // general one, meant for cameras, has to stay unset.
        EXPECT_EQ(options.encoding, std::nullopt);
        EXPECT_EQ(options.screenShareEncoding, (livekit::VideoEncoding {3000000, c.fps}));
        EXPECT_FALSE(options.simulcast);
        EXPECT_TRUE(options.screenShareSimulcastLayers.empty());
        EXPECT_EQ(options.preferredCodec, livekit::VideoCodec::H264);
        EXPECT_EQ(options.backupCodec, std::nullopt);
        EXPECT_EQ(options.degradationPreference, livekit::DegradationPreference::MaintainResolution);

        // What the others receive is the screen at that size.
        ASSERT_TRUE(waitUntil([&] { return screenOf(*watcher, "77") != nullptr; }, kWait));
        const auto remote = screenOf(*watcher, "77");
        EXPECT_EQ(remote->name(), "screen");
        // The remote track is null until the subscription has gone through, so the test asks for
        // it and waits before adding a renderer.
        remote->setSubscribed(true);
        ASSERT_TRUE(waitUntil([&] { return remote->track() != nullptr; }, kWait));
        const auto counter = std::make_shared<FrameCounter>();
        std::static_pointer_cast<livekit::VideoTrack>(remote->track())->addRenderer(counter);
        ASSERT_TRUE(waitUntil([&] { return counter->frames() > 0; }, kWait));
        EXPECT_EQ(counter->size(), QSize(c.size.width, c.size.height));

        host->stopScreenShare();
        // The event and the cleared track are checked at once, without a wait. The withdrawal at
        // the hub and the end of the capture take their own time and are waited for below.
        EXPECT_EQ(sink.from(2), QStringList {"stopped"});
        EXPECT_FALSE(host->screenShare().localTrack());
        EXPECT_TRUE(waitUntil([&] { return !screenOf(*watcher, "77") && screens_->running() == 0; }, kWait));
        host->destroy();
        // The next case joins as "77" again and must not meet the old participant.
        ASSERT_TRUE(waitUntil([&] { return !inRoom("77"); }, kWait));
    }
}

// Two starts fail before there is a capture, the third when the hub refuses the publication. In
// each case exactly one error line has to come, with no "connected", "started" or "stopped" beside
// it.
TEST_F(MeetingBackedScreenShareTest, AFailedStartReportsItsReasonAndLeavesNothingCapturing)
{
    livekit::ParticipantPermissions noScreen;
    // Leaves out the screen, so the capture can be opened but its publication is refused.
    noScreen.canPublishSources = {TrackSource::Camera, TrackSource::Microphone};
    struct Case {
        const char *what;
        livekit::ParticipantPermissions permissions;
        std::function<void(Quorvane::ScreenShareConfig &)> ask;
        QString reason; // a prefix
    };
    const Case cases[] = {
        {"closed window",
         {},
         [](auto &config) { config.shareWindowId = 999; },
         "屏幕共享启动失败:共享窗口不存在或已关闭"},
        {"unknown display", {}, [](auto &config) { config.shareDisplayId = 42; }, "屏幕共享启动失败:共享显示器不存在"},
        {"no permission", noScreen, [](auto &) {}, "屏幕共享启动失败:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // New for each case, so the count of one below is this case's own failure.
        qv::test::StandardErrorTail systemLog;
        const auto host = engine(QStringLiteral("77"), qv::QtScheduler::shared(), c.permissions);
        ASSERT_TRUE(join(*host, 77));
        ShareSinkLog sink;
        auto config = shareConfig();
        c.ask(config);
        host->startScreenShare(config, sink.sink());
        ASSERT_TRUE(waitUntil([&] { return !sink.lines.isEmpty(); }, kWait));
        // The wait ends at the first line; the drain gives a wrong second one the chance to show
        // up before the count.
        ASSERT_TRUE(drainMainThread());
        ASSERT_EQ(sink.lines.size(), 1) << sink.lines.join('\n').toStdString();
        // Compared by its beginning, since the refused publication brings a reason after the colon
        // that is not fixed here.
        EXPECT_TRUE(sink.lines[0].startsWith("error -1 " + c.reason)) << sink.lines[0].toStdString();
        EXPECT_EQ(systemLog.lines("meetingBacked: startScreenShare failed offline=false ").size(), 1);
        EXPECT_FALSE(host->screenShare().localTrack());
        EXPECT_TRUE(waitUntil([&] { return screens_->running() == 0; }, kWait))
            << "a failed publication stops its capture";
        host->destroy();
        // The host is the only participant in this test, so an empty hub means that the next case
        // can join afresh.
        ASSERT_TRUE(waitUntil([&] { return hub_->participantIdentities().empty(); }, kWait));
    }
}

// Both refusals come within the call, which is why the lines are compared without a wait. The
// first has no room at all, the second a room that is trying to get its connection back.
TEST_F(MeetingBackedScreenShareTest, WithoutARoomOrWhileReconnectingAStartFailsAtOnce)
{
    const auto host = engine(QStringLiteral("77"));
    ShareSinkLog sink;
    host->startScreenShare(shareConfig(), sink.sink());
    EXPECT_EQ(sink.lines, QStringList {"error -1 未入教室,无法共享屏幕"}) << "reported before the call returns";

    ASSERT_TRUE(join(*host, 77));
    const std::size_t before = delegate_.events.size();
    // Breaks the connection without ending the session, which puts the engine into its
    // reconnecting state.
    ASSERT_TRUE(hub_->interrupt(QStringLiteral("77")).ok());
    ASSERT_TRUE(waitUntil([&] { return !lines(delegate_, {"reconnecting"}, before).isEmpty(); }, kWait));
    host->startScreenShare(shareConfig(), sink.sink());
    // Skips the line of the first attempt. Unlike that one, the start on a joined engine reports a
    // stop before its error.
    EXPECT_EQ(sink.lines.mid(1), (QStringList {"stopped", "error -1 课堂连接已断开,正在重连,请稍后再共享屏幕"}))
        << "the start stops first, then fails";
}

// Catches the share between the request and its completion by holding the capture's start at the
// gate. The late completion must find that it is no longer wanted, and must undo the publication
// without a word to the sink.
TEST_F(MeetingBackedScreenShareTest, AStopOrDestroyDuringTheStartLeavesNothingPublished)
{
    const auto watcher = peer(QStringLiteral("watcher"));
    ASSERT_TRUE(watcher);
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroy" : "stop");
        const auto host = engine(QStringLiteral("77"));
        ASSERT_TRUE(join(*host, 77));
        ShareSinkLog sink;
        screens_->hold();
        host->startScreenShare(shareConfig(), sink.sink());
        // Without this wait the stop could come before the publication began, and the late
        // completion would not be tested.
        ASSERT_TRUE(waitUntil([&] { return screens_->startWaiting(); }, kWait)) << "the publication is under way";
        if (destroy)
            host->destroy();
        else
            host->stopScreenShare();
        // The stop is reported while the publication is still held, so it does not depend on the
        // publication's outcome.
        EXPECT_EQ(sink.lines, QStringList {"stopped"});
        screens_->release();
        // The publication completes, out of date: it is taken back and its capture stopped.
        ASSERT_TRUE(waitUntil([&] { return screens_->running() == 0 && !screens_->startWaiting(); }, kWait));
        // A destroyed engine has no room in which to see an update, so the round trip is made
        // after a stop only. It shows that the engine still handles room events and gives the
        // completion time to arrive.
        if (!destroy)
            ASSERT_TRUE(touch(*watcher, *host, "after"));
        // Several passes, as work on the main thread may queue more work.
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(drainMainThread());
        EXPECT_EQ(sink.lines, QStringList {"stopped"}) << "no connected or started after the stop";
        EXPECT_FALSE(host->screenShare().localTrack());
        // The room can be gone after a destroy; where there is one, its own list of publications
        // must hold no screen either.
        if (const auto &room = host->meeting().room())
            EXPECT_FALSE(std::ranges::any_of(room->localParticipant()->localTrackPublications(), [](const auto &p) {
                return p->source() == TrackSource::ScreenShareVideo;
            }));
        EXPECT_TRUE(waitUntil([&] { return !screenOf(*watcher, "77"); }, kWait));
        // In the destroy round this is the second call on the same engine, which must be harmless.
        host->destroy();
        ASSERT_TRUE(waitUntil([&] { return !inRoom("77"); }, kWait));
    }
}

// Here the share ends without a call on the engine: the hub takes the track away. The engine must
// notice, stop its capture and tell its sink once.
TEST_F(MeetingBackedScreenShareTest, TheServerWithdrawingTheScreenTrackGivesOneStopped)
{
    const auto watcher = peer(QStringLiteral("watcher"));
    ASSERT_TRUE(watcher);
    const auto host = engine(QStringLiteral("77"));
    ASSERT_TRUE(join(*host, 77));
    ShareSinkLog sink;
    host->startScreenShare(shareConfig(), sink.sink());
    ASSERT_TRUE(waitUntil([&] { return sink.lines.size() == 2; }, kWait));
    ASSERT_TRUE(waitUntil([&] { return screenOf(*watcher, "77") != nullptr; }, kWait));
    // The sid comes from the watcher's view of the publication, as the hub knows the track by it.
    ASSERT_TRUE(hub_->unpublishTrack(QStringLiteral("77"), screenOf(*watcher, "77")->sid()).ok());
    ASSERT_TRUE(waitUntil([&] { return sink.lines.size() == 3; }, kWait));
    // Three more room updates, each a chance to find the missing track again and report a second
    // "stopped".
    for (const QString value : {"1", "2", "3"})
        ASSERT_TRUE(touch(*watcher, *host, value));
    EXPECT_EQ(sink.lines, (QStringList {"connected", "started", "stopped"}));
    EXPECT_FALSE(host->screenShare().localTrack());
    EXPECT_TRUE(waitUntil([&] { return screens_->running() == 0; }, kWait)) << "the withdrawn track captures no more";
}

TEST_F(MeetingBackedScreenShareTest, AWindowShareFollowsItsWindowEveryHalfSecond)
{
    // Declared before the engine, so the scheduler outlives it. The follower's timer moves only
    // when the test advances this time; the hub and the waits run in real time.
    qv::test::VirtualTime time;
    const auto host = engine(QStringLiteral("77"), time);
    ASSERT_TRUE(join(*host, 77));
    // A frame lists window 7 there; nullopt empties the list, as if the window had been closed.
    const auto window = [&](std::optional<QRect> frame) {
        std::vector<livekit::SyntheticCaptureDevices::Window> windows;
        if (frame)
            windows.push_back({{ScreenCaptureSource::Kind::Window, 7, QStringLiteral("slides"), *frame}});
        screens_->inner->setWindows(windows);
    };
    window(QRect(100, 80, 500, 400));
    ShareSinkLog sink;
    auto config = shareConfig();
    config.shareWindowId = 7;
    host->startScreenShare(config, sink.sink());
    ASSERT_TRUE(waitUntil([&] { return sink.lines.size() == 2; }, kWait));
    // One interval forward, then a wait in real time, because the line is not delivered within
    // advance(). After a timeout it answers a null string, which matches none of the expected
    // lines.
    const auto tick = [&] {
        const auto before = sink.lines.size();
        time.advance(std::chrono::milliseconds(500));
        return waitUntil([&] { return sink.lines.size() > before; }, kWait) ? sink.lines.last() : QString();
    };
    // 499 ms must bring nothing and the next millisecond, the 500th, the first line: the first
    // look comes a full interval after the start.
    time.advance(std::chrono::milliseconds(499));
    ASSERT_TRUE(drainMainThread());
    EXPECT_EQ(sink.lines.size(), 2) << "nothing before the first half second";
    time.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(waitUntil([&] { return sink.lines.size() == 3; }, kWait));
    EXPECT_EQ(sink.lines.last(), "windowFrame 100,80 500x400") << "top-left screen coordinates, as listed";
    window(QRect(300, 200, 500, 400));
    EXPECT_EQ(tick(), "windowFrame 300,200 500x400");
    window(std::nullopt);
    EXPECT_EQ(tick(), "windowFrame none");
    // The window is listed again after it was gone: the follower must have kept looking, and it
    // reports the new size too.
    window(QRect(0, 0, 640, 480));
    EXPECT_EQ(tick(), "windowFrame 0,0 640x480");

    // A tick under way when the share stops delivers nothing after it.
    time.advance(std::chrono::milliseconds(500));
    host->stopScreenShare();
    // Includes the "stopped" line, so the comparison below begins one line earlier and expects it
    // to be the last.
    const auto stoppedAt = sink.lines.size();
    // Six more intervals, in which a timer left running would show itself.
    time.advance(std::chrono::seconds(3));
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(drainMainThread());
    EXPECT_EQ(sink.lines.mid(stoppedAt - 1), QStringList {"stopped"});

    // A display share follows nothing.
    host->startScreenShare(shareConfig(), sink.sink());
    ASSERT_TRUE(waitUntil([&] { return sink.lines.last() == "started"; }, kWait));
    time.advance(std::chrono::seconds(3));
    ASSERT_TRUE(drainMainThread());
    EXPECT_EQ(sink.starting("windowFrame", stoppedAt).size(), 0);
}

// The preview can be set before or during a share, and taken away and set again. The child view
// exists only while there is both a share and a place for it.
TEST_F(MeetingBackedScreenShareTest, ThePreviewShowsTheLocalShareFillingItsView)
{
    const auto host = engine(QStringLiteral("77"));
    ASSERT_TRUE(join(*host, 77));
    QWidget preview;
    preview.resize(320, 180);
    // Qt sends a resize event at once only to a visible widget, and the check after the resize
    // below does not let events run first.
    preview.show();
    host->setScreenSharePreview(&preview);
    EXPECT_EQ(host->screenShare().previewChild(), nullptr) << "nothing to show yet";
    ShareSinkLog sink;
    host->startScreenShare(shareConfig(), sink.sink());
    ASSERT_TRUE(waitUntil([&] { return sink.lines.size() == 2; }, kWait));
    const auto child = host->screenShare().previewChild();
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->parentWidget(), &preview);
    // The child shows the very track that is published, not a second capture of the screen.
    EXPECT_EQ(child->track(), host->screenShare().localTrack());
    EXPECT_EQ(child->layoutMode(), livekit::VideoView::LayoutMode::Fill);
    EXPECT_EQ(child->geometry(), preview.rect());
    preview.resize(400, 300);
    EXPECT_EQ(child->geometry(), QRect(0, 0, 400, 300)) << "it follows its view's size";
    host->setScreenSharePreview(nullptr);
    // Taking the view away removes the child but leaves the share running, as the next step shows.
    EXPECT_EQ(host->screenShare().previewChild(), nullptr);
    host->setScreenSharePreview(&preview);
    EXPECT_NE(host->screenShare().previewChild(), nullptr) << "a view given during the share shows it at once";
    // Removes the child while `preview` still exists; the widget goes out of scope at the end of
    // the test.
    host->stopScreenShare();
    EXPECT_EQ(host->screenShare().previewChild(), nullptr);
}

// At the start of a local share, the shared sound already in the room is silenced, whoever sends
// it. For sound that comes later the sender's identity decides. The stop puts the volume back to
// 1.0 for each.
TEST_F(MeetingBackedScreenShareTest, DuringALocalShareTheOthersSharedSoundIsSilent)
{
    const auto host = engine(QStringLiteral("77"));
    ASSERT_TRUE(join(*host, 77));
    // The shared sound of `identity`'s screen as the host hears it, once subscribed.
    const auto heardFrom = [&](const QString &identity) -> std::shared_ptr<livekit::RemoteAudioTrack> {
        // Nullptr while the participant, its publication or the subscribed track is missing, so
        // shareSound can wait on it.
        for (const auto &participant : host->meeting().room()->remoteParticipants())
            if (participant->identity() == identity)
                for (const auto &publication : participant->remoteTrackPublications())
                    if (publication->source() == TrackSource::ScreenShareAudio)
                        return std::dynamic_pointer_cast<livekit::RemoteAudioTrack>(publication->track());
        return nullptr;
    };
    // Joins a peer, publishes its screen sound and gets the host to subscribe. It returns true
    // after the main thread has been drained, so a volume that the engine sets on the new track is
    // in place when the test reads it.
    const auto shareSound = [&](const QString &identity) {
        const auto room = peer(identity);
        if (!room)
            return false;
        const auto track =
            livekit::LocalAudioTrack::create(QStringLiteral("screen-audio"), TrackSource::ScreenShareAudio);
        const auto published = awaitCompletion<qv::Result<std::shared_ptr<livekit::LocalTrackPublication>>>(
            [&](auto d) { room->localParticipant()->publishAudioTrack(track, std::nullopt, d); }, kWait);
        if (!published || !published->ok())
            return false;
        // Looked up anew at each call, because the participant and its publication appear at the
        // host some time after the peer has published.
        const auto remote = [&] {
            for (const auto &participant : host->meeting().room()->remoteParticipants())
                if (participant->identity() == identity)
                    for (const auto &publication : participant->remoteTrackPublications())
                        if (publication->source() == TrackSource::ScreenShareAudio)
                            return publication;
            return std::shared_ptr<livekit::RemoteTrackPublication>();
        };
        if (!waitUntil([&] { return remote() != nullptr; }, kWait))
            return false;
        remote()->setSubscribed(true);
        return waitUntil([&] { return heardFrom(identity) != nullptr; }, kWait) && drainMainThread();
    };
    ASSERT_TRUE(shareSound("9"));
    ASSERT_TRUE(shareSound("asr-1"));
    ShareSinkLog sink;
    host->startScreenShare(shareConfig(), sink.sink());
    ASSERT_TRUE(waitUntil([&] { return sink.lines.size() == 2; }, kWait));
    // "9" is an ordinary participant and silent all the same, because its sound was there before
    // the share began.
    EXPECT_EQ(heardFrom("9")->volume(), 0.0);
    EXPECT_EQ(heardFrom("asr-1")->volume(), 0.0);
    // Of the sound shared after the start, a service participant's is silenced, a person's not.
    ASSERT_TRUE(shareSound("inspect-1"));
    ASSERT_TRUE(shareSound("10"));
    EXPECT_EQ(heardFrom("inspect-1")->volume(), 0.0);
    EXPECT_EQ(heardFrom("10")->volume(), 1.0);
    host->stopScreenShare();
    // "10" was never silenced; it is in the list to show that the stop leaves it as it was.
    for (const QString identity : {"9", "asr-1", "inspect-1", "10"})
        EXPECT_EQ(heardFrom(identity)->volume(), 1.0) << identity.toStdString();
}

// What a receiver's "qv-screen-audio" streams brought: "open <sender>" and "close" lines, and the
// bytes of each stream in turn.
class StreamLog final : public livekit::ByteStreamHandler {
public:
    // Each opening adds a buffer, which later chunks go to.
    void onByteStreamOpened(const livekit::ByteStreamInfo &, const QString &sender) override
    {
        std::lock_guard guard(lock_);
        lines_ << QStringLiteral("open ") + sender;
        bytes_.emplace_back();
    }
    void onByteStreamChunk(const QString &, const QByteArray &chunk) override
    {
        std::lock_guard guard(lock_);
        // The stream's id is not looked at: bytes go to the stream opened last. That holds for
        // streams that follow one another, and a chunk needs an opening before it.
        bytes_.back() += chunk;
    }
    void onByteStreamClosed(const QString &, const std::optional<QString> &) override
    {
        std::lock_guard guard(lock_);
        lines_ << QStringLiteral("close");
    }
    QStringList lines() const
    {
        std::lock_guard guard(lock_);
        return lines_;
    }
    // Empty both before the first stream and for a stream that has brought nothing yet.
    QByteArray lastStream() const
    {
        std::lock_guard guard(lock_);
        return bytes_.empty() ? QByteArray() : bytes_.back();
    }

private:
    mutable std::mutex lock_;
    QStringList lines_;
    std::vector<QByteArray> bytes_;
};

// Follows the relay through one share: no receiver, then a recorder, then a transcription
// participant that takes over, and the stop. The order of joining matters, since the better
// receiver must come second for the change to be seen.
TEST_F(MeetingBackedScreenShareTest, AShareWithSoundRelaysItToTheTranscriptionElseTheRecordingParticipant)
{
    qv::test::StandardErrorTail systemLog;
    const auto host = engine(QStringLiteral("77"));
    ASSERT_TRUE(join(*host, 77));
    ShareSinkLog sink;
    auto config = shareConfig();
    config.shareWindowId = 101;
    config.shareAudio = true;
    // 4242 is the process the window belongs to; the relay has to turn the shared window into this
    // process when it opens the sound.
    screens_->inner->setWindows(
        {{{ScreenCaptureSource::Kind::Window, 101, QStringLiteral("player"), QRect(0, 0, 800, 600), 4242}}});
    host->startScreenShare(config, sink.sink());
    ASSERT_TRUE(waitUntil([&] { return sink.lines.size() == 2; }, kWait));
    ASSERT_TRUE(drainMainThread());
    EXPECT_EQ(systemLog.lines("meetingBacked: 房间内没有录制/转写 bot,共享声音暂不可用(只共享画面)").size(), 1)
        << "the share goes on without sound, waiting";

    // One log per participant, so the test can tell whose stream opened and closed.
    const auto recorderStreams = std::make_shared<StreamLog>();
    const auto asrStreams = std::make_shared<StreamLog>();
    const auto recorder = peer(QStringLiteral("recorder-1"), recorderStreams);
    ASSERT_TRUE(recorder);
    ASSERT_TRUE(waitUntil([&] { return host->screenShare().relay().identity() == "recorder-1"; }, kWait))
        << "a recording participant that joins gets the sound";
    ASSERT_TRUE(waitUntil([&] { return sound_->opened().size() == 1; }, kWait))
        << systemLog.lines("meetingBacked: ").join('\n').toStdString();
    // Openings are counted from the start of the test: index 0 is the sound opened for the
    // recorder, index 1 below the one for the transcription participant.
    EXPECT_EQ(sound_->opened()[0].target.processId, 4242u) << "a window's sound is its program's";
    const auto asr = peer(QStringLiteral("asr-1"), asrStreams);
    ASSERT_TRUE(asr);
    ASSERT_TRUE(waitUntil([&] { return host->screenShare().relay().identity() == "asr-1"; }, kWait))
        << "a transcription participant is preferred";
    // The change of receiver closes the recorder's stream for good rather than sending to both.
    ASSERT_TRUE(waitUntil([&] { return recorderStreams->lines() == QStringList {"open 77", "close"}; }, kWait));

    // Chunks reach the receiver in the order they were captured.
    constexpr int kChunks = 300;
    // The change opens the sound anew, and only the new opening is fed; the chunks must not start
    // before it exists.
    ASSERT_TRUE(waitUntil([&] { return sound_->opened().size() == 2; }, kWait));
    for (int i = 0; i < kChunks; ++i) {
        // Rises by 1/4096 per chunk, about 8 steps of a 16-bit sample, up to 300/4096 or about
        // 0.07. Neighbouring chunks stay distinct and nothing comes near the limit of the range.
        const float value = float(i + 1) / 4096.0f;
        // Four stereo frames become four 16-bit samples in one channel, which are the 8 bytes per
        // chunk that the counts here use.
        sound_->feed(1, qv::test::stereoFloat(value, value, 4));
        // After chunks 50, 100 and so on the test waits for the bytes to arrive, 400 the first
        // time, so at most 50 chunks are under way at once.
        if (i % 50 == 49)
            ASSERT_TRUE(waitUntil([&] { return asrStreams->lastStream().size() >= (i + 1) * 8; }, kWait));
    }
    // Exactly 2400 bytes: a lost chunk would leave fewer and a repeated one more.
    ASSERT_TRUE(waitUntil([&] { return asrStreams->lastStream().size() == kChunks * 8; }, kWait));
    // Kept in a variable because `samples` points into it.
    const QByteArray received = asrStreams->lastStream();
    const auto *samples = reinterpret_cast<const std::int16_t *>(received.constData());
    // Compares each of the 1200 samples with the one at the same place in the chunk before. The
    // values rise from chunk to chunk, so one that overtook another would show a fall.
    for (int i = 4; i < received.size() / 2; ++i)
        ASSERT_GE(samples[i], samples[i - 4]) << "chunk " << i / 4 << " out of order";

    host->stopScreenShare();
    ASSERT_TRUE(waitUntil([&] { return asrStreams->lines() == QStringList {"open 77", "close"}; }, kWait));
    EXPECT_FALSE(host->screenShare().relay().source()) << "a stopped share wants no sound";
    // Has the identity of a recorder, so it would be given the sound if the relay were still
    // looking for a receiver.
    const auto later = peer(QStringLiteral("recorder-2"), recorderStreams);
    ASSERT_TRUE(later);
    ASSERT_TRUE(drainMainThread());
    EXPECT_FALSE(host->screenShare().relay().running());

    // Without shareAudio nothing is relayed.
    config.shareAudio = false;
    host->startScreenShare(config, sink.sink());
    ASSERT_TRUE(waitUntil([&] { return sink.lines.last() == "started"; }, kWait));
    ASSERT_TRUE(drainMainThread());
    EXPECT_FALSE(host->screenShare().relay().running());
    // Still the two from the first share: neither the late recorder nor the silent share opened
    // the sound again.
    EXPECT_EQ(sound_->opened().size(), 2u);
}

// The remote side, through a LiveKitScreenShareService receiving on the engine.
class RecordingShareDelegate final : public Quorvane::ScreenShareDelegate {
public:
    QStringList lines;
    void onResize(ScreenShare &, std::int64_t width, std::int64_t height) override
    {
        lines << QStringLiteral("resize %1x%2").arg(width).arg(height);
    }
    // The id is kept here, as the tests tell one share from another by its sid.
    void onStartRemoteShare(ScreenShare &, const QString &id) override { lines << "remoteStarted " + id; }
    void onEndRemoteShare(ScreenShare &, const QString &id) override { lines << "remoteEnded " + id; }
    void onError(ScreenShare &, const QuorvaneError &error) override { lines << "error " + error.reason; }
};

// Adds an engine "88" that watches, with a receiving service and its view. The sharers are plain
// peers whose frames the test feeds, so the events and the picture follow from known input.
class RemoteScreenShareTest : public MeetingBackedScreenShareTest {
protected:
    void SetUp() override
    {
        MeetingBackedScreenShareTest::SetUp();
        viewer_ = engine(QStringLiteral("88"));
        ASSERT_TRUE(join(*viewer_, 88));
        // The service is given a plain pointer to the engine, so it must be dropped before the
        // engine, as TearDown does. The receiving start comes after the delegate is set, so no
        // line is missed.
        service_ = std::make_shared<LiveKitScreenShareService>(viewer_.get());
        service_->setDelegate(delegate_);
        service_->start(Quorvane::ScreenShareConfig(QStringLiteral("class-1"), ScreenShareRole::receiver, nullptr));
        view_ = static_cast<ScreenFrameView *>(service_->createReceiveView());
    }
    void TearDown() override
    {
        // Service, then engine, then the base class, which disconnects the peers and removes the
        // devices that the engine may use.
        service_.reset();
        viewer_.reset();
        MeetingBackedScreenShareTest::TearDown();
    }
    // `from` skips lines already accounted for, so a line that occurs twice can be waited for the
    // second time.
    bool heard(const QString &line, qsizetype from = 0) const
    {
        return waitUntil([&] { return delegate_->lines.mid(from).contains(line); }, kWait);
    }

    std::unique_ptr<Engine> viewer_;
    std::shared_ptr<LiveKitScreenShareService> service_;
    std::shared_ptr<RecordingShareDelegate> delegate_ = std::make_shared<RecordingShareDelegate>();
    // Borrowed from the service; after the service is replaced it has to be fetched again.
    ScreenFrameView *view_ = nullptr;
};

// Three ways for a share to end, each with a log line of its own but the same events: one start,
// one resize per size and one end.
TEST_F(RemoteScreenShareTest, ARemoteShareIsShownResizedOncePerSizeAndEndedEachWayItGoes)
{
    enum class Ending { unpublished, sharerLeft, connectionLost };
    struct Case {
        const char *what;
        Ending ending;
        QString log;
    };
    // %1 is replaced by the sid, so the line must name the share that ended.
    const Case cases[] = {
        {"unpublished", Ending::unpublished, "meetingBacked: 远端投屏已不存在,收掉接收态(%1)"},
        {"sharer left", Ending::sharerLeft, "meetingBacked: 共享者已离场,收掉远端投屏(%1)"},
        {"connection lost", Ending::connectionLost, "meetingBacked: 连接断开,收掉远端投屏(%1)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Losing the connection takes the viewer out of the room, so a case that follows needs a
        // new engine, service and view.
        if (!viewer_->meeting().room() || hub_->participantIdentities().empty()) {
            viewer_ = engine(QStringLiteral("88"));
            ASSERT_TRUE(join(*viewer_, 88));
            service_ = std::make_shared<LiveKitScreenShareService>(viewer_.get());
            service_->setDelegate(delegate_);
            service_->start(Quorvane::ScreenShareConfig(QStringLiteral("class-1"), ScreenShareRole::receiver, nullptr));
            view_ = static_cast<ScreenFrameView *>(service_->createReceiveView());
        }
        // The delegate serves all cases, and the comparison at the end is of the whole list.
        delegate_->lines.clear();
        qv::test::StandardErrorTail systemLog;
        const auto sharer = peer(QStringLiteral("9"));
        ASSERT_TRUE(sharer);
        const auto [track, sid] = shareFrom(*sharer);
        ASSERT_FALSE(sid.isEmpty());
        ASSERT_TRUE(heard("remoteStarted " + sid));
        feed(track, 640, 360);
        ASSERT_TRUE(heard("resize 640x360"));
        ASSERT_TRUE(waitUntil([&] { return view_->picture().size() == QSize(640, 360); }, kWait));
        // Three more frames of the same size, which must bring no second resize; the larger ones
        // after them must bring one.
        feed(track, 640, 360);
        feed(track, 1280, 720);
        ASSERT_TRUE(heard("resize 1280x720"));
        ASSERT_TRUE(waitUntil([&] { return view_->picture().size() == QSize(1280, 720); }, kWait));
        if (c.ending == Ending::unpublished) {
            view_->resize(480, 270);
            const QString dir = QStringLiteral(QUORVANE_TEST_OUTPUT_DIR);
            EXPECT_TRUE(view_->grab().save(QDir(dir).filePath("screen-frame-view.png"))) << "for a reviewer";
        }

        switch (c.ending) {
        case Ending::unpublished:
            // The sharer has published nothing but the screen, so its first publication is the one
            // to take back.
            sharer->localParticipant()->unpublish(sharer->localParticipant()->localTrackPublications().front());
            break;
        case Ending::sharerLeft:
            sharer->disconnect();
            break;
        case Ending::connectionLost:
            // Cuts off the viewer, not the sharer: the share still exists at the hub, but the
            // viewer can no longer receive it.
            ASSERT_TRUE(hub_->disconnect(QStringLiteral("88"), livekit::ErrorCode::NetworkLost).ok());
            break;
        }
        ASSERT_TRUE(heard("remoteEnded " + sid));
        ASSERT_TRUE(drainMainThread());
        EXPECT_EQ(delegate_->lines,
                  (QStringList {"remoteStarted " + sid, "resize 640x360", "resize 1280x720", "remoteEnded " + sid}));
        EXPECT_FALSE(view_->hasPicture()) << "blank at once";
        // The end may come through the unsubscription before the room reports the sharer gone: the
        // line comes with the later event.
        EXPECT_TRUE(waitUntil([&] { return !systemLog.lines(c.log.arg(sid)).isEmpty(); }, kWait));
        // The wait above is content with one line or more; here a repeated one is ruled out.
        EXPECT_EQ(systemLog.lines(c.log.arg(sid)).size(), 1);
        sharer->disconnect();
        // The next case's sharer joins as "9" again.
        ASSERT_TRUE(waitUntil([&] { return !inRoom("9"); }, kWait));
    }
}

TEST_F(RemoteScreenShareTest, ServiceParticipantsSharesNeverShow)
{
    // Each of the three shares a screen and sends frames, so there is something that could be
    // shown by mistake.
    for (const QString identity : {"asr-1", "recorder-1", "inspect-1"}) {
        const auto service = peer(identity);
        ASSERT_TRUE(service);
        const auto [track, sid] = shareFrom(*service);
        ASSERT_FALSE(sid.isEmpty());
        feed(track, 640, 360);
    }
    const auto student = peer(QStringLiteral("9"));
    ASSERT_TRUE(student);
    const auto [track, sid] = shareFrom(*student);
    // The ordinary participant's share comes through, which proves that the viewer handles shares
    // and that the silence about the other three is a choice.
    ASSERT_TRUE(heard("remoteStarted " + sid));
    // One more update from each participant, so a share passed over at first gets another chance
    // to appear. No frames are fed for "9", hence no resize line in the list.
    for (const auto &room : peers_)
        ASSERT_TRUE(touch(*room, *viewer_, "m"));
    EXPECT_EQ(delegate_->lines, QStringList {"remoteStarted " + sid});
}

TEST_F(RemoteScreenShareTest, WithTwoSharersTheShownShareStaysThroughUpdates)
{
    const auto first = peer(QStringLiteral("9"));
    const auto second = peer(QStringLiteral("10"));
    ASSERT_TRUE(first && second);
    const auto [firstTrack, firstSid] = shareFrom(*first);
    ASSERT_TRUE(heard("remoteStarted " + firstSid));
    const auto [secondTrack, secondSid] = shareFrom(*second);
    // The second share must be subscribed and have its track; otherwise it could not compete with
    // the first and the test would prove nothing.
    ASSERT_TRUE(waitUntil(
        [&] {
            return screenOf(*viewer_->meeting().room(), "10") && screenOf(*viewer_->meeting().room(), "10")->track();
        },
        kWait));
    // The updates come from the first sharer, with a new value each time, and must neither restart
    // the shown share nor switch to the other.
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(touch(*first, *viewer_, QString::number(i)));
    EXPECT_EQ(delegate_->lines, QStringList {"remoteStarted " + firstSid});
    EXPECT_EQ(viewer_->screenShare().remoteSid(), firstSid);

    first->localParticipant()->unpublish(first->localParticipant()->localTrackPublications().front());
    ASSERT_TRUE(heard("remoteStarted " + secondSid)) << "the other share takes its place";
    // A change of share is told by the new start alone; a receiver must not wait for an end before
    // it takes the new sid.
    EXPECT_FALSE(delegate_->lines.contains("remoteEnded " + firstSid)) << "replaced in one step";
}

// Clearing takes the picture away at once and leaves the share in the room. The viewer therefore
// finds it again at the next participants update and treats it as new.
TEST_F(RemoteScreenShareTest, ClearingIsSilentAndTheShareComesBackOnTheNextUpdate)
{
    const auto sharer = peer(QStringLiteral("9"));
    ASSERT_TRUE(sharer);
    const auto [track, sid] = shareFrom(*sharer);
    ASSERT_TRUE(heard("remoteStarted " + sid));
    feed(track, 640, 360);
    ASSERT_TRUE(waitUntil([&] { return view_->hasPicture(); }, kWait));

    qv::test::StandardErrorTail systemLog;
    service_->clearRemoteShare();
    EXPECT_FALSE(view_->hasPicture());
    ASSERT_TRUE(drainMainThread());
    // No "remoteEnded": the share has not ended, the viewer has let go of it.
    EXPECT_EQ(delegate_->lines, (QStringList {"remoteStarted " + sid, "resize 640x360"}));
    EXPECT_EQ(systemLog.lines("meetingBacked: 远端投屏画面已清(" + sid + ")").size(), 1);
    service_->clearRemoteShare();
    EXPECT_EQ(systemLog.lines("meetingBacked: 远端投屏画面已清").size(), 1) << "nothing attached, nothing logged";

    ASSERT_TRUE(touch(*sharer, *viewer_, "again"));
    EXPECT_EQ(delegate_->lines.mid(2), QStringList {"remoteStarted " + sid});
    feed(track, 640, 360);
    ASSERT_TRUE(heard("resize 640x360", 3)) << "a fresh renderer tells its first size";

    // A sink given while the share is attached hears no start for it.
    ShareSinkLog sink;
    // The new sink takes over while the share is shown. The update after it finds the share
    // attached already, so there is nothing to announce.
    viewer_->setScreenShareSink(sink.sink());
    ASSERT_TRUE(touch(*sharer, *viewer_, "once more"));
    EXPECT_TRUE(sink.starting("remoteStarted").isEmpty());
}

// Starting to share lets go of the remote picture before the call returns, and tells nobody that
// the remote share ended, as it is still going on.
TEST_F(RemoteScreenShareTest, ALocalShareLetsGoOfTheRemotePictureWithoutAnEnd)
{
    const auto sharer = peer(QStringLiteral("9"));
    ASSERT_TRUE(sharer);
    const auto [track, sid] = shareFrom(*sharer);
    ASSERT_TRUE(heard("remoteStarted " + sid));
    ShareSinkLog sink;
    viewer_->startScreenShare(shareConfig(), sink.sink());
    EXPECT_EQ(viewer_->screenShare().remoteSid(), std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return sink.lines.contains("started"); }, kWait));
    ASSERT_TRUE(touch(*sharer, *viewer_, "next"));
    // The start comes to the sink given with the local share, so both directions now report to one
    // place.
    EXPECT_EQ(sink.starting("remoteStarted"), QStringList {"remoteStarted " + sid}) << "the next update shows it again";
    EXPECT_TRUE(sink.starting("remoteEnded").isEmpty());
}

} // namespace
