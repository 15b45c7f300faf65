#pragma once

#include "livekit/VideoRenderer.h"

#include <functional>
#include <mutex>

// Learns that a remote video track produced a frame, without drawing it: the first frame after
// each arming calls `onFirstFrame`, on the library's thread that delivered it and outside the
// lock; later frames do nothing until it is armed again. Asks for no adaptive-stream size, so it
// never changes the layer the library receives. Any thread.
class FirstFrameVideoRenderer final : public livekit::VideoRenderer {
public:
    FirstFrameVideoRenderer(std::function<void()> onFirstFrame, bool armed = true);

    void renderFrame(const qv::VideoFrame &frame) override;

    void arm();
    void disarm();
    bool isArmed() const;

private:
    const std::function<void()> onFirstFrame_;
    mutable std::mutex lock_;
    bool armed_; // guarded by lock_
};
