/*
 * Each captured frame is restamped onto libwebrtc's clock and offered to the adapter, which may
 * drop it or ask for another size; it is then wrapped, cropped and scaled if needed, and passed on
 * with no rotation, all within one call.
 */
#include "livekit/network/media/FrameVideoSource.h"

#include "livekit/network/codec/FrameBufferBridge.h"

#include <api/video/video_frame.h>
#include <rtc_base/time_utils.h>

namespace livekit::network {

FrameVideoSource::FrameVideoSource(bool screencast)
    : screencast_(screencast)
{}

void FrameVideoSource::deliver(const qv::VideoFrame &frame)
{
    if (frame.isNull())
        return;
    std::int64_t timeUs = 0;
    {
        std::lock_guard guard(lock_);
        timeUs = aligner_.TranslateTimestamp(frame.timestampUs(), rtc::TimeMicros());
    }
    int width = 0, height = 0, cropWidth = 0, cropHeight = 0, cropX = 0, cropY = 0;
    // Asked before the pixels are wrapped, so a frame the adapter drops costs no wrapping.
    if (!AdaptFrame(frame.width(), frame.height(), timeUs, &width, &height, &cropWidth, &cropHeight, &cropX, &cropY))
        return;
    rtc::scoped_refptr<webrtc::VideoFrameBuffer> buffer = toWebrtcBuffer(frame);
    if (!buffer)
        return;
    // A frame that the adapter leaves whole goes on in the buffer it was wrapped in.
    if (width != frame.width() || height != frame.height() || cropWidth != frame.width() ||
        cropHeight != frame.height())
        buffer = buffer->CropAndScale(cropX, cropY, cropWidth, cropHeight, width, height);
    OnFrame(webrtc::VideoFrame::Builder()
                .set_video_frame_buffer(buffer)
                .set_timestamp_us(timeUs)
                .set_rotation(webrtc::kVideoRotation_0)
                .build());
}

} // namespace livekit::network
