/*
 * Pins the capture and publish settings that a meeting hands to LiveKit by comparing whole option
 * structs, so a change to one listed field is enough to fail a test. The first test sets an
 * environment variable before it asks for the room options, because the variable has to be in
 * place when they are built. The second feeds one share profile to two functions and checks which
 * of its numbers reach the capture side and which the publish side.
 */
#include "app/Meeting/MeetingNativeLiveKitOptions.h"

#include "tests/fixtures/ScopedEnvironment.h"
#include "tests/livekit/OptionPrinters.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using qv::test::ScopedEnvironment;

TEST(MeetingNativeLiveKitOptions, EveryRoomGetsTheMeetingMediaSettings)
{
    // Both passes run in one process, so the variable has to be read again on the second call: a
    // result cached from the first pass would still have DTX on and fail here.
    for (const bool dtx : {true, false}) {
        // Keep this a named variable so that it lives until the comparison at the end of the pass;
        // an unnamed temporary would be destroyed at the semicolon. Spelling out the optional type
        // gives both branches of the conditional a common type, which a string literal and nullopt
        // lack.
        const ScopedEnvironment variable("QUORVANE_AUDIO_DTX", dtx ? std::optional<std::string>("1") : std::nullopt);
        // Designated initialisers must follow the declaration order of the structs, so swapping
        // two entries here stops the test from compiling. Only dtx differs between the passes.
        const livekit::RoomOptions expected {
            .defaultCameraCaptureOptions = {std::nullopt, livekit::CameraPosition::Unspecified, {640, 480}, 30},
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
            .defaultVideoPublishOptions = {.name = std::nullopt,
                                           .encoding = livekit::VideoEncoding {800000, 30},
                                           .screenShareEncoding = std::nullopt,
                                           .simulcast = true,
                                           .simulcastLayers = {{{640, 480}, {600000, 15}}},
                                           .screenShareSimulcastLayers = {},
                                           .preferredCodec = std::nullopt,
                                           .backupCodec = std::nullopt,
                                           .degradationPreference = livekit::DegradationPreference::MaintainFramerate,
                                           .streamName = std::nullopt},
            .defaultAudioPublishOptions = {.name = std::nullopt,
                                           .encoding = livekit::AudioEncoding {24000},
                                           .dtx = dtx,
                                           .red = true,
                                           .streamName = std::nullopt,
                                           .preConnectBuffer = false},
            .defaultDataPublishOptions = {.destinationIdentities = {}, .topic = std::nullopt, .reliable = false},
            .adaptiveStream = true,
            .dynacast = true,
            .stopLocalTrackOnUnpublish = true,
            .suspendLocalVideoTracksInBackground = true,
            .reportRemoteTrackStatistics = true,
            .singlePeerConnection = false,
        };
        EXPECT_EQ(MeetingNativeLiveKitOptions::roomOptions(), expected) << "DTX " << dtx;
    }
}

TEST(MeetingNativeLiveKitOptions, AScreenShareFollowsItsProfile)
{
    // The profile is split up: 30 goes to both the capture and the publish side, 8000000 only to
    // the publish encoding, and the 1920x1080 pair appears in neither result.
    const MeetingNativeLogic::ShareProfile profile {1920, 1080, 30, 8000000};

    // A 4:3 display fitted into the profile's 1920x1080.
    const livekit::ScreenShareCaptureOptions capture {.dimensions = {1440, 1080},
                                                      .fps = 30,
                                                      .showCursor = true,
                                                      .appAudio = false,
                                                      .includeCurrentApplication = true,
                                                      .excludedWindowIds = {}};
    // The size arrives already fitted, 1080 * 4 / 3 = 1440 wide, and must be used as given; taking
    // the profile's 1920 would fail. Unlike in the room defaults, includeCurrentApplication is
    // true.
    EXPECT_EQ(MeetingNativeLiveKitOptions::displayShareCaptureOptions(QSize(1440, 1080), profile), capture);

    // The rate belongs in screenShareEncoding, with the general encoding left unset. A share also
    // departs from the room defaults by turning simulcast off, naming H264 and keeping resolution
    // rather than frame rate.
    const livekit::VideoPublishOptions publish {.name = QStringLiteral("screen"),
                                                .encoding = std::nullopt,
                                                .screenShareEncoding = livekit::VideoEncoding {8000000, 30},
                                                .simulcast = false,
                                                .simulcastLayers = {},
                                                .screenShareSimulcastLayers = {},
                                                .preferredCodec = livekit::VideoCodec::H264,
                                                .backupCodec = std::nullopt,
                                                .degradationPreference =
                                                    livekit::DegradationPreference::MaintainResolution,
                                                .streamName = std::nullopt};
    EXPECT_EQ(MeetingNativeLiveKitOptions::screenSharePublishOptions(profile), publish);
}
