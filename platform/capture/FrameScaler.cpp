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
    if (from.isEmpty() || to.isEmpty() || to.width() > VideoFrame::kMaxSide || to.height() > VideoFrame::kMaxSide)
        return captureError(CaptureErrorCode::InvalidArgument, QStringLiteral("cannot scale %1x%2 to %3x%4")
                                                                   .arg(from.width())
                                                                   .arg(from.height())
                                                                   .arg(to.width())
                                                                   .arg(to.height()));
    // Every byte is written below: the pixels need no clearing first.
    const int targetStride = to.width() * 4;
    std::shared_ptr<std::uint8_t[]> pixelsOut(new std::uint8_t[std::size_t(targetStride) * to.height()]);
    if (from == to) {
        // Same size: only the fourth byte changes, to opaque.
        for (int row = 0; row < to.height(); ++row) {
            const auto *source = reinterpret_cast<const std::uint32_t *>(pixels + std::size_t(row) * stride);
            auto *target = reinterpret_cast<std::uint32_t *>(pixelsOut.get() + std::size_t(row) * targetStride);
            for (int column = 0; column < to.width(); ++column)
                target[column] = source[column] | 0xFF000000u;
        }
    } else {
        if (!context_ || from != from_ || to != to_) {
            sws_freeContext(context_);
            context_ = sws_getContext(from.width(), from.height(), AV_PIX_FMT_BGR0, to.width(), to.height(),
                                      AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            from_ = from;
            to_ = to;
            if (!context_)
                return captureError(CaptureErrorCode::Failed, QStringLiteral("libswscale refused the sizes"));
        }
        const std::uint8_t *source[] = {pixels};
        const int sourceStride[] = {stride};
        std::uint8_t *target[] = {pixelsOut.get()};
        const int targetStrides[] = {targetStride};
        sws_scale(context_, source, sourceStride, 0, from.height(), target, targetStrides);
    }
    const VideoFrame::PlaneRef plane {pixelsOut.get(), targetStride};
    return VideoFrame::wrap(PixelFormat::BGRA, to.width(), to.height(), 0, std::span(&plane, 1), pixelsOut);
}

} // namespace qv::capture
