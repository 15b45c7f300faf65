#pragma once

#include "platform/base/Result.h"
#include "platform/codec/VideoFrame.h"

#include <QSize>

#include <cstdint>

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

private:
    SwsContext *scale_ = nullptr; // BGRx into planar RGB of the new size
    SwsContext *pack_ = nullptr;  // planar RGB into BGRA
    AVFrame *planar_ = nullptr;   // the planar picture between the two, reused
    QSize from_;
    QSize to_;
};

} // namespace qv::capture
