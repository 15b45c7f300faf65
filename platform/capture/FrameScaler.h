#pragma once

#include "platform/base/Result.h"
#include "platform/codec/BgraToI420.h"
#include "platform/codec/VideoFrame.h"

#include <QSize>

#include <cstdint>
#include <functional>

struct AVFrame;
struct SwsContext;

namespace qv::capture {

// Scales opaque BGRx pixels (the fourth byte ignored) into a new opaque BGRA frame: libswscale,
// keeping its context while the sizes stay the same, or a plain copy at the same size. Not
// thread-safe: one per capturer, under its lock.
class FrameScaler {
public:
    FrameScaler() = default;
    ~FrameScaler();
    FrameScaler(const FrameScaler &) = delete;
    FrameScaler &operator=(const FrameScaler &) = delete;

    Result<VideoFrame> scale(const std::uint8_t *pixels, int stride, QSize from, QSize to);
    // The same into a new I420 frame (limited-range BT.601), as the encoders take it: enlarged as
    // it is converted (ffmpeg::scaleBgraToI420), or converted at the source's size and then shrunk
    // plane by plane, which costs a fraction of scaling the packed pixels and converting the result.
    Result<VideoFrame> scaleI420(const std::uint8_t *pixels, int stride, QSize from, QSize to);
    // The same for a picture that `draw` paints band by band as it is converted (and enlarged, or
    // converted at its own size and then shrunk), which saves writing it out whole and reading it
    // back; for pictures of even sides (`drawsI420`).
    Result<VideoFrame> scaleI420(const ffmpeg::BgraRowPainter &draw, QSize from, QSize to);
    static bool drawsI420(QSize from, QSize to);

private:
    // An I420 frame of `to`: written by `enlarge` for a picture that grows; else the picture
    // converted by `convert` at `from` and then shrunk.
    Result<VideoFrame> intoI420(QSize from, QSize to, const std::function<void(const ffmpeg::I420Planes &)> &convert,
                                const std::function<void(const ffmpeg::I420Planes &)> &enlarge);

    SwsContext *scale_ = nullptr;  // BGRx into planar RGB of the new size
    SwsContext *pack_ = nullptr;   // planar RGB into BGRA
    AVFrame *planar_ = nullptr;    // the planar picture between the two, reused
    SwsContext *planes_ = nullptr; // I420 of the source's size into I420 of the new size
    AVFrame *yuv_ = nullptr;       // the source converted to I420 before planes_, reused
    QSize from_;
    QSize to_;
    QSize yuvFrom_;
    QSize yuvTo_;
};

} // namespace qv::capture
