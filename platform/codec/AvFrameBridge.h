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

// swscale between two frames of the same size, keeping its context while the formats stay.
// With more than one thread a picture is converted in slices side by side: a 1080p BGRA picture
// took a fifth of the one-thread time on eight.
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
