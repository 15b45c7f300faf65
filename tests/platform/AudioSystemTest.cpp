/*
 * Runs the audio system against a sound server that the tests start themselves and checks it end
 * to end: device lists, default and hot-plug changes, captures, playbacks and refusals. Most tests
 * play a generated tone into a sink and capture from the source that hears it, then measure
 * frequency and level of what came through. Tests on the shared fixture need the server up before
 * the system is created. The last tests go without it: they take the server away, point the client
 * at a missing socket, or at one that never replies, and expect a system that reports itself
 * unsupported with an error. Results that arrive asynchronously are polled up to a generous bound.
 */
#include "platform/audio/AudioSystem.h"

#include "tests/fixtures/PulseServer.h"
#include "tests/fixtures/Tone.h"
#include "tests/fixtures/Wait.h"

#include <QLocalServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>

namespace qv {
namespace {

using namespace std::chrono_literals;
using test::PulseServer;
using test::SoundCollector;

// Generous: the machine running the tests is shared and loaded.
constexpr auto kAudioWait = 30s;
// Half a second of sound is enough to tell a tone's frequency to 5 Hz.
constexpr std::size_t kHalfSecond = 50;

// Keeps the order of the endpoints, so comparing the result with a whole list checks order and
// completeness as well as the names.
QStringList ids(const std::vector<AudioEndpoint> &endpoints)
{
    QStringList found;
    for (const auto &endpoint : endpoints)
        found << endpoint.id;
    return found;
}

// Returns a list rather than one id, so a comparison with a single name also fails when two
// endpoints claim to be the default or none does.
QStringList defaults(const std::vector<AudioEndpoint> &endpoints)
{
    QStringList found;
    for (const auto &endpoint : endpoints) {
        if (endpoint.isDefault)
            found << endpoint.id;
    }
    return found;
}

class AudioSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running, so the bodies can use `system_`
        // without checking it again.
        ASSERT_TRUE(server_.running()) << server_.log().toStdString();
        system_ = AudioSystem::create();
        ASSERT_TRUE(system_->isSupported()) << system_->error().message.toStdString();
    }

    // Plays a tone into `sink` and answers what `source` heard of it.
    test::ToneMeasurement playAndHear(const QString &sink, const QString &source, AudioFormat format, double hz)
    {
        // Declared before the capture, as `tone` is before the playback: the callbacks hold
        // references to them, and locals are destroyed in reverse order, so each stream goes
        // before the object its callback uses.
        SoundCollector heard;
        auto capture = system_->startCapture(source, format, [&](auto chunk) { heard.add(chunk); });
        EXPECT_TRUE(capture.ok()) << capture.error().message.toStdString();
        test::ToneGenerator tone(hz, 0.5, format.sampleRate, format.channels);
        auto playback = system_->startPlayback(sink, format, [&](auto chunk) { tone.fill(chunk); });
        EXPECT_TRUE(playback.ok()) << playback.error().message.toStdString();
        // ASSERT macros return void and can't be used in a function with a result. The failures
        // are already recorded above, and the empty measurement only ends the helper.
        if (!capture || !playback)
            return {};
        EXPECT_TRUE(test::waitUntil([&] { return heard.chunks() >= kHalfSecond; }, kAudioWait));
        return test::measureTone(heard.samples(), format.sampleRate, format.channels);
    }

    // Members are destroyed in reverse order, so the fixture lets go of its system before the
    // server stops.
    PulseServer server_;
    std::shared_ptr<AudioSystem> system_;
};

TEST_F(AudioSystemTest, ListsMicrophonesSpeakersAndTheSystemAudioMonitor)
{
    // These lists are the server's starting set. `mic_feed` counts as a speaker because it is a
    // sink; what is played into it is heard on `mic`.
    EXPECT_EQ(ids(system_->microphones()), QStringList({"mic", "line_in"})) << "monitors are not microphones";
    EXPECT_EQ(defaults(system_->microphones()), QStringList({"mic"}));
    EXPECT_EQ(ids(system_->speakers()), QStringList({"speaker", "headphones", "mic_feed"}));
    EXPECT_EQ(defaults(system_->speakers()), QStringList({"speaker"}));
    const auto microphone = system_->microphones().front();
    EXPECT_EQ(microphone.name, "Test Microphone");
    EXPECT_EQ(microphone.channels, 2);
    EXPECT_EQ(microphone.sampleRate, 48000);
    ASSERT_TRUE(system_->systemAudio());
    EXPECT_EQ(system_->systemAudio()->id, "speaker.monitor") << "the default speaker's monitor";
    EXPECT_TRUE(system_->error().message.isEmpty());
}

