#pragma once

#include "platform/codec/VideoFrame.h"

#include <api/video/video_frame.h>
#include <api/video/video_sink_interface.h>
#include <functional>

namespace livekit::network {

// Receives a remote video track's decoded frames from libwebrtc (on its decoding thread) and
// hands each one, upright, to `deliver` as a qv::VideoFrame sharing the decoder's planes.
class RendererSink final : public rtc::VideoSinkInterface<webrtc::VideoFrame> {
public:
    using Deliver = std::function<void(const qv::VideoFrame &)>;

    explicit RendererSink(Deliver deliver);

    void OnFrame(const webrtc::VideoFrame &frame) override;

private:
    const Deliver deliver_;
};

} // namespace livekit::network
