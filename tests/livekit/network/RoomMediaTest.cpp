// Rooms of this library in one process, each with its own WebRTC stack and audio module, joined
// through the local room server: they announce themselves and their tracks as the LiveKit SDKs
// do, see each other's cameras at the layers they ask for, share a screen, and hear each other
// through a private sound server.
#include "livekit/AudioManager.h"
#include "livekit/RemoteAudioTrack.h"
#include "livekit/RemoteVideoTrack.h"
#include "platform/audio/AudioSystem.h"
#include "tests/fixtures/PulseServer.h"
#include "tests/fixtures/Tone.h"
#include "tests/livekit/RoomBackendFixture.h"

#include <QColor>
#include <QImage>
#include <gtest/gtest.h>

#include <cmath>

namespace livekit::test {
namespace {

using namespace std::chrono_literals;

// The tone is generated and measured at this same rate. Were it measured as 24000 instead, the 660
// Hz tone would read as 330 Hz.
constexpr int kRate = 48000;

// Gives each test its own sound server, room server and clients, while the audio manager and the
// capture devices are settings of the whole process. SetUp therefore installs those before a room
// exists, and TearDown takes them back out, so that nothing carries over to the next test.
class RoomMediaTest : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body, but TearDown still runs, so TearDown has to cope
    // with having no clients.
    void SetUp() override
    {
        ASSERT_TRUE(sound_.running()) << sound_.log().toStdString();
        auto &manager = AudioManager::shared();
        manager.setDeviceSource(nullptr);
        manager.prepare();
        ASSERT_TRUE(manager.setInputDevice("mic").ok());
        ASSERT_TRUE(manager.setOutputDevice("headphones").ok());
        // Cameras on real time: the frames here cross a real network stack.
        setCaptureDevices(std::make_shared<SyntheticCaptureDevices>(qv::QtScheduler::shared()));
    }
    void TearDown() override
    {
        // The rooms go first, while the capture devices and audio devices they were using are
        // still installed. Resetting those globals earlier would change them under live rooms.
        clients_.clear();
        setCaptureDevices(nullptr);
        AudioManager::shared().setDeviceSource(nullptr);
    }

    // Creates a room that reports to the client's own log, connects it with a token for `identity`
    // and waits for the outcome. A failed connection is recorded with EXPECT because ASSERT can't
    // be used in a function that returns a value, so the client is kept and returned even then.
    // The reference stays valid over later joins: the vector holds pointers, and growing it moves
    // those, not the clients.
    Client &join(const QString &identity, RoomOptions options = {}, ConnectOptions connect = {})
    {
        auto client = std::make_unique<Client>();
        client->room = Room::create(std::move(options), client->log.get());
        const QString token = backend_->token({identity, identity, {}, {}, {}});
        const auto joined =
            await<void>([&](Completion<void> done) { client->room->connect(backend_->url(), token, connect, done); });
        EXPECT_TRUE(joined.ok()) << identity.toStdString() << ": " << joined.error().message.toStdString();
        clients_.push_back(std::move(client));
        return *clients_.back();
    }

    // Finds what `subscriber` knows of a track by the publisher's identity and the track's name.
    // The result is null when the participant is unknown or has no publication of that name, so
    // tests wait for the "subscribed" log line before they use it. The last test relies on null to
    // show that a track never appeared.
    static std::shared_ptr<RemoteTrackPublication> remote(const Client &subscriber, const QString &publisher,
                                                          const QString &name)
    {
        const auto participant = subscriber.room->remoteParticipant(publisher);
        // An unknown participant yields an empty list, so the loop is skipped and null is
        // returned. The loop keeps the temporary vector alive until it ends.
        for (const auto &publication : participant ? participant->remoteTrackPublications()
                                                   : std::vector<std::shared_ptr<RemoteTrackPublication>> {})
            if (publication->name() == name)
                return publication;
        return nullptr;
    }

