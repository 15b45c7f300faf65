/*
 * Runs a real meeting engine against a local room server and checks what other room members
 * receive when it shares a display or a window. The fixture's `start` brings up the X display, the
 * capturer, the engine and a browser peer in that order, and the tests then drive shares and look
 * at the result from outside: video size and picture, published tracks, wake locks and relayed
 * sound. Most answers come through callbacks, which `awaitCompletion` and `waitUntil` turn into
 * bounded waits. The capture devices are process-wide state, so each test installs its own and the
 * teardown removes them.
 */
#include "app/Meeting/MeetingNativeLiveKitEngine.h"
#include "app/Meeting/MeetingNativeRoomShare.h"
#include "livekit/screen/DesktopScreenDevices.h"
#include "platform/audio/AudioSystem.h"
#include "platform/capture/x11/X11ScreenCapturer.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/ColorWindows.h"
#include "tests/fixtures/DBusBuses.h"
#include "tests/fixtures/JsPeer.h"
#include "tests/fixtures/PowerServices.h"
#include "tests/fixtures/PulseServer.h"
#include "tests/fixtures/RoomServerProcess.h"
#include "tests/fixtures/Tone.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/XDisplay.h"
#include "tests/tools/LastFrame.h"

#include <QDir>
#include <gtest/gtest.h>

#include <mutex>

namespace {

using namespace std::chrono_literals;
using Engine = MeetingNativeLiveKitEngine;
using Kind = MeetingScreenSource::Kind;
using qv::test::awaitCompletion;
using qv::test::JsPeer;
using qv::test::LastFrame;
using qv::test::waitUntil;

// The bound of a single wait, not of a whole test: a wait ends as soon as its condition holds, so
// a generous value costs time only on failure.
constexpr auto kWait = 30s;
const QString kRoom = QStringLiteral("meeting-share");

// A meeting engine sharing the screen of a real X display, on the local room server, watched by a
// livekit-client peer and by a room of this client; the display wake lock on private buses.
class MeetingNativeScreenShareRoomTest : public ::testing::Test {
protected:
    // GoogleTest calls this before it constructs the first fixture object, so the buses are up
    // before the members `screenSaver_` and `login1_` are made.
    static void SetUpTestSuite() { qv::test::DBusBuses::shared(); }

    // Returns void because the ASSERT macros need it. The peer's identity is a parameter since it
    // decides the peer's role: "1002" is an ordinary participant, while "asr-1" makes it the
    // target of the sound relay.
    void start(QSize screen, const QString &peer = QStringLiteral("1002"), const QStringList &byteTopics = {})
    {
        ASSERT_TRUE(qv::test::DBusBuses::shared().running());
        ASSERT_TRUE(server_.running()) << server_.output().toStdString();
        display_ = std::make_unique<qv::test::XDisplay>(screen);
        ASSERT_TRUE(display_->running());
        auto capturer = qv::capture::X11ScreenCapturer::open(display_->name().toUtf8());
        ASSERT_TRUE(capturer.ok()) << capturer.error().message.toStdString();
        capturer_ = capturer.value();
        // Displays are captured through these devices and windows through the engine's window
        // capturer. Both use the one capturer that `firstDisplay` and `listed` query, so the ids
        // found there are valid for the share.
        livekit::setCaptureDevices(
            std::make_shared<livekit::DesktopScreenDevices>(capturer_, qv::QtScheduler::shared()));
        engine_.screenShare().setWindowCapturer(capturer_);
        const auto joined = awaitCompletion<qv::Result<void>>(
            [&](auto d) { engine_.connect(server_.url(), server_.joinToken(kRoom, QStringLiteral("1001")), d); },
            kWait);
        ASSERT_TRUE(joined && joined->ok()) << server_.output().toStdString();
        ASSERT_TRUE(peer_.start()) << peer_.diagnostics().toStdString();
        ASSERT_TRUE(peer_.joinAndWait(server_.url(), server_.joinToken(kRoom, peer), byteTopics))
            << peer_.diagnostics().toStdString();
    }
    void TearDown() override
    {
        // The engine leaves the room while its capture devices are still installed. Clearing them
        // afterwards drops the global reference to this test's capturer, which would otherwise
        // outlive the X display it was opened on.
        engine_.disconnect();
        livekit::setCaptureDevices(nullptr);
    }