TEST_F(AudioSystemTest, FollowsDeviceAndDefaultChangesAndAnnouncesThem)
{
    // The handler stays with the fixture's system until its teardown, after this body has returned.
    const auto announced = std::make_shared<std::atomic<int>>(0);
    system_->setDevicesChangedHandler([announced] { ++*announced; });

    ASSERT_TRUE(server_.pactl({"set-default-sink", "headphones"}));
    ASSERT_TRUE(
        test::waitUntil([&] { return defaults(system_->speakers()) == QStringList({"headphones"}); }, kAudioWait));
    EXPECT_EQ(system_->systemAudio()->id, "headphones.monitor") << "system audio follows the default speaker";

    // Counted after the new default has shown up, so announcements up to this point can't pass for
    // the one the added sink must cause.
    const int before = *announced;
    ASSERT_TRUE(server_.pactl({"load-module", "module-null-sink", "sink_name=usb_headset"}));
    ASSERT_TRUE(test::waitUntil([&] { return ids(system_->speakers()).contains("usb_headset"); }, kAudioWait));
    EXPECT_TRUE(test::waitUntil([&] { return *announced > before; }, kAudioWait));
    // A null sink brings a monitor source of its own, which must stay out of the microphones just
    // like those of the first sinks.
    EXPECT_FALSE(ids(system_->microphones()).contains("usb_headset.monitor"));
}

struct ToneCase {
    // Becomes the end of the test's name, so it may hold only letters, digits and underscores and
    // must differ between cases.
    const char *label;
    const char *sink;
    const char *source;
    int channels;
    double hz;
};

class AudioSystemToneTest : public AudioSystemTest, public ::testing::WithParamInterface<ToneCase> {};

TEST_P(AudioSystemToneTest, HearsWhatIsPlayed)
{
    const auto &tone = GetParam();
    const auto heard = playAndHear(tone.sink, tone.source, {48000, tone.channels}, tone.hz);
    EXPECT_NEAR(heard.hz, tone.hz, 10.0);
    // The level is that of the sine's RMS: 0.5 / √2 is about 0.354 of full scale, and
    // 20·log10(0.354) is about -9.03 dB.
    EXPECT_NEAR(heard.dbfs, -9.0, 2.0) << "a sine at half of full scale";
}

INSTANTIATE_TEST_SUITE_P(Routes, AudioSystemToneTest,
                         ::testing::Values(ToneCase {"SystemAudioMono", "", "speaker.monitor", 1, 440.0},
                                           ToneCase {"ChosenSpeakerStereo", "headphones", "headphones.monitor", 2,
                                                     1000.0},
                                           ToneCase {"ChosenMicrophone", "mic_feed", "mic", 1, 660.0}),
                         [](const auto &info) { return std::string(info.param.label); });

