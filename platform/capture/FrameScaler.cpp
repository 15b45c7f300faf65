/*
 * Turns packed 32-bit pixels into newly allocated BGRA or I420 frames. Both scaleI420 overloads
 * meet in intoI420, which converts directly, enlarges while converting, or converts and then
 * shrinks; pixels with an odd side take a detour through scale() instead. The libswscale contexts
 * and the intermediate pictures are kept in members and rebuilt when the sizes change, so calls on
 * one object must not overlap. The output memory is new for each call and goes to the returned
 * frame with its shared_ptr.
 */
#include "platform/capture/FrameScaler.h"

#include "platform/capture/ScreenCapturer.h"
#include "platform/codec/AvFrameBridge.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>
#include <functional>
#include <thread>

namespace qv::capture {
namespace {

// Slices of one picture on several threads: a 1080p picture scales in a fraction of the time one
// thread takes.
int scaleThreads()
{
    // hardware_concurrency() may return 0 when the count is unknown, which becomes 1; a 32-thread
    // machine uses 8.
    return std::clamp(int(std::thread::hardware_concurrency()), 1, 8);
}

// Returns an initialised context that the caller must free, or null. The options have to be set
// before sws_init_context, which works out the filters and threads from them.
SwsContext *makeContext(QSize from, AVPixelFormat fromFormat, QSize to, AVPixelFormat toFormat)
{
    SwsContext *context = sws_alloc_context();
    if (!context)
        return nullptr;
    av_opt_set_int(context, "srcw", from.width(), 0);
    av_opt_set_int(context, "srch", from.height(), 0);
    av_opt_set_int(context, "src_format", fromFormat, 0);
    av_opt_set_int(context, "dstw", to.width(), 0);
    av_opt_set_int(context, "dsth", to.height(), 0);
    av_opt_set_int(context, "dst_format", toFormat, 0);
    av_opt_set_int(context, "sws_flags", SWS_BILINEAR, 0);
    av_opt_set_int(context, "threads", scaleThreads(), 0);
    if (sws_init_context(context, nullptr, nullptr) < 0) {
        sws_freeContext(context);
        return nullptr;
    }
    return context;
}

// The scaler takes frames over reference-counted buffers; this one borrows the pixels.
bool borrow(AVFrame *frame, const std::uint8_t *data, int lineSize, QSize size, AVPixelFormat format)
{
    frame->format = format;
    frame->width = size.width();
    frame->height = size.height();
    // The cast only satisfies AVFrame's type: a frame borrowed as a source is read, not written.
    frame->data[0] = const_cast<std::uint8_t *>(data);
    frame->linesize[0] = lineSize;
    // The free callback does nothing, so the pixels must outlive the frame and stay with their
    // owner. buf[0] must be set: given a destination without it, sws_scale_frame allocates a
    // buffer of its own and the caller's memory stays unwritten.
    frame->buf[0] = av_buffer_create(
        frame->data[0], std::size_t(lineSize) * size.height(), [](void *, std::uint8_t *) {}, nullptr, 0);
    return frame->buf[0] != nullptr;
}

Error sizeError(QSize from, QSize to)
{
    return captureError(CaptureErrorCode::InvalidArgument, QStringLiteral("cannot scale %1x%2 to %3x%4")
                                                               .arg(from.width())
                                                               .arg(from.height())
                                                               .arg(to.width())
                                                               .arg(to.height()));
}

bool sizesValid(QSize from, QSize to)
{
    // isEmpty() covers zero and negative sides. Only the target is held to kMaxSide; the source
    // may be larger.
    return !from.isEmpty() && !to.isEmpty() && to.width() <= VideoFrame::kMaxSide &&
           to.height() <= VideoFrame::kMaxSide;
}

bool even(QSize size)
{
    // I420 stores one chroma sample for each 2x2 block of pixels, so both sides have to halve
    // exactly.
    return size.width() % 2 == 0 && size.height() % 2 == 0;
}

} // namespace

FrameScaler::~FrameScaler()
{
    // Both free functions accept null, so a scaler that was never used, or whose setup failed,
    // needs no checks.
    sws_freeContext(scale_);
    sws_freeContext(pack_);
    sws_freeContext(planes_);
    av_frame_free(&planar_);
    av_frame_free(&yuv_);
}

bool FrameScaler::drawsI420(QSize from, QSize to)
{
    return sizesValid(from, to) && even(from) && even(to);
}

Result<VideoFrame> FrameScaler::scaleI420(const ffmpeg::BgraRowPainter &draw, QSize from, QSize to)
{
    // Odd sides are an error here, unlike in the overload below: a painter supplies no packed
    // picture that scale() could take. Callers can ask drawsI420 first.
    if (!drawsI420(from, to))
        return sizeError(from, to);
    return intoI420(
        from, to,
        [&](const ffmpeg::I420Planes &target) {
            // The target always has the source's size here: it is the output itself when the sizes
            // match, and yuv_ when the picture shrinks.
            ffmpeg::convertDrawnToI420(draw, target, from.width(), from.height());
        },
        [&](const ffmpeg::I420Planes &target) {
            ffmpeg::scaleDrawnToI420(draw, from.width(), from.height(), target, to.width(), to.height());
        });
}

Result<VideoFrame> FrameScaler::scaleI420(const std::uint8_t *pixels, int stride, QSize from, QSize to)
{
    if (!sizesValid(from, to))
        return sizeError(from, to);
    if (!even(from) || !even(to)) {
        // The conversion takes even sides; libswscale converts the rest.
        auto packed = scale(pixels, stride, from, to);
        if (!packed)
            return packed.error();
        const ffmpeg::FramePtr picture = ffmpeg::wrapVideoFrame(packed.value());
        if (!picture)
            return captureError(CaptureErrorCode::Failed, QStringLiteral("out of memory converting a picture"));
        return ffmpeg::toVideoFrame(*picture, 0);
    }
    return intoI420(
        from, to,
        [&](const ffmpeg::I420Planes &target) {
            ffmpeg::convertBgraToI420({pixels, stride}, target, from.width(), from.height());
        },
        [&](const ffmpeg::I420Planes &target) {
            ffmpeg::scaleBgraToI420({pixels, stride}, from.width(), from.height(), target, to.width(), to.height());
        });
}

// Both sizes must be even, which the two callers ensure; the halved chroma sides and the plane
// offsets below rest on it.
Result<VideoFrame> FrameScaler::intoI420(QSize from, QSize to,
                                         const std::function<void(const ffmpeg::I420Planes &)> &convert,
                                         const std::function<void(const ffmpeg::I420Planes &)> &enlarge)
{
    // Every byte is written below: the planes need no clearing first.
    const int width = to.width(), height = to.height();
    // For 1280x720 the luma takes 921600 bytes and each 640x360 chroma plane 230400. The second
    // plane then starts at 921600, the third at 1152000, and the whole takes 1382400 bytes.
    const std::size_t lumaBytes = std::size_t(width) * height, chromaBytes = lumaBytes / 4;
    std::shared_ptr<std::uint8_t[]> bytes(new std::uint8_t[lumaBytes + 2 * chromaBytes]);
    const std::array<VideoFrame::PlaneRef, 3> planes {{{bytes.get(), width},
                                                       {bytes.get() + lumaBytes, width / 2},
                                                       {bytes.get() + lumaBytes + chromaBytes, width / 2}}};
    // The plane references are read-only, but the memory was allocated as writable just above, so
    // casting the const away is valid.
    const auto target = [&](int plane) { return const_cast<std::uint8_t *>(planes[std::size_t(plane)].data); };
    const ffmpeg::I420Planes into {target(0), target(1), target(2), width, width / 2, width / 2};
    if (from == to) {
        convert(into);
    } else if (to.width() >= from.width() && to.height() >= from.height()) {
        // Taken only when neither side gets smaller: 1280x720 to 1920x600 goes to the branch below
        // although it grows wider.
        enlarge(into);
    } else {
        // Shrinking takes libswscale's wider filter, which averages every source pixel it covers.
        if (!planes_ || !yuv_ || from != yuvFrom_ || to != yuvTo_) {
            // sws_freeContext leaves the old pointer dangling, so planes_ must be assigned again
            // before anything can return.
            sws_freeContext(planes_);
            av_frame_free(&yuv_);
            planes_ = makeContext(from, AV_PIX_FMT_YUV420P, to, AV_PIX_FMT_YUV420P);
            yuv_ = av_frame_alloc();
            if (yuv_) {
                yuv_->format = AV_PIX_FMT_YUV420P;
                yuv_->width = from.width();
                yuv_->height = from.height();
                // The format and sides must be set first, as the allocation is sized from them. On
                // failure av_frame_free also resets yuv_ to null, which the check below catches.
                if (av_frame_get_buffer(yuv_, 0) < 0)
                    av_frame_free(&yuv_);
            }
            // The sizes are recorded even when the setup failed; the null tests in the condition
            // above make the next call try again.
            yuvFrom_ = from;
            yuvTo_ = to;
            if (!planes_ || !yuv_)
                return captureError(CaptureErrorCode::Failed, QStringLiteral("libswscale refused the sizes"));
        }
        // libavutil may pad its rows for alignment, so the strides come from the frame and not
        // from the width.
        convert({yuv_->data[0], yuv_->data[1], yuv_->data[2], yuv_->linesize[0], yuv_->linesize[1], yuv_->linesize[2]});
        AVFrame *scaled = av_frame_alloc();
        // The borrowed buffer spans the luma plane only. The loop below adds the chroma pointers,
        // which lie in the same allocation, kept alive by `bytes`.
        bool done = scaled && borrow(scaled, target(0), width, to, AV_PIX_FMT_YUV420P);
        if (done) {
            for (int plane = 1; plane < 3; ++plane) {
                scaled->data[plane] = target(plane);
                scaled->linesize[plane] = width / 2;
            }
            done = sws_scale_frame(planes_, scaled, yuv_) >= 0;
        }
        // Frees the frame structure but not the picture, since the borrowed buffer's free callback
        // does nothing.
        av_frame_free(&scaled);
        if (!done)
            return captureError(CaptureErrorCode::Failed, QStringLiteral("libswscale could not scale the picture"));
    }
    return VideoFrame::wrap(PixelFormat::I420, width, height, 0, planes, bytes);
}

Result<VideoFrame> FrameScaler::scale(const std::uint8_t *pixels, int stride, QSize from, QSize to)
{
    if (!sizesValid(from, to))
        return sizeError(from, to);
    // Every byte is written below: the pixels need no clearing first.
    const int targetStride = to.width() * 4;
    std::shared_ptr<std::uint8_t[]> pixelsOut(new std::uint8_t[std::size_t(targetStride) * to.height()]);
    if (from == to) {
        // Same size: only the fourth byte changes, to opaque.
        for (int row = 0; row < to.height(); ++row) {
            const auto *source = reinterpret_cast<const std::uint32_t *>(pixels + std::size_t(row) * stride);
            auto *target = reinterpret_cast<std::uint32_t *>(pixelsOut.get() + std::size_t(row) * targetStride);
            // On a little-endian machine the word's top byte is the fourth in memory: 0x00332211
            // becomes 0xFF332211, stored as 11 22 33 FF. Going row by row skips any padding in the
            // source's stride.
            for (int column = 0; column < to.width(); ++column)
                target[column] = source[column] | 0xFF000000u;
        }
    } else {
        // Scaled into planar RGB, then packed: libswscale scales packed RGB into packed RGB by way
        // of subsampled YUV, which took five times as long and blurred the colours.
        if (!scale_ || !pack_ || !planar_ || from != from_ || to != to_) {
            sws_freeContext(scale_);
            sws_freeContext(pack_);
            av_frame_free(&planar_);
            // BGR0 makes libswscale ignore the fourth byte. GBRP carries no alpha, so the second
            // context, which changes the layout and not the size, writes BGRA as opaque.
            scale_ = makeContext(from, AV_PIX_FMT_BGR0, to, AV_PIX_FMT_GBRP);
            pack_ = makeContext(to, AV_PIX_FMT_GBRP, to, AV_PIX_FMT_BGRA);
            planar_ = av_frame_alloc();
            if (planar_) {
                planar_->format = AV_PIX_FMT_GBRP;
                planar_->width = to.width();
                planar_->height = to.height();
                if (av_frame_get_buffer(planar_, 0) < 0)
                    av_frame_free(&planar_);
            }
            from_ = from;
            to_ = to;
            if (!scale_ || !pack_ || !planar_)
                return captureError(CaptureErrorCode::Failed, QStringLiteral("libswscale refused the sizes"));
        }
        AVFrame *source = av_frame_alloc();
        AVFrame *target = av_frame_alloc();
        // Stops at the first failure; the frees below accept whichever frames are null.
        const bool ready = source && target && borrow(source, pixels, stride, from, AV_PIX_FMT_BGR0) &&
                           borrow(target, pixelsOut.get(), targetStride, to, AV_PIX_FMT_BGRA);
        // The order matters: the first call fills planar_, which the second one reads.
        const bool scaled =
            ready && sws_scale_frame(scale_, planar_, source) >= 0 && sws_scale_frame(pack_, target, planar_) >= 0;
        av_frame_free(&source);
        av_frame_free(&target);
        if (!scaled)
            return captureError(CaptureErrorCode::Failed, QStringLiteral("libswscale could not scale the picture"));
    }
    const VideoFrame::PlaneRef plane {pixelsOut.get(), targetStride};
    return VideoFrame::wrap(PixelFormat::BGRA, to.width(), to.height(), 0, std::span(&plane, 1), pixelsOut);
}

} // namespace qv::capture
