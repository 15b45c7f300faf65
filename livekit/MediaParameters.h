#pragma once

#include <cstdint>
#include <optional>

namespace livekit {

struct VideoDimensions {
    int width = 0;
    int height = 0;

    bool isEmpty() const { return width <= 0 || height <= 0; }
    bool operator==(const VideoDimensions &) const = default;
};

struct VideoEncoding {
    std::int64_t maxBitrate = 0; // bit/s
    int maxFps = 0;

    bool operator==(const VideoEncoding &) const = default;
};

// One simulcast layer: its size and its encoding.
struct VideoParameters {
    VideoDimensions dimensions;
    VideoEncoding encoding;

    bool operator==(const VideoParameters &) const = default;
};

struct AudioEncoding {
    std::int64_t maxBitrate = 0; // bit/s

    bool operator==(const AudioEncoding &) const = default;
};

enum class VideoCodec { VP8, H264, VP9, AV1, H265 };

// What an encoder gives up first when bandwidth or processing is short.
enum class DegradationPreference { Balanced, MaintainFramerate, MaintainResolution };

// The simulcast layer a subscriber receives, smallest first.
enum class VideoQuality { Low, Medium, High };

} // namespace livekit
