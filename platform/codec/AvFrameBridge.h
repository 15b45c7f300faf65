#pragma once

// VideoFrame to AVFrame and back, sharing the pixels wherever the layouts match.

#include "platform/codec/FfmpegSupport.h"
#include "platform/codec/VideoFrame.h"

extern "C" {
#include <libavutil/pixfmt.h>
}

struct SwsContext;

namespace qv::ffmpeg {

AVPixelFormat avPixelFormat(PixelFormat format);

// An AVFrame over the frame's planes, without copying; it keeps the frame alive.
FramePtr wrapVideoFrame(const VideoFrame &frame);

// A VideoFrame over a decoded picture: the picture's own planes when it is I420 or NV12 with
// limited range, else a conversion to I420.
Result<VideoFrame> toVideoFrame(const AVFrame &picture, std::int64_t timestampUs);

// Between two frames of the same size. BGRA of even sides to I420, the screen's road into the
// encoders, runs on convertBgraToI420; other conversions go through libswscale, keeping its context
// while the formats stay, with more than one thread in slices side by side.
class FrameConverter {
public:
    explicit FrameConverter(int threads = 1);
    FrameConverter(const FrameConverter &) = delete;
    FrameConverter &operator=(const FrameConverter &) = delete;
    ~FrameConverter();

    // Writes `source` into `target`, whose format, size and planes are set.
    Result<void> convert(const AVFrame &source, AVFrame &target);

private:
    struct Shape {
        int width = 0;
        int height = 0;
        int from = -1;
        int to = -1;
        bool operator==(const Shape &) const = default;
    };

    int threads_;
    SwsContext *context_ = nullptr;
    Shape shape_;
};

} // namespace qv::ffmpeg
