#pragma once

#include "platform/base/Result.h"
#include "platform/codec/VideoCodec.h"
#include "platform/codec/VideoFrame.h"

#include <functional>
#include <memory>
#include <vector>

namespace qv {

enum class H264Profile { baseline, main, high };

// What an encoder is opened with. Encoders are set for live use: no B-frames, no lookahead,
// one picture out for each picture in.
struct VideoEncoderConfig {
    VideoCodec codec = VideoCodec::H264;
    int width = 0;
    int height = 0;
    int frameRate = 30;
    int bitrateBps = 1'000'000;
    // Pictures between periodic keyframes; keyframes also come on request.
    int keyframeInterval = 3000;
    // H.264 only: constrained baseline for the widest decoder support, main, or high.
    H264Profile profile = H264Profile::baseline;
    // The most the encoder may spend in any one second, as a multiple of the bitrate (its
    // one-second buffer holds that much).
    int peakRateFactor = 1;
};

// A running encoder. Not thread-safe: one owner drives it from one thread at a time.
class VideoEncoderBackend {
public:
    virtual ~VideoEncoderBackend() = default;

    // Encodes one picture of the configured size, I420, NV12 or BGRA, and returns what is ready
    // (with these low-latency settings, the picture itself). An error of code Broken means the
    // encoder is done for.
    virtual Result<std::vector<EncodedVideoFrame>> encode(const VideoFrame &frame) = 0;
    // The next picture becomes a keyframe.
    virtual void requestKeyframe() = 0;
    // A new target bitrate; Unsupported when the backend can only take it at creation.
    virtual Result<void> setBitrate(int bitrateBps) = 0;
};

struct EncoderCapabilities {
    bool hardware = false;
    bool dynamicBitrate = false;
};

// One entry of the encoder registry: what a backend is, whether it can run on this machine, and
// how to open it.
struct EncoderDescriptor {
    QString id; // a stable name kept in settings; a change of meaning gets a new id
    VideoCodec codec = VideoCodec::H264;
    EncoderCapabilities capabilities;
    std::function<Result<void>()> probe;
    std::function<Result<std::unique_ptr<VideoEncoderBackend>>(const VideoEncoderConfig &)> create;
};

} // namespace qv