    // Turns the asynchronous start into a call that returns the shared size. When no completion
    // comes within `kWait`, `done` is empty and the caller gets a "no answer" error, so a timeout
    // reads like any other failed share.
    qv::Result<QSize> share(const MeetingScreenSource &source)
    {
        const auto done = awaitCompletion<qv::Result<QSize>>(
            [&](auto d) { engine_.startScreenShare(source, MeetingNativeRoomShare::profileFor(2), d); }, kWait);
        return done ? *done : qv::Result<QSize>(qv::Error {QStringLiteral("test"), 0, QStringLiteral("no answer")});
    }
    // Gives 0 when the query fails or lists no display.
    std::uint32_t firstDisplay() const
    {
        const auto content = capturer_->content();
        return content.ok() && !content->displays.empty() ? content->displays.front().id : 0;
    }
    // The sleep inhibits this process asked login1 for (the peer's browser takes one of its own).
    std::size_t ownInhibits() const
    {
        const auto calls = login1_.inhibits();
        return std::size_t(std::ranges::count_if(calls, [](const auto &call) { return call.who != "Chromium"; }));
    }
    // Waits until the window manager lists the window.
    bool listed(std::uint32_t window) const
    {
        // A window whose program is ready may not yet be known to the manager, so the content is
        // queried again until the id appears and is on screen. A failed query counts as "not yet";
        // after 10 s the result is false.
        return waitUntil(
            [&] {
                const auto content = capturer_->content();
                return content.ok() && std::ranges::any_of(content->windows,
                                                           [&](const auto &w) { return w.id == window && w.onScreen; });
            },
            10s);
    }

