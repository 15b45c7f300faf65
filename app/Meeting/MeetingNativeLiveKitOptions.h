#pragma once

#include "app/Meeting/MeetingNativeLogic.h"
#include "livekit/CaptureOptions.h"
#include "livekit/PublishOptions.h"
#include "livekit/RoomOptions.h"

#include <QSize>

// What the meeting media engine asks of its LiveKit rooms and of a shared screen.
namespace MeetingNativeLiveKitOptions {

// Every room the engine creates: the camera captures 640x480 at 30 fps on the library's choice of
// device and publishes 800000 bit/s at 30 fps plus one simulcast layer of 640x480 at 600000 bit/s
// and 15 fps; remote track statistics are reported; the rest as both engines have it
// (RoomMediaDefaults), the microphone's DTX as qvAudioDTXEnabled() says at the time of the call.
livekit::RoomOptions roomOptions();

// A display shared at `fitted` (the display's aspect inside the profile's maximum size) and the
// profile's frame rate. A window share feeds its own frames and takes no capture options.
livekit::ScreenShareCaptureOptions displayShareCaptureOptions(QSize fitted,
                                                              const MeetingNativeLogic::ShareProfile &profile);

// A share published at the profile's bitrate and frame rate.
livekit::VideoPublishOptions screenSharePublishOptions(const MeetingNativeLogic::ShareProfile &profile);

} // namespace MeetingNativeLiveKitOptions
