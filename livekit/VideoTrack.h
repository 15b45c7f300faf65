#pragma once

#include "livekit/Track.h"
#include "livekit/VideoRenderer.h"

#include <mutex>
#include <vector>

namespace livekit {

class VideoTrack : public Track {
public:
    // Renderers are held weakly: keep the renderer alive for as long as it should get frames.
    // Adding one twice has no effect.
    void addRenderer(const std::shared_ptr<VideoRenderer> &renderer);
    // Once this returns, the renderer is not being called and will not be called again by this
    // track, also when a frame was being delivered to it on another thread.
    void removeRenderer(const std::shared_ptr<VideoRenderer> &renderer);

    // The largest size asked for by the renderers that enable adaptive stream; empty when none.
    VideoDimensions adaptiveStreamSize() const;

protected:
    using Track::Track;

    // Hands a frame to every renderer, on the calling thread.
    void deliver(const qv::VideoFrame &frame);

private:
    bool hasRenderer(const VideoRenderer *renderer) const;

    // Held while frames are delivered, so removing a renderer waits for its call to finish.
    mutable std::recursive_mutex renderLock_;
    std::vector<std::weak_ptr<VideoRenderer>> renderers_;
};

} // namespace livekit