    // Members are destroyed in reverse order, so the order here matters: the engine goes first,
    // while the peer, the capturer, the display, the server and the bus services it worked with
    // still exist.
    qv::test::ScreenSaverFixture screenSaver_;
    qv::test::Login1Fixture login1_;
    qv::test::RoomServerProcess server_;
    // Created in `start`, because the screen size differs from test to test.
    std::unique_ptr<qv::test::XDisplay> display_;
    std::shared_ptr<qv::capture::X11ScreenCapturer> capturer_;
    JsPeer peer_;
    Engine engine_;
};

TEST_F(MeetingNativeScreenShareRoomTest, ADisplayThenAWindowReachBothClientsAtTheSharedSize)
{
    start({1920, 1080});
    // Held by pointer so that the test can close the window midway with `reset` and watch the
    // share end.
    auto windows = std::make_unique<qv::test::ColorWindows>(
        *display_, std::vector<qv::test::ColorWindows::Window> {{"Shared", Qt::blue, QRect(200, 150, 640, 400)}});
    ASSERT_TRUE(windows->ready()) << windows->output().toStdString();
    const std::uint32_t window = windows->id("Shared");
    ASSERT_TRUE(listed(window));
    const QString id = QString::number(window);
    const auto framed = display_->frameGeometry(id); // with the manager's decorations
    ASSERT_TRUE(framed);

    auto watcher = livekit::Room::create();
    const auto watched = std::make_shared<LastFrame>();
    // Each screen video track the watcher subscribes to gets the same renderer, so `watched`
    // follows the engine from the display share to the window share. Other sources are ignored.
    struct Subscriber final : livekit::RoomDelegate {
        std::shared_ptr<LastFrame> renderer;
        void onTrackSubscribed(livekit::Room &, const std::shared_ptr<livekit::RemoteParticipant> &,
                               const std::shared_ptr<livekit::RemoteTrackPublication> &publication,
                               const std::shared_ptr<livekit::Track> &track) override
        {
            if (publication->source() == livekit::TrackSource::ScreenShareVideo)
                if (const auto video = std::dynamic_pointer_cast<livekit::VideoTrack>(track))
                    video->addRenderer(renderer);
        }
    } subscriber;
    subscriber.renderer = watched;
    // Set before connecting, so that a subscription made right after the join is not missed.
    watcher->setDelegate(&subscriber);
    ASSERT_TRUE(awaitCompletion<qv::Result<void>>(
                    [&](auto d) {
                        watcher->connect(server_.url(), server_.joinToken(kRoom, QStringLiteral("1003")), std::nullopt,
                                         d);
                    },
                    kWait)
                    ->ok());

    // The engine outlives this body: its teardown ends a share a failed step left running.
    struct Heard {
        std::vector<std::optional<QRect>> frames;
        QStringList ended;
    };
    const auto heard = std::make_shared<Heard>();
    engine_.onScreenSourceFrame = [heard](const std::optional<QRect> &frame) { heard->frames.push_back(frame); };
    engine_.onScreenShareEnded = [heard](const QString &reason) { heard->ended << reason; };
    std::vector<std::optional<QRect>> &frames = heard->frames;
    const QStringList &ended = heard->ended;

    const auto displayShare = share({Kind::display, firstDisplay(), {}});
    ASSERT_TRUE(displayShare.ok()) << displayShare.error().message.toStdString();
    EXPECT_EQ(displayShare.value(), QSize(1920, 1080));
    ASSERT_TRUE(peer_.waitForVideo("1001", "screen_share", 10, 1920, 1080)) << peer_.diagnostics().toStdString();
    ASSERT_TRUE(waitUntil([&] { return watched->size() == QSize(1920, 1080); }, kWait));

    // Started while the display share still runs: the new source has to take over without a stop
    // in between.
    const auto windowShare = share({Kind::window, window, {}});
    ASSERT_TRUE(windowShare.ok()) << windowShare.error().message.toStdString();
    const QSize size = windowShare.value();
    EXPECT_TRUE(size.width() <= 1920 && size.height() <= 1080 && size.width() % 2 == 0) << size.width();
    // The share covers the window with its decorations, so the ratio is compared with the frame,
    // not with 640 x 400. With a 25 pixel title bar the frame would be 640 x 425, ratio 1.506; a
    // share of 640 x 424 gives 1.509 and passes, while the bare window's 1.6 would fail.
    EXPECT_NEAR(double(size.width()) / size.height(), double(framed->width()) / framed->height(), 0.02);
    ASSERT_TRUE(peer_.waitForVideo("1001", "screen_share", 10, size.width(), size.height()))
        << peer_.diagnostics().toStdString();
    ASSERT_TRUE(waitUntil([&] { return watched->size() == size; }, kWait));
    // Five further frames show that the window share keeps delivering, and the picture examined
    // below is not the very first one after the switch.
    const int before = watched->count();
    ASSERT_TRUE(waitUntil([&] { return watched->count() >= before + 5; }, kWait));
    const QImage picture = watched->image();
    EXPECT_TRUE(picture.save(QDir(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR)).filePath("meeting-window-share.png")));
    // The middle of the picture is the blue window.
    const QColor middle = picture.pixelColor(picture.width() / 2, picture.height() / 2);
    // Pure blue is 0, 0, 255, but lossy video coding shifts colours, so the limits leave a wide
    // margin.
    EXPECT_GT(middle.blue(), 180);
    EXPECT_LT(middle.red(), 80);

    // Moving and resizing the window is reported as its new frame, in top-left screen coordinates.
    frames.clear();
    // The list was just emptied, so its last entry stems from after the move. The limit is 480
    // rather than 500 because the frame's corner may lie a little left of the requested position;
    // the old x of about 200 stays far below it.
    ASSERT_TRUE(display_->run("xdotool", {"windowmove", id, "500", "300"}));
    ASSERT_TRUE(
        waitUntil([&] { return !frames.empty() && frames.back() && frames.back()->topLeft().x() >= 480; }, kWait));
    ASSERT_TRUE(display_->run("xdotool", {"windowsize", id, "800", "500"}));
    // Decorations can only add to the 800 pixels asked for. The list needs no check for emptiness
    // here, as the wait before it saw an entry and the callback only appends.
    ASSERT_TRUE(waitUntil([&] { return frames.back() && frames.back()->width() >= 800; }, kWait));
    const auto frame = display_->frameGeometry(id);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frames.back()->size(), frame->size());
    // The size must match exactly, the position only roughly: an offset of 5 across and 20 down
    // sums to 25 and still passes.
    EXPECT_LE((frames.back()->topLeft() - frame->topLeft()).manhattanLength(), 25);

    // Closing it ends the share once.
    windows.reset();
    ASSERT_TRUE(waitUntil([&] { return !ended.isEmpty(); }, kWait));
    // A condition that never holds makes this a plain two-second delay, in which a second end
    // report would have time to arrive and spoil the count below.
    waitUntil([] { return false; }, 2s);
    EXPECT_EQ(ended.size(), 1);
    EXPECT_FALSE(engine_.localScreenPublication());
    EXPECT_TRUE(peer_.waitFor(JsPeer::is("trackUnpublished", {{"from", "1001"}, {"source", "screen_share"}})));
    // `subscriber` is declared after `watcher` and so is destroyed before it; the room must not
    // keep a pointer to it.
    watcher->setDelegate(nullptr);
}

