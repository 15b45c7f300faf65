/*
 * Checks how a class configuration and the join options become LiveKit option structs; nothing
 * here connects to a room. Tables feed roomOptions and cameraCaptureOptions with profiles at and
 * around their limits, and whole structs are compared, so that a field changed by accident fails a
 * test. A profile in range is carried over with a derived bitrate, a frame rate of zero or less is
 * raised to 1, and a profile too large for the library is refused. The screen-share functions are
 * checked apart, since they adjust such numbers instead of refusing them.
 */
#include "sdk/LiveKitAdapter/QuorvaneLiveKitAdapterOptions.h"

#include "tests/fixtures/ScopedEnvironment.h"
#include "tests/livekit/OptionPrinters.h"
#include "tests/sdk/QtPrinters.h"

#include <gtest/gtest.h>

#include <limits>

using namespace QuorvaneLiveKitAdapterOptions;
using qv::test::ScopedEnvironment;

namespace {

Quorvane::Config configWith(Quorvane::VideoProfile camera)
{
    Quorvane::Config config;
    config.videoProfile = camera;
    return config;
}

Quorvane::JoinOptions joinWith(Quorvane::VideoProfile layer)
{
    Quorvane::JoinOptions options(QStringLiteral("class-42"), 7);
    options.interactiveStreamProfile = layer;
    return options;
}

// Held in 64 bits so that the cases below can step past the int range without overflowing
// themselves. kIntMax + 1 is an ordinary value here, and kIntMax * kIntMax, about 4.6e18, still
// fits below the 64-bit limit of about 9.2e18.
constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();

} // namespace

TEST(QuorvaneLiveKitAdapterOptions, TheDefaultProfilesGiveTheWholeJoinRoom)
{
    // Must be set before roomOptions is called, because the expected .dtx = true comes from this
    // variable and not from the configuration.
    const ScopedEnvironment dtx("QUORVANE_AUDIO_DTX", "1");
    const livekit::RoomOptions expected {
        .defaultCameraCaptureOptions = {std::nullopt, livekit::CameraPosition::Front, {960, 720}, 15},
        .defaultScreenShareCaptureOptions = {.dimensions = {1920, 1080},
                                             .fps = 30,
                                             .showCursor = true,
                                             .appAudio = false,
                                             .includeCurrentApplication = false,
                                             .excludedWindowIds = {}},
        .defaultAudioCaptureOptions = {.echoCancellation = true,
                                       .autoGainControl = true,
                                       .noiseSuppression = true,
                                       .highpassFilter = false,
                                       .typingNoiseDetection = false},
        // 960x720x15 / 6 and 632x480x15 / 6: both lie above their thresholds.
        .defaultVideoPublishOptions = {.name = std::nullopt,
                                       .encoding = livekit::VideoEncoding {1728000, 15},
                                       .screenShareEncoding = std::nullopt,
                                       .simulcast = true,
                                       .simulcastLayers = {{{632, 480}, {758400, 15}}},
                                       .screenShareSimulcastLayers = {},
                                       .preferredCodec = std::nullopt,
                                       .backupCodec = std::nullopt,
                                       .degradationPreference = livekit::DegradationPreference::MaintainFramerate,
                                       .streamName = std::nullopt},
        .defaultAudioPublishOptions = {.name = std::nullopt,
                                       .encoding = livekit::AudioEncoding {24000},
                                       .dtx = true,
                                       .red = true,
                                       .streamName = std::nullopt,
                                       .preConnectBuffer = false},
        .defaultDataPublishOptions = {.destinationIdentities = {}, .topic = std::nullopt, .reliable = false},
        .adaptiveStream = true,
        .dynacast = true,
        .stopLocalTrackOnUnpublish = true,
        .suspendLocalVideoTracksInBackground = true,
        .reportRemoteTrackStatistics = false,
        .singlePeerConnection = false,
    };
    const auto room = roomOptions(Quorvane::Config(), Quorvane::JoinOptions(QStringLiteral("class-42"), 7));
    // An assertion, not an expectation: the next line dereferences the result, which holds options
    // only when it is ok.
    ASSERT_TRUE(room.ok()) << room.error().message.toStdString();
    EXPECT_EQ(*room, expected);

    // The same inputs with the variable unset must now give dtx off, so the value seen by the
    // first call may not be cached.
    const ScopedEnvironment off("QUORVANE_AUDIO_DTX", std::nullopt);
    EXPECT_FALSE(roomOptions(Quorvane::Config(), joinWith({632, 480, 15}))->defaultAudioPublishOptions.dtx)
        << "the switch is read at each join";
}

