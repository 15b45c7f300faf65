#pragma once

#include "livekit/CaptureOptions.h"
#include "livekit/PublishOptions.h"

namespace livekit {

// How a room captures and publishes when an operation gives no options of its own.
struct RoomOptions {
    CameraCaptureOptions defaultCameraCaptureOptions;
    ScreenShareCaptureOptions defaultScreenShareCaptureOptions;
    AudioCaptureOptions defaultAudioCaptureOptions;
    VideoPublishOptions defaultVideoPublishOptions;
    AudioPublishOptions defaultAudioPublishOptions;
    DataPublishOptions defaultDataPublishOptions;
    // Receive remote video at the size its views show it (VideoRenderer::adaptiveStreamSize).
    bool adaptiveStream = false;
    // Pause the simulcast layers that no subscriber receives.
    bool dynacast = false;
    // Stop a local track's capture when it is unpublished.
    bool stopLocalTrackOnUnpublish = true;
    bool suspendLocalVideoTracksInBackground = true;
    bool reportRemoteTrackStatistics = false;
    // One peer connection for publishing and subscribing instead of two.
    bool singlePeerConnection = false;

    bool operator==(const RoomOptions &) const = default;
};

struct ConnectOptions {
    // Subscribe every remote track as soon as it is published.
    bool autoSubscribe = true;

    bool operator==(const ConnectOptions &) const = default;
};

} // namespace livekit