// A stop between the start and its completion cancels it, for a display and for a window: no
// "screen" reaches the peer and no wake lock is held, while a share that completes holds one.
TEST_F(MeetingNativeScreenShareRoomTest, AStopDuringTheStartLeavesNothingPublishedOrHeld)
{
    // Larger than the shared size on purpose: the completed share further down must come out as
    // 1920 x 1080, which is 2560 x 1440 divided by 4/3 on both sides.
    start({2560, 1440});
    qv::test::ColorWindows windows(*display_, {{"Shared", Qt::green, QRect(100, 100, 500, 300)}});
    ASSERT_TRUE(windows.ready()) << windows.output().toStdString();
    ASSERT_TRUE(listed(windows.id("Shared")));
    for (const MeetingScreenSource &source : {MeetingScreenSource {Kind::display, firstDisplay(), {}},
                                              MeetingScreenSource {Kind::window, windows.id("Shared"), {}}}) {
        // The callback owns a share of the result, so a late answer has somewhere to go even if
        // the test has already given up. The inner optional stays empty until the answer comes.
        const auto outcome = std::make_shared<std::optional<qv::Result<QSize>>>();
        // Called directly and not through `share`, which would wait for the completion and leave
        // no gap for the stop.
        engine_.startScreenShare(source, MeetingNativeRoomShare::profileFor(2),
                                 [outcome](qv::Result<QSize> done) { *outcome = done; });
        engine_.stopScreenShare();
        ASSERT_TRUE(waitUntil([&] { return outcome->has_value(); }, kWait));
        // A cancelled start still has to answer, with an error; a callback that was silently
        // dropped would fail the wait above.
        ASSERT_FALSE((*outcome)->ok());
        EXPECT_EQ((*outcome)->error().message, "屏幕共享已取消");
        EXPECT_FALSE(engine_.localScreenPublication());
        EXPECT_FALSE(engine_.screenShare().capturingWindow());
        EXPECT_EQ(screenSaver_.held(), 0u);
        EXPECT_EQ(ownInhibits(), 0u);
    }
    // Proving that nothing arrives means waiting the full three seconds whenever the test passes.
    EXPECT_FALSE(peer_.waitFor(JsPeer::is("trackSubscribed", {{"from", "1001"}}), 3s))
        << "a cancelled share reached the peer";

    // The same engine has to share normally after two cancelled starts.
    const auto shared = share({Kind::display, firstDisplay(), {}});
    ASSERT_TRUE(shared.ok()) << shared.error().message.toStdString();
    EXPECT_EQ(shared.value(), QSize(1920, 1080));
    EXPECT_TRUE(waitUntil([&] { return screenSaver_.held() == 1u; }, kWait));
    EXPECT_EQ(ownInhibits(), 1u);
    // A login1 inhibitor lasts until its file descriptor is closed, so the release shows as one
    // descriptor fewer. The count is relative because the peer's browser may hold one too: with
    // both held it goes from 2 to 1.
    const std::size_t open = login1_.openDescriptors();
    ASSERT_TRUE(peer_.waitForVideo("1001", "screen_share", 5, 1920, 1080)) << peer_.diagnostics().toStdString();
    awaitCompletion<bool>([&](auto d) { engine_.stopScreenShare([d] { d(true); }); }, kWait);
    EXPECT_TRUE(waitUntil([&] { return screenSaver_.held() == 0u; }, kWait));
    EXPECT_TRUE(login1_.awaitOpenDescriptors(open - 1));
}

