/*
 * Carries pictures between VideoFrame and libav's AVFrame, sharing planes by tying the lifetime of
 * one side to a reference held by the other. Going out, a copy of the VideoFrame handle lives
 * inside the AVFrame's buffer; coming in, a cloned AVFrame lives inside the VideoFrame's owner. A
 * decoded picture that cannot be shared is written into a fresh I420 frame by a converter made for
 * that one call. A converter kept across calls reuses its scaler context, which is mutable state,
 * so calls on one converter must not overlap.
 */
#include "platform/codec/AvFrameBridge.h"

#include "platform/codec/BgraToI420.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <array>

namespace qv::ffmpeg {

namespace {

const QString kDomain = QStringLiteral("VideoFrame");

Error bridgeError(const QString &message)
{
    return codecError(kDomain, CodecError::InvalidInput, message);
}

// A frame over the same planes with a reference-counted buffer that frees nothing: the threaded
// scaler takes references to its frames, and a frame without buffers would be copied instead.
FramePtr borrowPlanes(const AVFrame &frame)
{
    FramePtr borrowed(av_frame_alloc());
    if (!borrowed)
        return {};
    borrowed->format = frame.format;
    borrowed->width = frame.width;
    borrowed->height = frame.height;
    borrowed->color_range = frame.color_range;
    for (int p = 0; p < AV_NUM_DATA_POINTERS; ++p) {
        borrowed->data[p] = frame.data[p];
        borrowed->linesize[p] = frame.linesize[p];
    }
    // The size of 1 is nominal and the deleter does nothing, so the borrowed frame is valid only
    // while the caller keeps the real planes alive.
    borrowed->buf[0] = av_buffer_create(
        frame.data[0], 1, [](void *, std::uint8_t *) {}, nullptr, 0);
    if (!borrowed->buf[0])
        return {};
    return borrowed;
}

} // namespace

AVPixelFormat avPixelFormat(PixelFormat format)
{
    switch (format) {
    case PixelFormat::I420:
        return AV_PIX_FMT_YUV420P;
    case PixelFormat::NV12:
        return AV_PIX_FMT_NV12;
    case PixelFormat::BGRA:
        return AV_PIX_FMT_BGRA;
    }
    return AV_PIX_FMT_NONE;
}

FramePtr wrapVideoFrame(const VideoFrame &frame)
{
    FramePtr wrapped(av_frame_alloc());
    if (!wrapped || frame.isNull())
        return {};
    // This copy is owned by the buffer made below and is deleted when the last reference to that
    // buffer goes, possibly long after `frame` itself is gone.
    auto *kept = new VideoFrame(frame);
    const auto first = frame.plane(0);
    // The read-only flag makes the const_cast tenable: av_frame_make_writable copies the picture
    // instead of letting a libav user write into shared pixels.
    wrapped->buf[0] = av_buffer_create(
        const_cast<std::uint8_t *>(first.data()), first.size(),
        [](void *opaque, std::uint8_t *) { delete static_cast<VideoFrame *>(opaque); }, kept, AV_BUFFER_FLAG_READONLY);
    // A failed av_buffer_create never calls the deleter, so the copy has to be freed by hand here.
    if (!wrapped->buf[0]) {
        delete kept;
        return {};
    }
    wrapped->format = avPixelFormat(frame.format());
    wrapped->width = frame.width();
    wrapped->height = frame.height();
    // The single buffer keeps all planes alive, though it spans only the first. Timestamp and
    // colour range are not set and keep av_frame_alloc's defaults.
    for (int p = 0; p < frame.planeCount(); ++p) {
        wrapped->data[p] = const_cast<std::uint8_t *>(frame.plane(p).data());
        wrapped->linesize[p] = frame.stride(p);
    }
    return wrapped;
}

Result<VideoFrame> toVideoFrame(const AVFrame &picture, std::int64_t timestampUs)
{
    // An unspecified range counts as limited; only a picture marked full range is kept from being
    // shared, since its values would need rescaling.
    const bool limitedRange = picture.color_range != AVCOL_RANGE_JPEG;
    const bool shareable = limitedRange && (picture.format == AV_PIX_FMT_YUV420P || picture.format == AV_PIX_FMT_NV12);
    if (shareable) {
        AVFrame *reference = av_frame_clone(&picture);
        if (!reference)
            return bridgeError(QStringLiteral("out of memory referencing a decoded picture"));
        // The clone's buffer references keep the decoder from reusing these planes while the owner
        // lives; av_frame_free drops them together with the frame.
        std::shared_ptr<const void> owner(reference, [](const void *held) {
            auto *frame = static_cast<AVFrame *>(const_cast<void *>(held));
            av_frame_free(&frame);
        });
        const int planes = picture.format == AV_PIX_FMT_YUV420P ? 3 : 2;
        std::array<VideoFrame::PlaneRef, 3> refs;
        for (int p = 0; p < planes; ++p)
            refs[std::size_t(p)] = {reference->data[p], reference->linesize[p]};
        VideoFrame frame =
            VideoFrame::wrap(planes == 3 ? PixelFormat::I420 : PixelFormat::NV12, picture.width, picture.height,
                             timestampUs, std::span(refs.data(), std::size_t(planes)), std::move(owner));
        // A layout VideoFrame cannot describe (rows stored bottom up) falls through to a copy.
        if (!frame.isNull())
            return frame;
    }
    VideoFrame frame = VideoFrame::create(PixelFormat::I420, picture.width, picture.height, timestampUs);
    if (frame.isNull())
        return bridgeError(
            QStringLiteral("a decoded picture of %1x%2 has no usable size").arg(picture.width).arg(picture.height));
    // This frame has no buffer of its own: it only points into `frame`, which must outlive the
    // conversion.
    FramePtr target(av_frame_alloc());
    if (!target)
        return bridgeError(QStringLiteral("out of memory converting a decoded picture"));
    target->format = AV_PIX_FMT_YUV420P;
    target->width = picture.width;
    target->height = picture.height;
    for (int p = 0; p < 3; ++p) {
        target->data[p] = frame.mutablePlane(p).data();
        target->linesize[p] = frame.stride(p);
    }
    FrameConverter converter;
    if (auto converted = converter.convert(picture, *target); !converted)
        return converted.error();
    return frame;
}

// Zero or negative counts become 1, so libswscale never sees 0, which would ask it to pick a
// number itself.
FrameConverter::FrameConverter(int threads)
    : threads_(std::max(threads, 1))
{}

FrameConverter::~FrameConverter()
{
    sws_freeContext(context_);
}

Result<void> FrameConverter::convert(const AVFrame &source, AVFrame &target)
{
    if (source.width != target.width || source.height != target.height)
        return bridgeError(QStringLiteral("cannot convert a %1x%2 picture into %3x%4")
                               .arg(source.width)
                               .arg(source.height)
                               .arg(target.width)
                               .arg(target.height));
    // Each chroma sample averages a 2x2 block, so both sides must be even: 1280x720 goes this way,
    // 1279x720 through libswscale.
    if (source.format == AV_PIX_FMT_BGRA && target.format == AV_PIX_FMT_YUV420P && source.width % 2 == 0 &&
        source.height % 2 == 0) {
        convertBgraToI420({source.data[0], source.linesize[0]},
                          {target.data[0], target.data[1], target.data[2], target.linesize[0], target.linesize[1],
                           target.linesize[2]},
                          source.width, source.height);
        return {};
    }
    const Shape shape {source.width, source.height, source.format, target.format};
    // The context is tied to size and formats: a run of 1920x1080 NV12 pictures to I420 shares
    // one, and a first 1280x720 picture rebuilds it. A failed set-up leaves the context null, so
    // the next call tries again even with the same shape.
    if (!context_ || shape != shape_) {
        sws_freeContext(context_);
        context_ = sws_alloc_context();
        if (context_) {
            // These options have to be in place before sws_init_context, which derives its tables
            // and slice threads from them.
            av_opt_set_int(context_, "srcw", source.width, 0);
            av_opt_set_int(context_, "srch", source.height, 0);
            av_opt_set_int(context_, "src_format", source.format, 0);
            av_opt_set_int(context_, "dstw", target.width, 0);
            av_opt_set_int(context_, "dsth", target.height, 0);
            av_opt_set_int(context_, "dst_format", target.format, 0);
            av_opt_set_int(context_, "sws_flags", SWS_BILINEAR, 0);
            av_opt_set_int(context_, "threads", threads_, 0);
            if (sws_init_context(context_, nullptr, nullptr) < 0) {
                sws_freeContext(context_);
                context_ = nullptr;
            }
        }
        shape_ = shape;
    }
    if (!context_)
        return bridgeError(QStringLiteral("no conversion from %1 to %2")
                               .arg(QString::fromUtf8(av_get_pix_fmt_name(AVPixelFormat(source.format))),
                                    QString::fromUtf8(av_get_pix_fmt_name(AVPixelFormat(target.format)))));
    // Full-range input becomes the limited range that VideoFrame and the encoders use.
    const int *coefficients = sws_getCoefficients(SWS_CS_ITU601);
    // The YUVJ420P format means full range by itself, even when the frame's colour range is
    // unspecified.
    const int sourceFull = source.color_range == AVCOL_RANGE_JPEG || source.format == AV_PIX_FMT_YUVJ420P ? 1 : 0;
    // Set on every call because the range is not part of Shape and may change while the context is
    // kept. The zero after the second table selects limited output, so full-range white, luma 255,
    // becomes 235. The last three values are neutral: brightness 0, contrast and saturation 1.0 in
    // 16.16 fixed point.
    sws_setColorspaceDetails(context_, coefficients, sourceFull, coefficients, 0, 0, 1 << 16, 1 << 16);
    // Both borrowed frames end with this call, while the pixels written through `to` land directly
    // in the planes of `target`.
    const FramePtr from = borrowPlanes(source);
    const FramePtr to = borrowPlanes(target);
    if (!from || !to)
        return bridgeError(QStringLiteral("out of memory converting a picture"));
    if (const int status = sws_scale_frame(context_, to.get(), from.get()); status < 0)
        return error(kDomain, CodecError::InvalidInput, QStringLiteral("converting a picture failed"), status);
    return {};
}

} // namespace qv::ffmpeg
