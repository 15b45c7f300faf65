#pragma once

#include "livekit/MediaParameters.h"
#include "livekit/PublishOptions.h"
#include "livekit/RoomOptions.h"

// True exactly when the environment holds QUORVANE_AUDIO_DTX with the value "1" as given: "true",
// "01" or a 1 with blanks around it do not count. Read anew on every call, so each room created
// sees the value of that moment.
bool qvAudioDTXEnabled();

// The media settings both engines give every LiveKit room they create; each engine adds its own
// camera profile and its choice about remote statistics.
namespace RoomMediaDefaults {

// A room whose camera captures with `cameraCapture` and publishes `cameraTop` plus exactly the one
// simulcast layer `cameraLayer`, keeping the frame rate while the resolution gives way. The
// microphone publishes at 24000 bit/s with RED and with DTX as qvAudioDTXEnabled() says now, and
// captures with the library's echo cancellation, gain control and noise suppression but without
// high-pass filter or typing-noise detection. A screen captures at 1920x1080 and 30 fps with the
// cursor, without application audio or our own windows. Data goes to everyone, without topic,
// unreliably (each send gives its own). Adaptive stream and dynacast on, local tracks stopped when
// unpublished and suspended in the background, separate publish and subscribe connections, no
// remote track statistics.
livekit::RoomOptions roomOptions(const livekit::CameraCaptureOptions &cameraCapture, livekit::VideoEncoding cameraTop,
                                 livekit::VideoParameters cameraLayer);

// A shared screen or window: captured at `dimensions` and `fps` with the cursor, without
// application audio, our own windows included and none left out.
livekit::ScreenShareCaptureOptions screenShareCaptureOptions(livekit::VideoDimensions dimensions, int fps);

// A shared screen or window published as "screen" with `encoding` alone: no camera encoding, no
// simulcast layers, H.264 without a backup codec, the resolution kept while the frame rate gives way.
livekit::VideoPublishOptions screenSharePublishOptions(livekit::VideoEncoding encoding);

} // namespace RoomMediaDefaults