// The shared program plays 440 Hz for exactly 3 s while this process plays 1000 Hz (remote voices,
// never to be relayed): the transcription peer receives the program's tone whole and in order.
TEST_F(MeetingNativeScreenShareRoomTest, TheTranscriptionPeerHearsTheSharedProgramInOrderAndNotUs)
{
    // Declared first, so it is the last local to go: the playback and the program end before the
    // sound server they use.
    qv::test::PulseServer pulse;
    ASSERT_TRUE(pulse.running()) << pulse.log().toStdString();
    start({1920, 1080}, QStringLiteral("asr-1"), {ScreenAudioRelay::kTopic});
    const auto audio = qv::AudioSystem::create();
    // Must outlive `playback`, whose callback refers to it; being declared earlier, it does. At
    // 0.9 of full scale its peaks are near 29,000, far above the threshold of 2000 used below, so
    // a relayed trace of it would be hard to miss.
    qv::test::ToneGenerator ours(1000, 0.9, 48000, 1);
    auto playback = audio->startPlayback({}, {48000, 1}, [&](auto chunk) { ours.fill(chunk); });
    ASSERT_TRUE(playback.ok()) << playback.error().message.toStdString();

    constexpr int kRate = 48000;
    constexpr int kToneSamples = 3 * kRate;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The program's stream keeps half a second queued (libpulse reads this variable): on a loaded
    // machine its 40 ms ran dry, and the silence the server played meanwhile stretched the tone.
    environment.insert(QStringLiteral("PULSE_LATENCY_MSEC"), QStringLiteral("500"));
    // Five seconds of silence first, while the share and its sound start.
    qv::test::ChildProcess program(
        QStringLiteral(QUORVANE_CAPTURE_WINDOWS),
        {"--volume", "0.5", "--tone-span", QString::number(5 * kRate), QString::number(kToneSamples), "--tone", "440"},
        environment);
    ASSERT_TRUE(program.waitForLine(QRegularExpression(QStringLiteral("^TONE "))));
    const auto shared = share({Kind::display, firstDisplay(), {}});
    ASSERT_TRUE(shared.ok()) << shared.error().message.toStdString();
    // The relay is waited for separately, as a completed share does not yet mean that its sound is
    // running.
    ASSERT_TRUE(waitUntil([&] { return engine_.screenShare().relay().running(); }, kWait));
    EXPECT_EQ(engine_.screenShare().relay().identity(), "asr-1");
    waitUntil([] { return false; }, 9s); // the silence, the tone and a second more
    awaitCompletion<bool>([&](auto d) { engine_.stopScreenShare([d] { d(true); }); }, kWait);

    const auto bytes = peer_.waitFor(JsPeer::is("bytes", {{"from", "1001"}, {"topic", "qv-screen-audio"}}));
    ASSERT_TRUE(bytes) << peer_.diagnostics().toStdString();
    const std::vector<std::int16_t> samples = qv::test::pcmSamples(JsPeer::payloadOf(*bytes));
    // The tone is what rises above silence; ours, at 0.9, would be everywhere.
    const auto loud = [](std::int16_t s) { return std::abs(int(s)) > 2000; };
    const auto first = std::ranges::find_if(samples, loud);
    const auto last = std::ranges::find_if(samples.rbegin(), samples.rend(), loud);
    ASSERT_NE(first, samples.end()) << "no tone in " << samples.size() << " samples";
    // Only the quiet ends are cut; the low samples around each zero crossing inside the tone stay.
    // `last.base()` points one past the last loud sample: with loud samples at 3 and 7, the range
    // is 3 up to but not including 8, five samples.
    const std::vector<std::int16_t> tone(first, last.base());
    // The tolerance of 480 samples is 10 ms out of 144,000 samples, enough for the soft edges lost
    // to the threshold.
    EXPECT_NEAR(double(tone.size()), double(kToneSamples), 480.0) << "a chunk went missing or came twice";
    EXPECT_NEAR(qv::test::measureTone(tone, kRate, 1).hz, 440, 10);
    // Between rising zero crossings lie 48000 / 440 = 109.1 samples: a lost, repeated or swapped chunk
    // (or a second tone) breaks the rhythm.
    std::vector<std::size_t> rises;
    for (std::size_t i = 1; i < tone.size(); ++i)
        if (tone[i - 1] < 0 && tone[i] >= 0)
            rises.push_back(i);
    // Three seconds at 440 Hz hold about 1320 periods. Without this check, a nearly empty list
    // would let the loop below pass without testing anything.
    ASSERT_GT(rises.size(), 1000u);
    for (std::size_t i = 1; i < rises.size(); ++i) {
        const std::size_t period = rises[i] - rises[i - 1];
        // Whole-sample distances for 109.1 are 109 or 110, with one sample of slack on either
        // side. Losing 480 samples, for example, removes 4.4 periods, which shifts the phase and
        // pushes a distance well out of this range.
        ASSERT_TRUE(period >= 108 && period <= 111) << "a jump at sample " << rises[i] << ": " << period;
    }
}

