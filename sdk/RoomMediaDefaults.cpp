/*
 * Builds the option records for creating a room and for capturing and publishing a shared screen.
 * Most values are fixed; callers supply the camera settings, the screen's size and rate, and the
 * video encodings. The one outside input is an environment variable, read while the room options
 * are being built.
 */
#include "sdk/RoomMediaDefaults.h"

#include <cstdlib>
#include <cstring>

bool qvAudioDTXEnabled()
{
    const char *value = std::getenv("QUORVANE_AUDIO_DTX");
    // getenv gives null for an unset variable and strcmp must not receive null, so the pointer is
    // tested first.
    return value && std::strcmp(value, "1") == 0;
}

namespace RoomMediaDefaults {

livekit::RoomOptions roomOptions(const livekit::CameraCaptureOptions &cameraCapture, livekit::VideoEncoding cameraTop,
                                 livekit::VideoParameters cameraLayer)
{
    // Designated initialisers must follow the order in which the library declares the fields, so a
    // setting added here has to go in its declared place.
    return {
        .defaultCameraCaptureOptions = cameraCapture,
        .defaultScreenShareCaptureOptions = {.dimensions = {1920, 1080},
                                             .fps = 30,
                                             .showCursor = true,
                                             .appAudio = false,
                                             .includeCurrentApplication = false},
        // Echo cancellation, gain control and noise suppression stay as the library has them.
        .defaultAudioCaptureOptions = {.highpassFilter = false, .typingNoiseDetection = false},
        .defaultVideoPublishOptions = {.encoding = cameraTop,
                                       .simulcast = true,
                                       .simulcastLayers = {cameraLayer},
                                       .degradationPreference = livekit::DegradationPreference::MaintainFramerate},
        .defaultAudioPublishOptions = {.encoding = livekit::AudioEncoding {24000},
                                       .dtx = qvAudioDTXEnabled(),
                                       .red = true,
                                       .preConnectBuffer = false},
        .defaultDataPublishOptions = {},
        .adaptiveStream = true,
        .dynacast = true,
        .stopLocalTrackOnUnpublish = true,
        .suspendLocalVideoTracksInBackground = true,
        .reportRemoteTrackStatistics = false,
        .singlePeerConnection = false,
    };
}

livekit::ScreenShareCaptureOptions screenShareCaptureOptions(livekit::VideoDimensions dimensions, int fps)
{
    // Unlike the room's default screen capture, this one includes the application's own windows.
    return {.dimensions = dimensions,
            .fps = fps,
            .showCursor = true,
            .appAudio = false,
            .includeCurrentApplication = true,
            .excludedWindowIds = {}};
}

livekit::VideoPublishOptions screenSharePublishOptions(livekit::VideoEncoding encoding)
{
    // The bitrate settings go into the screen-share field and the camera field stays empty. The
    // degradation preference is the reverse of the room's camera default: text on a shared screen
    // becomes unreadable when scaled down, while a slower picture can still be read.
    return {.name = QStringLiteral("screen"),
            .encoding = std::nullopt,
            .screenShareEncoding = encoding,
            .simulcast = false,
            .simulcastLayers = {},
            .screenShareSimulcastLayers = {},
            .preferredCodec = livekit::VideoCodec::H264,
            .backupCodec = std::nullopt,
            .degradationPreference = livekit::DegradationPreference::MaintainResolution,
            .streamName = std::nullopt};
}

} // namespace RoomMediaDefaults
