#pragma once

#include "platform/codec/VideoFrame.h"

#include <api/scoped_refptr.h>
#include <api/video/video_frame_buffer.h>

namespace livekit::network {

// A libwebrtc buffer over the frame's planes: I420 and NV12 frames are shared, BGRA is
// converted to I420.
rtc::scoped_refptr<webrtc::VideoFrameBuffer> toWebrtcBuffer(const qv::VideoFrame &frame);

// A frame over the buffer's planes: I420 and NV12 buffers are shared (the frame holds a
// reference), every other kind is converted to I420 by libwebrtc first.
qv::VideoFrame fromWebrtcBuffer(const rtc::scoped_refptr<webrtc::VideoFrameBuffer> &buffer, std::int64_t timestampUs);

} // namespace livekit::network