// What the default speaker plays, as its monitor hears it.
class SpeakerMonitor {
public:
    // If the capture cannot be opened, `stream_` stays null and `running` tells the caller. The
    // callback holds `this`, so the object has to stay where it was built.
    explicit SpeakerMonitor(qv::AudioSystem &audio)
    {
        auto stream = audio.startCapture(QStringLiteral("speaker.monitor"), {48000, 1}, [this](auto chunk) {
            std::lock_guard guard(lock_);
            samples_.insert(samples_.end(), chunk.begin(), chunk.end());
        });
        if (stream)
            stream_ = std::move(stream).value();
    }
    bool running() const { return stream_ != nullptr; }
    // What plays during the next `span`, after a moment for a change just made to be heard.
    std::vector<std::int16_t> next(std::chrono::milliseconds span)
    {
        waitUntil([] { return false; }, 500ms);
        {
            std::lock_guard guard(lock_);
            // Cleared after the settling time, so that sound from before the change is not
            // counted. The lock is released again before the long wait, or the capture callback
            // could not append anything.
            samples_.clear();
        }
        waitUntil([] { return false; }, span);
        std::lock_guard guard(lock_);
        return samples_;
    }

private:
    std::mutex lock_;
    std::vector<std::int16_t> samples_;
    // Declared last and therefore destroyed first: the capture ends before the buffer and the lock
    // its callback uses.
    std::unique_ptr<qv::AudioStream> stream_;
};

// Another participant's shared sound plays as received, is silent while the local share runs and
// plays again after it.
TEST_F(MeetingNativeScreenShareRoomTest, OthersSharedSoundIsSilentOnlyWhileTheLocalShareRuns)
{
    qv::test::PulseServer pulse;
    ASSERT_TRUE(pulse.running()) << pulse.log().toStdString();
    start({1920, 1080});
    peer_.send({{"cmd", "publishScreenAudio"}, {"hz", 440}});
    ASSERT_TRUE(peer_.waitFor(JsPeer::is("published", {{"name", "screen-audio"}})))
        << peer_.diagnostics().toStdString();
    const auto audio = qv::AudioSystem::create();
    SpeakerMonitor speaker(*audio);
    ASSERT_TRUE(speaker.running());

    // Every call listens afresh and takes about a second and a half. The peak comes with the
    // frequency because a frequency measured on silence means nothing; an empty recording gives 0
    // for it.
    const auto heard = [&] {
        const auto samples = speaker.next(1s);
        return std::pair(qv::test::peak(samples), samples.empty() ? 0.0 : qv::test::measureTone(samples, 48000, 1).hz);
    };
    // Repeated until loud, since the engine needs time to subscribe to the track and start playing
    // it.
    ASSERT_TRUE(waitUntil([&] { return heard().first > 3000; }, kWait)) << "the shared sound never played";
    EXPECT_NEAR(heard().second, 440, 10);

    ASSERT_TRUE(share({Kind::display, firstDisplay(), {}}).ok());
    // Measured once, without retrying: the sound must already be silent when the share reports
    // success, apart from the half second `next` allows for settling.
    EXPECT_LT(heard().first, 100) << "the other's shared sound plays during the local share";

    awaitCompletion<bool>([&](auto d) { engine_.stopScreenShare([d] { d(true); }); }, kWait);
    // Kept in a variable so that both checks judge the same second of sound; calling `heard` twice
    // would record twice.
    const auto after = heard();
    EXPECT_GT(after.first, 3000);
    EXPECT_NEAR(after.second, 440, 10);
}