TEST_F(AudioSystemTest, RunningStreamsMoveAndChangeVolume)
{
    // The measurements below pass one channel, so they rely on the default format being mono.
    const AudioFormat format;
    SoundCollector speaker, headphones;
    auto onSpeaker = system_->startCapture("speaker.monitor", format, [&](auto chunk) { speaker.add(chunk); });
    auto onHeadphones = system_->startCapture("headphones.monitor", format, [&](auto chunk) { headphones.add(chunk); });
    ASSERT_TRUE(onSpeaker && onHeadphones);
    test::ToneGenerator tone(440.0, 0.5, format.sampleRate, format.channels);
    auto playback = system_->startPlayback("speaker", format, [&](auto chunk) { tone.fill(chunk); });
    ASSERT_TRUE(playback.ok()) << playback.error().message.toStdString();
    EXPECT_EQ(playback.value()->deviceId(), "speaker");
    // The stream must be running on the first speaker before it is moved; otherwise the test would
    // cover only a start on the second.
    ASSERT_TRUE(test::waitUntil([&] { return speaker.chunks() >= 5; }, kAudioWait));

    ASSERT_TRUE(playback.value()->moveTo("headphones").ok());
    ASSERT_TRUE(test::waitUntil([&] { return headphones.chunks() >= kHalfSecond; }, kAudioWait));
    EXPECT_NEAR(test::measureTone(headphones.samples(), format.sampleRate, 1).hz, 440.0, 10.0);
    // Polled, since the reported device may change later than the move call returns.
    EXPECT_TRUE(test::waitUntil([&] { return playback.value()->deviceId() == "headphones"; }, kAudioWait));

    // A quarter of the amplitude is 12 dB less.
    ASSERT_TRUE(playback.value()->setVolume(0.25).ok());
    // Sound from before the change may still be on its way, so this waits for the level to fall.
    // From about -9 dB the tone goes to 0.5 · 0.25 = 0.125 of full scale, which is about -21 dB
    // RMS; -19 is the upper edge of the tolerance checked next.
    ASSERT_TRUE(
        test::waitUntil([&] { return headphones.measureNext(10, format.sampleRate, 1).dbfs < -19.0; }, kAudioWait));
    EXPECT_NEAR(test::measureTone(headphones.samples(), format.sampleRate, 1).dbfs, -21.0, 2.0);
    EXPECT_GT(playback.value()->latency().count(), 0);
}

// A new stream plays at once, as on a sound card, on every speaker of the test server and
// whenever it starts: null sinks that nothing asks for low latency render two seconds ahead, and
// a new stream could then only rewind its own 10 ms of that.
TEST_F(AudioSystemTest, ANewPlaybackIsHeardWithinItsLatency)
{
    const AudioFormat format {48000, 2};
    // Each sink is paired with the source on which its sound can be heard.
    const struct {
        const char *sink, *source;
    } routes[] = {{"speaker", "speaker.monitor"}, {"headphones", "headphones.monitor"}, {"mic_feed", "mic"}};
    for (int round = 0; round < 2; ++round) { // right after the server started, and later
        for (const auto &route : routes) {
            SCOPED_TRACE(route.sink);
            using Steady = std::chrono::steady_clock;
            // Clock ticks of the first audible chunk, with zero meaning nothing heard yet. The
            // plain tick count lets the capture callback hand the time to the waiting test through
            // an atomic.
            std::atomic<Steady::rep> heardAt {0};
            auto capture = system_->startCapture(route.source, format, [&](auto chunk) {
                // Only the first chunk with a peak above 1000 sets the time; quieter ones are
                // passed over, and later ones find it already set.
                if (!heardAt && test::peak(chunk) > 1000)
                    heardAt = Steady::now().time_since_epoch().count();
            });
            ASSERT_TRUE(capture.ok()) << capture.error().message.toStdString();
            test::ToneGenerator tone(440.0, 0.5, format.sampleRate, format.channels);
            // Taken before the playback is opened, so the 250 ms below include setting up the
            // stream and the way back through the capture.
            const auto opened = Steady::now();
            auto playback = system_->startPlayback(route.sink, format, [&](auto chunk) { tone.fill(chunk); });
            ASSERT_TRUE(playback.ok()) << playback.error().message.toStdString();
            ASSERT_TRUE(test::waitUntil([&] { return heardAt.load() != 0; }, kAudioWait));
            const auto delay = Steady::time_point(Steady::duration(heardAt.load())) - opened;
            EXPECT_LT(delay, 250ms);
            EXPECT_LT(playback.value()->latency(), 100ms);
        }
    }
}

TEST_F(AudioSystemTest, RefusesUnknownDevicesFormatsAndVolumes)
{
    // Each refusal below has one thing wrong: here the name, further down six channels at a usual
    // rate, then an odd rate with one channel.
    const auto unknown = system_->startCapture("no-such-mic", {}, [](auto) {});
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().code, std::int64_t(AudioErrorCode::NotFound));
    EXPECT_EQ(system_->startPlayback("mic", {}, [](auto) {}).error().code, std::int64_t(AudioErrorCode::NotFound))
        << "a microphone is no speaker";
    EXPECT_EQ(system_->startCapture("", {48000, 6}, [](auto) {}).error().code,
              std::int64_t(AudioErrorCode::InvalidArgument));
    EXPECT_EQ(system_->startCapture("", {44101, 1}, [](auto) {}).error().code,
              std::int64_t(AudioErrorCode::InvalidArgument));

    auto playback = system_->startPlayback("speaker", {}, [](auto) {});
    ASSERT_TRUE(playback.ok());
    EXPECT_EQ(playback.value()->setVolume(1.5).error().code, std::int64_t(AudioErrorCode::InvalidArgument));
    // `line_in` exists, but as a microphone, so it can't be a target for playback. The refused
    // move must leave the stream where it was, which the next check confirms.
    EXPECT_EQ(playback.value()->moveTo("line_in").error().code, std::int64_t(AudioErrorCode::NotFound));
    EXPECT_EQ(playback.value()->deviceId(), "speaker");
}

