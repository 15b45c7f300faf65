#include "platform/capture/FrameScaler.h"

#include "platform/capture/ScreenCapturer.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace qv::capture {

FrameScaler::~FrameScaler()
{
    sws_freeContext(context_);
}

Result<VideoFrame> FrameScaler::scale(const std::uint8_t *pixels, int stride, QSize from, QSize to)
{
    VideoFrame frame = VideoFrame::create(PixelFormat::BGRA, to.width(), to.height());
    if (frame.isNull() || from.isEmpty())
        return captureError(CaptureErrorCode::InvalidArgument, QStringLiteral("cannot scale %1x%2 to %3x%4")
                                                                   .arg(from.width())
                                                                   .arg(from.height())
                                                                   .arg(to.width())
                                                                   .arg(to.height()));
    if (!context_ || from != from_ || to != to_) {
        sws_freeContext(context_);
        context_ = sws_getContext(from.width(), from.height(), AV_PIX_FMT_BGR0, to.width(), to.height(),
                                  AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        from_ = from;
        to_ = to;
        if (!context_)
            return captureError(CaptureErrorCode::Failed, QStringLiteral("libswscale refused the sizes"));
    }
    auto plane = frame.mutablePlane(0);
    const std::uint8_t *source[] = {pixels};
    const int sourceStride[] = {stride};
    std::uint8_t *target[] = {plane.data()};
    const int targetStride[] = {frame.stride(0)};
    sws_scale(context_, source, sourceStride, 0, from.height(), target, targetStride);
    return frame;
}

} // namespace qv::capture