TEST(QuorvaneLiveKitAdapterOptions, CameraBitrateAndRateFollowTheProfile)
{
    // The bitrate is a sixth of width x height x rate, but not less than 300000. 1200x100x16 is
    // 1920000, which gives 320000; 1799999 would give 299999 and is held at 300000. A rate of 0 or
    // -5 makes the product zero or negative, so the floor applies there too, while the capture and
    // the encoding run at 1. The last row is the largest square that int dimensions allow, and its
    // product must be computed in 64 bits.
    const struct {
        Quorvane::VideoProfile camera;
        std::int64_t bitrate;
        int fps; // of the capture and of the top encoding
    } cases[] = {
        {{1799999, 1, 1}, 300000, 1},     // just below the threshold
        {{1200, 100, 15}, 300000, 15},    // exactly 1800000: a sixth, again 300000
        {{1800005, 1, 1}, 300000, 1},     // above: integer division
        {{1200, 100, 16}, 320000, 16},    //
        {{3840, 2160, 60}, 82944000, 60}, //
        {{1920, 1080, 0}, 300000, 1},     // the product keeps the rate 0, capture runs at 1
        {{1920, 1080, -5}, 300000, 1},    //
        {{kIntMax, kIntMax, 1}, (kIntMax * kIntMax) / 6, 1},
    };
    for (const auto &c : cases) {
        const auto room = roomOptions(configWith(c.camera), joinWith({632, 480, 15}));
        ASSERT_TRUE(room.ok()) << c.camera.width << "x" << c.camera.height << "@" << c.camera.frameRate;
        // The explicit int() is needed because list initialisation rejects a narrowing from 64
        // bits. It loses nothing, as each size in this table fits an int.
        const livekit::CameraCaptureOptions capture {
            std::nullopt, livekit::CameraPosition::Front, {int(c.camera.width), int(c.camera.height)}, c.fps};
        EXPECT_EQ(room->defaultCameraCaptureOptions, capture) << c.camera.width << "x" << c.camera.frameRate;
        EXPECT_EQ(room->defaultVideoPublishOptions.encoding, (livekit::VideoEncoding {c.bitrate, c.fps}))
            << c.camera.width << "x" << c.camera.height << "@" << c.camera.frameRate;
        // Turning the camera on goes through its own function, which must agree with the room's
        // defaults for the same profile.
        EXPECT_EQ(cameraCaptureOptions(c.camera).value(), capture) << "what turning the camera on captures";
    }
}

TEST(QuorvaneLiveKitAdapterOptions, TheOneSimulcastLayerFollowsTheInteractiveStream)
{
    // The rule is that of the camera with half the floor: a sixth of the product, but at least
    // 150000. 899999 / 6 would be 149999 and is raised to 150000, and 900006 / 6 is 150001. The
    // 320x240 layer with rate 0 has a product of 0, so it gets the floor and a rate of 1.
    const struct {
        Quorvane::VideoProfile layer;
        livekit::VideoParameters expected;
    } cases[] = {
        {{632, 480, 15}, {{632, 480}, {758400, 15}}}, {{899999, 1, 1}, {{899999, 1}, {150000, 1}}},
        {{900000, 1, 1}, {{900000, 1}, {150000, 1}}}, // exactly the threshold: a sixth
        {{900006, 1, 1}, {{900006, 1}, {150001, 1}}}, {{320, 240, 0}, {{320, 240}, {150000, 1}}},
    };
    for (const auto &c : cases) {
        const auto room = roomOptions(Quorvane::Config(), joinWith(c.layer));
        ASSERT_TRUE(room.ok());
        EXPECT_EQ(room->defaultVideoPublishOptions.simulcastLayers, std::vector<livekit::VideoParameters> {c.expected})
            << c.layer.width << "x" << c.layer.height << "@" << c.layer.frameRate;
    }
}