TEST(AudioSystemWithoutServerTest, ServerGoingAwayLeavesAnUnsupportedSystem)
{
    auto server = std::make_unique<PulseServer>();
    ASSERT_TRUE(server->running()) << server->log().toStdString();
    auto system = AudioSystem::create();
    ASSERT_TRUE(system->isSupported());
    std::atomic<bool> announced {false};
    system->setDevicesChangedHandler([&] { announced = true; });
    auto capture = system->startCapture("", {}, [](auto) {});
    ASSERT_TRUE(capture.ok());

    // Ends the server while the system and an open capture still use it. The loss is noticed
    // asynchronously, hence the waits before the state is checked.
    server.reset();
    ASSERT_TRUE(test::waitUntil([&] { return !system->isSupported(); }, kAudioWait));
    EXPECT_TRUE(test::waitUntil([&] { return announced.load(); }, kAudioWait));
    EXPECT_TRUE(system->speakers().empty());
    EXPECT_EQ(system->error().code, std::int64_t(AudioErrorCode::NoServer));
    EXPECT_EQ(system->startPlayback("", {}, [](auto) {}).error().code, std::int64_t(AudioErrorCode::NoServer));
    // Released by hand while the system is still alive, so that closing a stream whose server has
    // gone is part of the test.
    capture.value().reset();
}

// Points libpulse at a server address for one test.
class ServerAddress {
public:
    // Must be constructed before `AudioSystem::create()`, which connects to the address in force
    // at that time. The destructor removes the variable so that it doesn't reach later tests.
    explicit ServerAddress(const QString &address) { qputenv("PULSE_SERVER", address.toUtf8()); }
    ~ServerAddress() { qunsetenv("PULSE_SERVER"); }
};

TEST(AudioSystemWithoutServerTest, NoServerGivesTheNullSystemWithTheReason)
{
    QTemporaryDir dir;
    // A path inside a fresh temporary directory, so no socket can exist there.
    ServerAddress address("unix:" + dir.path() + "/missing");
    const auto system = AudioSystem::create();
    EXPECT_FALSE(system->isSupported());
    EXPECT_EQ(system->error().domain, kAudioErrorDomain);
    EXPECT_EQ(system->error().code, std::int64_t(AudioErrorCode::NoServer));
    EXPECT_TRUE(system->error().message.startsWith("no sound server: ")) << system->error().message.toStdString();
    EXPECT_TRUE(system->microphones().empty());
    EXPECT_FALSE(system->systemAudio());
    const auto capture = system->startCapture("", {}, [](auto) {});
    ASSERT_FALSE(capture.ok());
    // The refusal carries the very error the system reports, so a caller learns the reason from
    // either.
    EXPECT_EQ(capture.error(), system->error());
}

TEST(AudioSystemWithoutServerTest, AServerThatNeverAnswersIsGivenUpAfterTheBound)
{
    QTemporaryDir dir;
    QLocalServer silent; // accepts connections and never says a word
    ASSERT_TRUE(silent.listen(dir.path() + "/silent"));
    // Connecting succeeds here, unlike with the missing socket, so only the time limit can end the
    // wait for a reply.
    ServerAddress address("unix:" + silent.fullServerName());
    // The short bound keeps the test quick. Both failures share the code `NoServer`, so the
    // message is what tells a silent server from an absent one.
    const auto system = AudioSystem::create(500ms);
    EXPECT_FALSE(system->isSupported());
    EXPECT_EQ(system->error().code, std::int64_t(AudioErrorCode::NoServer));
    EXPECT_TRUE(system->error().message.contains("did not answer")) << system->error().message.toStdString();
}

} // namespace
} // namespace qv
