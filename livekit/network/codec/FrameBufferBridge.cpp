/*
 * Carries video frames between the platform's qv::VideoFrame and libwebrtc's buffers in both
 * directions, copying pixels only where the layouts differ. Towards libwebrtc, a small buffer
 * class holds the frame and hands out its plane pointers. The other way, the frame receives plane
 * pointers together with an owner that keeps the libwebrtc buffer referenced. In either direction
 * the pointers stay valid only because the wrapper holds on to the source, so neither holder may
 * be dropped while the planes are in use.
 */
#include "livekit/network/codec/FrameBufferBridge.h"

#include <api/make_ref_counted.h>
#include <api/video/i420_buffer.h>
#include <array>
#include <libyuv/convert.h>

namespace livekit::network {

namespace {

// Planes 0, 1 and 2 are Y, U and V. The frame_ member keeps the memory behind the pointers alive
// for as long as libwebrtc references the buffer. It cannot be final, because
// rtc::make_ref_counted derives from it to add the counting.
class SharedI420Buffer : public webrtc::I420BufferInterface {
public:
    explicit SharedI420Buffer(qv::VideoFrame frame)
        : frame_(std::move(frame))
    {}
    int width() const override { return frame_.width(); }
    int height() const override { return frame_.height(); }
    const uint8_t *DataY() const override { return frame_.plane(0).data(); }
    const uint8_t *DataU() const override { return frame_.plane(1).data(); }
    const uint8_t *DataV() const override { return frame_.plane(2).data(); }
    int StrideY() const override { return frame_.stride(0); }
    int StrideU() const override { return frame_.stride(1); }
    int StrideV() const override { return frame_.stride(2); }

private:
    qv::VideoFrame frame_;
};

// NV12 has two planes: full-size Y in plane 0, and U and V interleaved in plane 1.
class SharedNV12Buffer : public webrtc::NV12BufferInterface {
public:
    explicit SharedNV12Buffer(qv::VideoFrame frame)
        : frame_(std::move(frame))
    {}
    int width() const override { return frame_.width(); }
    int height() const override { return frame_.height(); }
    const uint8_t *DataY() const override { return frame_.plane(0).data(); }
    const uint8_t *DataUV() const override { return frame_.plane(1).data(); }
    int StrideY() const override { return frame_.stride(0); }
    int StrideUV() const override { return frame_.stride(1); }
    // Writes into a newly allocated buffer, so the result does not depend on frame_ and may
    // outlive this object.
    rtc::scoped_refptr<webrtc::I420BufferInterface> ToI420() override
    {
        auto i420 = webrtc::I420Buffer::Create(width(), height());
        libyuv::NV12ToI420(DataY(), StrideY(), DataUV(), StrideUV(), i420->MutableDataY(), i420->StrideY(),
                           i420->MutableDataU(), i420->StrideU(), i420->MutableDataV(), i420->StrideV(), width(),
                           height());
        return i420;
    }

private:
    qv::VideoFrame frame_;
};

// Keeps a libwebrtc buffer alive for the frames that share its planes.
std::shared_ptr<const void> holdBuffer(rtc::scoped_refptr<webrtc::VideoFrameBuffer> buffer)
{
    // The shared_ptr owns a heap-allocated scoped_refptr. When its last copy goes, the
    // scoped_refptr is destroyed and gives back its reference; the deleter survives the conversion
    // to void.
    return std::make_shared<rtc::scoped_refptr<webrtc::VideoFrameBuffer>>(std::move(buffer));
}

} // namespace

rtc::scoped_refptr<webrtc::VideoFrameBuffer> toWebrtcBuffer(const qv::VideoFrame &frame)
{
    if (frame.isNull())
        return nullptr;
    switch (frame.format()) {
    case qv::PixelFormat::I420:
        return rtc::make_ref_counted<SharedI420Buffer>(frame);
    case qv::PixelFormat::NV12:
        return rtc::make_ref_counted<SharedNV12Buffer>(frame);
    case qv::PixelFormat::BGRA: {
        auto i420 = webrtc::I420Buffer::Create(frame.width(), frame.height());
        // libyuv's ARGB is B, G, R, A in memory, as BGRA frames are.
        libyuv::ARGBToI420(frame.plane(0).data(), frame.stride(0), i420->MutableDataY(), i420->StrideY(),
                           i420->MutableDataU(), i420->StrideU(), i420->MutableDataV(), i420->StrideV(), frame.width(),
                           frame.height());
        return i420;
    }
    }
    return nullptr;
}

qv::VideoFrame fromWebrtcBuffer(const rtc::scoped_refptr<webrtc::VideoFrameBuffer> &buffer, std::int64_t timestampUs)
{
    if (!buffer)
        return {};
    if (buffer->type() == webrtc::VideoFrameBuffer::Type::kNV12) {
        const webrtc::NV12BufferInterface *nv12 = buffer->GetNV12();
        const std::array<qv::VideoFrame::PlaneRef, 2> planes {
            {{nv12->DataY(), nv12->StrideY()}, {nv12->DataUV(), nv12->StrideUV()}}};
        return qv::VideoFrame::wrap(qv::PixelFormat::NV12, nv12->width(), nv12->height(), timestampUs, planes,
                                    holdBuffer(buffer));
    }
    // Starts as a second reference to the same buffer and is replaced only when a conversion is
    // needed.
    rtc::scoped_refptr<webrtc::VideoFrameBuffer> i420Buffer = buffer;
    if (buffer->type() != webrtc::VideoFrameBuffer::Type::kI420)
        i420Buffer = buffer->ToI420();
    if (!i420Buffer)
        return {};
    const webrtc::I420BufferInterface *i420 = i420Buffer->GetI420();
    const std::array<qv::VideoFrame::PlaneRef, 3> planes {
        {{i420->DataY(), i420->StrideY()}, {i420->DataU(), i420->StrideU()}, {i420->DataV(), i420->StrideV()}}};
    // The owner must be i420Buffer, not the argument: after a conversion the planes point into the
    // new buffer, which nothing else keeps alive.
    return qv::VideoFrame::wrap(qv::PixelFormat::I420, i420->width(), i420->height(), timestampUs, planes,
                                holdBuffer(i420Buffer));
}

} // namespace livekit::network
