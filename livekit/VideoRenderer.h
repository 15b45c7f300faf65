#pragma once

#include "livekit/MediaParameters.h"
#include "platform/codec/VideoFrame.h"

namespace livekit {

// Receives the frames of a video track. renderFrame() runs on one of the library's threads (the
// capture thread for a local track, the room's media thread for a remote one) and must return
// quickly: post the frame elsewhere rather than wait for another thread.
class VideoRenderer {
public:
    virtual ~VideoRenderer() = default;

    virtual void renderFrame(const qv::VideoFrame &frame) = 0;

    // With the room's adaptive stream on, the largest size among renderers that enable it
    // decides which simulcast layer is received. A renderer that only watches frames keeps both
    // at their defaults and never influences the layer.
    virtual bool isAdaptiveStreamEnabled() const { return false; }
    virtual VideoDimensions adaptiveStreamSize() const { return {}; }
};

// Changes each captured frame of a local video track before it is shown or sent (a virtual
// background, for instance). process() runs on the capture thread; a null frame drops the frame.
class VideoProcessor {
public:
    virtual ~VideoProcessor() = default;

    virtual qv::VideoFrame process(const qv::VideoFrame &frame) = 0;
};

} // namespace livekit
