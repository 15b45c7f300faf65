/*
 * Converts each decoded frame and passes it on within the same call, dropping one that has no
 * buffer or gives a null picture.
 */
#include "livekit/network/media/RendererSink.h"

#include "livekit/network/codec/FrameBufferBridge.h"

#include <api/video/i420_buffer.h>

namespace livekit::network {

RendererSink::RendererSink(Deliver deliver)
    : deliver_(std::move(deliver))
{}

void RendererSink::OnFrame(const webrtc::VideoFrame &frame)
{
    rtc::scoped_refptr<webrtc::VideoFrameBuffer> buffer = frame.video_frame_buffer();
    if (!buffer)
        return;
    // The rotation works on I420, so just the turned frames pay for it and for a new buffer.
    if (frame.rotation() != webrtc::kVideoRotation_0)
        buffer = webrtc::I420Buffer::Rotate(*buffer->ToI420(), frame.rotation());
    const qv::VideoFrame picture = fromWebrtcBuffer(buffer, frame.timestamp_us());
    if (!picture.isNull())
        deliver_(picture);
}

} // namespace livekit::network
