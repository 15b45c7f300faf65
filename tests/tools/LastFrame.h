#pragma once

#include "livekit/VideoRenderer.h"
#include "platform/codec/VideoFrame.h"

#include <QImage>
#include <QSize>

#include <mutex>

namespace qv::test {

// Keeps the newest frame of a remote track and counts them.
struct LastFrame final : livekit::VideoRenderer {
    void renderFrame(const qv::VideoFrame &frame) override
    {
        std::lock_guard guard(lock);
        ++frames;
        last = frame;
    }
    int count() const
    {
        std::lock_guard guard(lock);
        return frames;
    }
    // Of the newest frame; empty before the first.
    QSize size() const
    {
        std::lock_guard guard(lock);
        return last.isNull() ? QSize() : QSize(last.width(), last.height());
    }
    QImage image() const
    {
        std::lock_guard guard(lock);
        return last.toImage();
    }
    mutable std::mutex lock;
    int frames = 0;
    qv::VideoFrame last;
};

} // namespace qv::test