TEST(QuorvaneLiveKitAdapterOptions, AProfileBeyondTheLibrarysNumbersIsRefused)
{
    // Fills the side of each case that is not under test, so a refusal can only come from the
    // other profile.
    const Quorvane::VideoProfile good {960, 720, 15};
    // Width, height and rate must each fit an int: -kIntMax - 2 is one below the smallest int. In
    // {kIntMax, kIntMax, 3} each number fits, but the product is about 1.4e19 and passes the
    // 64-bit limit of about 9.2e18. The last two rows show that the layer is held to the same
    // limits as the camera.
    const struct {
        Quorvane::VideoProfile camera;
        Quorvane::VideoProfile layer;
    } cases[] = {
        {{kIntMax + 1, 720, 15}, good},  {{960, -kIntMax - 2, 15}, good},
        {{960, 720, kIntMax + 1}, good}, {{kIntMax, kIntMax, 3}, good}, // the product leaves 64 bits
        {good, {kIntMax + 1, 480, 15}},  {good, {kIntMax, kIntMax, kIntMax}},
    };
    for (const auto &c : cases) {
        const auto room = roomOptions(configWith(c.camera), joinWith(c.layer));
        ASSERT_FALSE(room.ok()) << c.camera.width << " " << c.layer.width;
        EXPECT_EQ(room.error().domain, QStringLiteral("QuorvaneLiveKit"));
        EXPECT_EQ(room.error().code, -1);
    }
    // The camera function has to refuse by itself, since it is also called without roomOptions.
    EXPECT_FALSE(cameraCaptureOptions({kIntMax + 1, 720, 15}).ok());
}

TEST(QuorvaneLiveKitAdapterOptions, AScreenShareRunsAtItsFrameRateAndThreeMegabits)
{
    // Unlike a camera profile, a frame rate out of range is clamped and not refused: 0 and -3
    // become 1, and kIntMax + 5 becomes the largest int.
    const struct {
        std::int64_t maxFrameRate;
        int fps;
    } rates[] = {{0, 1}, {-3, 1}, {1, 1}, {15, 15}, {kIntMax + 5, int(kIntMax)}};
    for (const auto &r : rates)
        EXPECT_EQ(screenShareFrameRate(r.maxFrameRate), r.fps) << r.maxFrameRate;

    // The capture expected for a source of 1x0 at rate 0: both sides are raised to 2 and the rate
    // to 1. The window id 4000000000 is above the int range, so ids must stay unsigned on their
    // way through. Unlike in the room's defaults, the current application is included.
    const livekit::ScreenShareCaptureOptions capture {.dimensions = {2, 2},
                                                      .fps = 1,
                                                      .showCursor = true,
                                                      .appAudio = false,
                                                      .includeCurrentApplication = true,
                                                      .excludedWindowIds = {17, 4000000000u}};
    EXPECT_EQ(screenShareCaptureOptions({1, 0}, 0, {17, 4000000000u}), capture);
    // A usable size passes through unchanged, so the minimum of 2 touches small sizes only.
    EXPECT_EQ(screenShareCaptureOptions({1280, 720}, 15, {}).dimensions, (livekit::VideoDimensions {1280, 720}));

    // A share has one layer at a fixed 3000000 and keeps its resolution when it has to degrade,
    // where the camera keeps its frame rate. The encoding goes into screenShareEncoding, and the
    // general encoding stays empty.
    const livekit::VideoPublishOptions publish {.name = QStringLiteral("screen"),
                                                .encoding = std::nullopt,
                                                .screenShareEncoding = livekit::VideoEncoding {3000000, 15},
                                                .simulcast = false,
                                                .simulcastLayers = {},
                                                .screenShareSimulcastLayers = {},
                                                .preferredCodec = livekit::VideoCodec::H264,
                                                .backupCodec = std::nullopt,
                                                .degradationPreference =
                                                    livekit::DegradationPreference::MaintainResolution,
                                                .streamName = std::nullopt};
    EXPECT_EQ(screenSharePublishOptions(15), publish);
}
