#pragma once

#include "livekit/MediaParameters.h"
#include "livekit/PublishOptions.h"
#include "livekit/TrackSource.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace livekit::detail {

// One encoding of a video publication: what libwebrtc sends under `rid` and what the server is
// told the layer carries.
struct VideoLayerPlan {
    std::string rid; // "q", "h", "f" from the bottom; empty for a publication of one layer
    VideoQuality quality = VideoQuality::High;
    VideoDimensions dimensions;
    double scaleDownBy = 1.0;
    std::int64_t maxBitrate = 0; // bit/s; 0 leaves it to the bandwidth estimate
    int maxFps = 0;              // 0 sends what is captured

    bool operator==(const VideoLayerPlan &) const = default;
};

struct VideoPublishPlan {
    std::vector<VideoLayerPlan> layers; // smallest first, the track's own size last
    VideoCodec codec = VideoCodec::VP8; // offered first and announced; VP8 unless another is preferred
    DegradationPreference degradation = DegradationPreference::Balanced;

    bool operator==(const VideoPublishPlan &) const = default;
};

// The encodings of a video track of `dimensions` published with `options`, as LiveKit clients
// lay them out: screen tracks take the screen-share encoding and layers, camera tracks the
// others. A missing top encoding is chosen from the size. With simulcast, one or two of the
// given lower layers (sorted by bitrate) go below the top one: one from 480 pixels on the long
// side, two from 960; smaller tracks send one layer. None given means LiveKit's defaults: the
// h180 and h360 presets of the camera's aspect, or half the screen's size. A screen track left
// at Balanced keeps its resolution, since text must stay sharp.
VideoPublishPlan planVideoPublication(TrackSource source, VideoDimensions dimensions,
                                      const VideoPublishOptions &options);

struct AudioPublishPlan {
    std::int64_t maxBitrate = 0; // bit/s; 0 leaves it to Opus
    bool dtx = true;
    bool red = true;

    bool operator==(const AudioPublishPlan &) const = default;
};

AudioPublishPlan planAudioPublication(const AudioPublishOptions &options);

} // namespace livekit::detail