// Who received "qv-screen-audio" streams, and whether the last one is still open.
struct StreamWatch final : livekit::ByteStreamHandler {
    void onByteStreamOpened(const livekit::ByteStreamInfo &, const QString &) override { opened += 1; }
    void onByteStreamChunk(const QString &, const QByteArray &chunk) override { bytes += chunk.size(); }
    void onByteStreamClosed(const QString &, const std::optional<QString> &) override { closed += 1; }
    // Atomic, so the test can poll the counters whichever thread the handler's callbacks run on.
    std::atomic<int> opened {0};
    std::atomic<int> closed {0};
    std::atomic<qint64> bytes {0};
};

// The relay follows the service participants as they come and go through the room server, with
// the display's sound under a private sound server.
TEST_F(MeetingNativeScreenShareRoomTest, TheSoundMovesToTheRecorderWhenTranscriptionLeavesAndBack)
{
    qv::test::PulseServer pulse;
    ASSERT_TRUE(pulse.running()) << pulse.log().toStdString();
    start({1920, 1080});
    ASSERT_TRUE(share({Kind::display, firstDisplay(), {}}).ok());
    // The only other participant so far is "1002", which is no service, so the share runs without
    // relaying sound.
    EXPECT_FALSE(engine_.screenShare().relay().running());

    // The handler is registered before connecting, because the relay may open its stream as soon
    // as the participant appears. EXPECT is used since ASSERT cannot appear in a function that
    // returns a value.
    const auto joinService = [&](const QString &identity, const std::shared_ptr<StreamWatch> &watch) {
        auto room = livekit::Room::create();
        EXPECT_TRUE(room->registerByteStreamHandler(ScreenAudioRelay::kTopic, watch).ok());
        const auto joined = awaitCompletion<qv::Result<void>>(
            [&](auto d) { room->connect(server_.url(), server_.joinToken(kRoom, identity), std::nullopt, d); }, kWait);
        EXPECT_TRUE(joined && joined->ok());
        return room;
    };
    const auto leave = [&](std::shared_ptr<livekit::Room> &room) {
        awaitCompletion<qv::Result<void>>([&](auto d) { room->disconnect(d); }, kWait);
        room.reset();
    };
    // An empty `identity` matches a relay without a target, so the same helper also waits for the
    // relay to let go.
    const auto relayTo = [&](const std::optional<QString> &identity) {
        return waitUntil([&] { return engine_.screenShare().relay().identity() == identity; }, kWait);
    };
    const auto recorderWatch = std::make_shared<StreamWatch>();
    const auto asrWatch = std::make_shared<StreamWatch>();
    auto recorder = joinService("recorder-1", recorderWatch);
    ASSERT_TRUE(relayTo("recorder-1"));
    auto asr = joinService("asr-1", asrWatch);
    // Transcription takes precedence: the sound moves to "asr-1" although the recorder is still in
    // the room.
    ASSERT_TRUE(relayTo("asr-1"));
    ASSERT_TRUE(waitUntil([&] { return asrWatch->bytes > 0; }, kWait)) << "the display's sound reaches asr-1";
    EXPECT_TRUE(waitUntil([&] { return recorderWatch->closed == 1; }, kWait)) << "the recorder's stream is closed";

    leave(asr);
    // The recorder never left, so the relay has to find it among the present participants and not
    // through a new join.
    ASSERT_TRUE(relayTo("recorder-1"));
    leave(recorder);
    ASSERT_TRUE(relayTo(std::nullopt));
    // The share has been running all along, so a service that joins after the relay lost its last
    // target must start it again.
    recorder = joinService("recorder-1", recorderWatch);
    ASSERT_TRUE(relayTo("recorder-1"));
    leave(recorder);
}

} // namespace