    // The order of these members matters: `backend_` is made from `clock_`, so it must come after
    // it. Destruction runs backwards, so clients go before the backend and the sound server goes
    // last.
    qv::test::PulseServer sound_;
    qv::SystemClock clock_;
    std::unique_ptr<RoomBackend> backend_ = makeNetworkBackend(clock_);
    std::vector<std::unique_ptr<Client>> clients_;
};

// A 640x480 camera with one lower layer, which gives two encodings: 320x240 at up to 150 kbit/s
// and the full size at up to 800 kbit/s. The sizes differ so that a test can tell from a frame
// which layer arrived.
RoomOptions cameraWithLowLayer()
{
    RoomOptions options;
    options.defaultCameraCaptureOptions = {std::nullopt, CameraPosition::Unspecified, {640, 480}, 30};
    options.defaultVideoPublishOptions.encoding = VideoEncoding {800'000, 30};
    options.defaultVideoPublishOptions.simulcastLayers = {{{320, 240}, {150'000, 15}}};
    // A steady test tone is what noise suppression and gain control take away.
    options.defaultAudioCaptureOptions.noiseSuppression = false;
    options.defaultAudioCaptureOptions.autoGainControl = false;
    return options;
}

// The join URL carries what livekit-client's does; each track names its codec, and a camera
// published with simulcast but no layers of its own has livekit-client's default layers.
TEST_F(RoomMediaTest, TheServerHearsTheJoinAndTheTracksAsTheLiveKitSdksSendThem)
{
    // Only the capture format is set, so the layers have to come from the defaults. The long side
    // of 640 is under 960, which leaves one layer below the top: 240x180 at 125 kbit/s for a 4:3
    // picture, then 640x480 at 500 kbit/s.
    RoomOptions options;
    options.defaultCameraCaptureOptions = {std::nullopt, CameraPosition::Unspecified, {640, 480}, 30};
    Client &alice = join("alice", options);
    // Camera first, then microphone, each awaited before the next starts: the checks below read
    // the server's track list by position.
    for (const bool camera : {true, false})
        ASSERT_TRUE(await<std::shared_ptr<LocalTrackPublication>>([&](auto done) {
                        if (camera)
                            alice.local().setCameraEnabled(true, std::nullopt, std::nullopt, done);
                        else
                            alice.local().setMicrophoneEnabled(true, std::nullopt, std::nullopt, done);
                    }).ok());

    const nlohmann::json heard = clientRequests(*backend_, "alice");
    ASSERT_TRUE(heard.is_object()) << heard.dump();
    // The whole object is compared, so an extra join parameter fails the test just as a missing or
    // changed one does.
    EXPECT_EQ(heard["join"], (nlohmann::json {{"auto_subscribe", "1"},
                                              {"sdk", "cpp"},
                                              {"version", "1.0.0"},
                                              {"protocol", "18"},
                                              {"client_protocol", "0"}}));
    const nlohmann::json &tracks = heard["addTrack"];
    ASSERT_EQ(tracks.size(), 2u) << tracks.dump();
    const nlohmann::json &camera = tracks[0];
    const nlohmann::json &microphone = tracks[1];
    // The expected list has exactly one codec, tied to the track by its `cid`. That id isn't known
    // beforehand, so it is taken from the same request.
    const auto codecs = [](const nlohmann::json &track, const char *codec) {
        return nlohmann::json::array({{{"codec", codec}, {"cid", track["cid"]}}});
    };
    EXPECT_EQ(camera["simulcastCodecs"], codecs(camera, "vp8"));
    EXPECT_EQ(microphone["simulcastCodecs"], codecs(microphone, "red"));
    // protobuf JSON leaves out the first enum value (LOW) as a default.
    EXPECT_EQ(camera["layers"], (nlohmann::json::array(
                                    {{{"width", 240}, {"height", 180}, {"bitrate", 125'000}},
                                     {{"quality", "MEDIUM"}, {"width", 640}, {"height", 480}, {"bitrate", 500'000}}})));
}

// Bob and carol both watch alice's camera, but only bob asks for a quality. Carol is the control:
// she must still get the top layer, which shows that bob's choice affects bob alone. Bob's own
// camera, seen by alice, shows that a room can publish and receive at once.
TEST_F(RoomMediaTest, CamerasArriveAtTheLayerEachSubscriberAsksFor)
{
    Client &alice = join("alice", cameraWithLowLayer());
    Client &bob = join("bob", cameraWithLowLayer());
    Client &carol = join("carol");
    for (Client *publisher : {&alice, &bob})
        ASSERT_TRUE(await<std::shared_ptr<LocalTrackPublication>>([&](auto done) {
                        publisher->local().setCameraEnabled(true, std::nullopt, std::nullopt, done);
                    }).ok());
    // A finished publish tells only of the publisher's side. Each subscriber must have reported
    // the track before `remote()` can find it and its `track()` can be given a renderer.
    ASSERT_TRUE(bob.log->waitFor("subscribed alice camera"));
    ASSERT_TRUE(carol.log->waitFor("subscribed alice camera"));
    ASSERT_TRUE(alice.log->waitFor("subscribed bob camera"));
    auto atAlice = std::make_shared<FrameRecorder>();
    std::static_pointer_cast<RemoteVideoTrack>(remote(alice, "bob", "camera")->track())->addRenderer(atAlice);

    const auto low = remote(bob, "alice", "camera");
    ASSERT_TRUE(await<void>([&](auto done) { low->setVideoQuality(VideoQuality::Low, done); }).ok());
    auto atBob = std::make_shared<FrameRecorder>();
    auto atCarol = std::make_shared<FrameRecorder>();
    std::static_pointer_cast<RemoteVideoTrack>(low->track())->addRenderer(atBob);
    std::static_pointer_cast<RemoteVideoTrack>(remote(carol, "alice", "camera")->track())->addRenderer(atCarol);

    // The size of the latest frame is tested, not that of every frame, so frames of another layer
    // that come before the switch do no harm.
    EXPECT_TRUE(qv::test::waitUntil(
        [&] {
            return atCarol->lastSize() == VideoDimensions {640, 480} && atCarol->count() >= 10;
        },
        kPatience))
        << "carol gets the top layer: " << atCarol->count() << " frames, last " << atCarol->last().width();
    EXPECT_TRUE(qv::test::waitUntil(
        [&] {
            return atBob->lastSize() == VideoDimensions {320, 240} && atBob->count() >= 10;
        },
        kPatience))
        << "bob asked for the low layer: " << atBob->count() << " frames, last " << atBob->last().width();
    EXPECT_TRUE(qv::test::waitUntil(
        [&] {
            return atAlice->lastSize() == VideoDimensions {640, 480} && atAlice->count() >= 10;
        },
        kPatience))
        << "alice sees bob's camera: " << atAlice->count() << " frames";
}

// Sends frames made by the test itself through a buffer track, and checks at the other end that
// neither size nor colour was lost on the way.
TEST_F(RoomMediaTest, ASharedScreenKeepsItsSizeAndPicture)
{
    Client &alice = join("alice");
    Client &bob = join("bob");
    const auto screen = LocalVideoTrack::createBufferTrack("screen", TrackSource::ScreenShareVideo, {1280, 720}, 15);
    VideoPublishOptions options;
    options.name = QStringLiteral("screen");
    options.screenShareEncoding = VideoEncoding {3'000'000, 15};
    // With simulcast on, a screen would also get a default layer of half its size, 640x360 here,
    // and the size check could meet that one instead.
    options.simulcast = false;
    options.preferredCodec = VideoCodec::H264;
    ASSERT_TRUE(await<std::shared_ptr<LocalTrackPublication>>([&](auto done) {
                    bob.local().publishVideoTrack(screen, options, done);
                }).ok());
    ASSERT_TRUE(alice.log->waitFor("subscribed bob screen"));
    auto seen = std::make_shared<FrameRecorder>();
    std::static_pointer_cast<RemoteVideoTrack>(remote(alice, "bob", "screen")->track())->addRenderer(seen);

    QImage picture(1280, 720, QImage::Format_ARGB32);
    picture.fill(QColor(Qt::blue).rgb()); // a plain picture survives any encoder
    std::int64_t stamp = 0;
    const auto capturer = std::static_pointer_cast<BufferCapturer>(screen->capturer());
    // Each poll of the condition also captures one more frame with a later stamp. The stream thus
    // keeps going until alice has seen five frames, however long the first ones take to get
    // through.
    ASSERT_TRUE(qv::test::waitUntil(
        [&] {
            capturer->capture(qv::VideoFrame::fromImage(picture, stamp += 66'000));
            return seen->count() >= 5;
        },
        kPatience));
    const qv::VideoFrame last = seen->last();
    EXPECT_EQ(last.width(), 1280) << "a screen keeps its resolution";
    EXPECT_EQ(last.height(), 720);
    // Pure blue is (0, 0, 255), but colour conversion and lossy encoding shift it a little, hence
    // the loose bounds. The limit on red rules out a white or grey picture.
    const QColor centre = last.toImage().pixelColor(640, 360);
    EXPECT_GT(centre.blue(), 200);
    EXPECT_LT(centre.red(), 60);
}

// Both rooms share one input and one output device, so the recording can't tell who is playing.
// The test therefore lets only one side talk at a time.
TEST_F(RoomMediaTest, EachHearsTheOthersMicrophoneAtItsVolume)
{
    // This stands outside the rooms: it plays the tone that the microphone picks up and records
    // the monitor of the headphones, which is whatever is played there. The callbacks hold `tone`
    // and `heard` by reference, so both are declared before the streams that use them and outlive
    // them.
    auto helper = qv::AudioSystem::create();
    ASSERT_TRUE(helper->isSupported());
    qv::test::ToneGenerator tone(660.0, 0.5, kRate, 1);
    auto feed = helper->startPlayback("mic_feed", {}, [&](auto chunk) { tone.fill(chunk); });
    qv::test::SoundCollector heard;
    auto listen = helper->startCapture("headphones.monitor", {}, [&](auto chunk) { heard.add(chunk); });
    ASSERT_TRUE(feed && listen);

    Client &alice = join("alice", cameraWithLowLayer());
    Client &bob = join("bob", cameraWithLowLayer());
    ASSERT_TRUE(await<std::shared_ptr<LocalTrackPublication>>([&](auto done) {
                    alice.local().setMicrophoneEnabled(true, std::nullopt, std::nullopt, done);
                }).ok());
    ASSERT_TRUE(bob.log->waitFor("subscribed alice microphone"));

    // Only bob plays anything: alice's tone at bob's speaker.
    const qv::test::ToneMeasurement full = heard.measureNext(100, kRate, 1);
    EXPECT_NEAR(full.hz, 660.0, 10.0);
    const auto voice = std::dynamic_pointer_cast<RemoteAudioTrack>(remote(bob, "alice", "microphone")->track());
    ASSERT_TRUE(voice);
    voice->setVolume(0.25);
    const qv::test::ToneMeasurement quieter = heard.measureNext(100, kRate, 1);
    EXPECT_NEAR(quieter.hz, 660.0, 10.0);
    // 20 * log10(0.25) is about -12 dB. The tolerance accepts 8 to 16 dB, so an unchanged volume
    // fails, and so does a mere halving, at 6 dB.
    EXPECT_NEAR(full.dbfs - quieter.dbfs, 12.0, 4.0) << "a quarter of the amplitude is 12 dB less";

    // The other way: alice stops talking, bob talks.
    ASSERT_TRUE(await<std::shared_ptr<LocalTrackPublication>>([&](auto done) {
                    alice.local().setMicrophoneEnabled(false, std::nullopt, std::nullopt, done);
                }).ok());
    // Bob must know of the mute before he starts to talk, or alice's tone could still be in the
    // headphones and be taken for his.
    ASSERT_TRUE(bob.log->waitFor("muted alice microphone 1"));
    ASSERT_TRUE(await<std::shared_ptr<LocalTrackPublication>>([&](auto done) {
                    bob.local().setMicrophoneEnabled(true, std::nullopt, std::nullopt, done);
                }).ok());
    ASSERT_TRUE(alice.log->waitFor("subscribed bob microphone"));
    const qv::test::ToneMeasurement atAlice = heard.measureNext(100, kRate, 1);
    EXPECT_NEAR(atAlice.hz, 660.0, 10.0) << "bob's microphone reaches alice's speaker";
    // The volume of 0.25 was set on bob's copy of alice's track and must not affect what alice
    // plays. Full volume should be some 12 dB above `quieter`; the limit of 6 dB lies halfway
    // between that and no difference.
    EXPECT_GT(atAlice.dbfs, quieter.dbfs + 6.0) << "alice plays bob at full volume";

    // Only the microphone is recorded: other sound would go out as the microphone's.
    const auto screenSound = LocalAudioTrack::create("screen-audio", TrackSource::ScreenShareAudio);
    // The refusal must reach the caller as an error, and bob must see no publication of that name.
    const auto refused = await<std::shared_ptr<LocalTrackPublication>>(
        [&](auto done) { alice.local().publishAudioTrack(screenSound, std::nullopt, done); });
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(errorCode(refused.error()), ErrorCode::Unsupported);
    EXPECT_FALSE(remote(bob, "alice", "screen-audio"));
}

} // namespace
} // namespace livekit::test
