#pragma once

#include "livekit/MediaParameters.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace livekit {

enum class CameraPosition { Unspecified, Front, Back };

struct CameraCaptureOptions {
    // A device of CameraCapturer::captureDevices(); none lets the library choose by position.
    std::optional<QString> deviceId;
    CameraPosition position = CameraPosition::Unspecified;
    VideoDimensions dimensions {1280, 720};
    int fps = 30;

    bool operator==(const CameraCaptureOptions &) const = default;
};

struct ScreenShareCaptureOptions {
    VideoDimensions dimensions {1920, 1080};
    int fps = 30;
    bool showCursor = true;
    bool appAudio = false;
    // Whether this application's own windows are listed and captured.
    bool includeCurrentApplication = false;
    // Windows left out of the captured picture.
    std::vector<std::uint32_t> excludedWindowIds;

    bool operator==(const ScreenShareCaptureOptions &) const = default;
};

struct AudioCaptureOptions {
    bool echoCancellation = true;
    bool autoGainControl = true;
    bool noiseSuppression = true;
    bool highpassFilter = false;
    bool typingNoiseDetection = false;

    bool operator==(const AudioCaptureOptions &) const = default;
};

} // namespace livekit
