/*
 * Fans the frames of a video track out to its renderers and combines the sizes they ask for. One
 * recursive lock covers the list and the delivery, so removal waits for a frame in progress on
 * another thread, yet a renderer may change the list from within its own call.
 */
#include "livekit/VideoTrack.h"

#include <algorithm>

namespace livekit {

void VideoTrack::addRenderer(const std::shared_ptr<VideoRenderer> &renderer)
{
    if (!renderer)
        return;
    std::lock_guard guard(renderLock_);
    if (!hasRenderer(renderer.get()))
        renderers_.push_back(renderer);
}

void VideoTrack::removeRenderer(const std::shared_ptr<VideoRenderer> &renderer)
{
    std::lock_guard guard(renderLock_);
    // Entries whose renderer has died are swept out here as well.
    std::erase_if(renderers_, [&](const std::weak_ptr<VideoRenderer> &held) {
        const auto live = held.lock();
        return !live || live == renderer;
    });
}

// Callers hold renderLock_ and pass a non-null pointer, since an expired entry compares equal to
// null.
bool VideoTrack::hasRenderer(const VideoRenderer *renderer) const
{
    return std::ranges::any_of(renderers_, [&](const auto &held) { return held.lock().get() == renderer; });
}

VideoDimensions VideoTrack::adaptiveStreamSize() const
{
    std::lock_guard guard(renderLock_);
    VideoDimensions largest;
    for (const auto &held : renderers_) {
        const auto renderer = held.lock();
        if (!renderer || !renderer->isAdaptiveStreamEnabled())
            continue;
        const VideoDimensions size = renderer->adaptiveStreamSize();
        // Width and height grow separately: 640x360 and 360x640 give 640x640.
        largest.width = std::max(largest.width, size.width);
        largest.height = std::max(largest.height, size.height);
    }
    return largest;
}

void VideoTrack::deliver(const qv::VideoFrame &frame)
{
    std::lock_guard guard(renderLock_);
    // A renderer may remove itself or another one while it is called; only those still
    // registered get the frame.
    const auto snapshot = renderers_;
    for (const auto &held : snapshot) {
        const auto renderer = held.lock();
        if (renderer && hasRenderer(renderer.get()))
            renderer->renderFrame(frame);
    }
}

} // namespace livekit
