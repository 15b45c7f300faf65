/*
 * Holds pictures as one to three planes in a shared buffer, either allocated here or borrowed from
 * an owner. create() and wrap() both start from shaped(), which checks the size, and then fill in
 * the plane pointers and strides that the accessors read. Copies of a frame share the buffer until
 * mutablePlane() gives the writer its own. Conversion to and from QImage goes through the same
 * planes, row by row, because the strides on the two sides may differ.
 */
#include "platform/codec/VideoFrame.h"

#include "platform/codec/YuvToRgb.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace qv {

// The planes of a frame: either bytes of its own, or pixels that `owner` keeps alive.
struct VideoFrame::Buffer {
    std::vector<std::uint8_t> bytes;
    std::shared_ptr<const void> owner;
    // Points into `bytes` or into memory kept alive by `owner`. Entries past the format's plane
    // count stay null.
    std::array<std::uint8_t *, 3> data {};
    std::array<int, 3> strides {};
};

namespace {

int chromaSide(int side)
{
    // Rounds up so that an odd last column or row still has a chroma sample: 5 pixels need 3.
    return (side + 1) / 2;
}

} // namespace

VideoFrame VideoFrame::shaped(PixelFormat format, int width, int height, std::int64_t timestampUs)
{
    // The upper limit also keeps row sizes well inside an int: the widest BGRA row is 4 * 16384 =
    // 65536 bytes.
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide)
        return {};
    VideoFrame frame;
    frame.format_ = format;
    frame.width_ = width;
    frame.height_ = height;
    frame.timestampUs_ = timestampUs;
    frame.buffer_ = std::make_shared<Buffer>();
    return frame;
}

VideoFrame VideoFrame::create(PixelFormat format, int width, int height, std::int64_t timestampUs)
{
    VideoFrame frame = shaped(format, width, height, timestampUs);
    if (frame.isNull())
        return {};
    const int planes = frame.planeCount();
    std::size_t total = 0;
    // Strides are set first because planeSize() reads them. For I420 at 5 x 3 they are 5, 3 and 3
    // with 3, 2 and 2 rows, so the total is 15 + 6 + 6 = 27 bytes and the planes start at 0, 15
    // and 21.
    for (int p = 0; p < planes; ++p) {
        frame.buffer_->strides[std::size_t(p)] = packedStride(format, width, p);
        total += frame.planeSize(p);
    }
    frame.buffer_->bytes.resize(total);
    std::uint8_t *next = frame.buffer_->bytes.data();
    for (int p = 0; p < planes; ++p) {
        frame.buffer_->data[std::size_t(p)] = next;
        next += frame.planeSize(p);
    }
    if (format == PixelFormat::BGRA) {
        auto pixels = frame.mutablePlane(0);
        // The new bytes are already zero, so setting each fourth one, the alpha, gives opaque
        // black.
        for (std::size_t i = 3; i < pixels.size(); i += 4)
            pixels[i] = 0xff;
    } else {
        // In limited range black is 16 for luma, and 128 is the neutral value for chroma.
        std::ranges::fill(frame.mutablePlane(0), std::uint8_t(16));
        for (int p = 1; p < planes; ++p)
            std::ranges::fill(frame.mutablePlane(p), std::uint8_t(128));
    }
    return frame;
}

VideoFrame VideoFrame::fromImage(const QImage &image, std::int64_t timestampUs)
{
    if (image.isNull())
        return {};
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    VideoFrame frame = create(PixelFormat::BGRA, argb.width(), argb.height(), timestampUs);
    if (frame.isNull())
        return {};
    auto pixels = frame.mutablePlane(0);
    // create() packs its rows, so this is exactly 4 bytes per pixel and the copy ends with the
    // image's row.
    const int rowBytes = frame.stride(0);
    for (int y = 0; y < argb.height(); ++y)
        std::memcpy(pixels.data() + std::size_t(y) * rowBytes, argb.constScanLine(y), std::size_t(rowBytes));
    return frame;
}

VideoFrame VideoFrame::wrap(PixelFormat format, int width, int height, std::int64_t timestampUs,
                            std::span<const PlaneRef> planes, std::shared_ptr<const void> owner)
{
    VideoFrame frame = shaped(format, width, height, timestampUs);
    if (frame.isNull() || int(planes.size()) != frame.planeCount())
        return {};
    for (std::size_t p = 0; p < planes.size(); ++p) {
        // A longer stride is fine, as decoders often pad their rows: at width 1920 a luma stride
        // of 1984 passes and 1919 does not.
        if (!planes[p].data || planes[p].stride < packedStride(format, width, int(p)))
            return {};
        // Only mutablePlane() writes, and it copies wrapped pixels first.
        frame.buffer_->data[p] = const_cast<std::uint8_t *>(planes[p].data);
        frame.buffer_->strides[p] = planes[p].stride;
    }
    // mutablePlane() recognises borrowed pixels by this pointer, so callers have to pass one that
    // is not null.
    frame.buffer_->owner = std::move(owner);
    return frame;
}

int VideoFrame::planeCount() const
{
    // A null frame reports no planes, so the range checks in the accessors below also keep them
    // from touching a missing buffer.
    if (!buffer_)
        return 0;
    switch (format_) {
    case PixelFormat::I420:
        return 3;
    case PixelFormat::NV12:
        return 2;
    case PixelFormat::BGRA:
        return 1;
    }
    return 0;
}

int VideoFrame::packedStride(PixelFormat format, int width, int plane)
{
    switch (format) {
    case PixelFormat::I420:
        return plane == 0 ? width : chromaSide(width);
    case PixelFormat::NV12:
        // Each chroma pair takes two bytes, so a width of 5 gives 2 * 3 = 6, not 5.
        return plane == 0 ? width : 2 * chromaSide(width);
    case PixelFormat::BGRA:
        return 4 * width;
    }
    return 0;
}

int VideoFrame::stride(int plane) const
{
    if (plane < 0 || plane >= planeCount())
        return 0;
    return buffer_->strides[std::size_t(plane)];
}

int VideoFrame::rows(int plane) const
{
    if (plane < 0 || plane >= planeCount())
        return 0;
    return plane == 0 ? height_ : chromaSide(height_);
}

std::size_t VideoFrame::planeSize(int plane) const
{
    // Counts whole strides, including the padding after the last row. Wrapped memory must be
    // readable that far, since plane() exposes it and mutablePlane() copies it.
    return std::size_t(stride(plane)) * std::size_t(rows(plane));
}

std::span<const std::uint8_t> VideoFrame::plane(int plane) const
{
    if (plane < 0 || plane >= planeCount())
        return {};
    return {buffer_->data[std::size_t(plane)], planeSize(plane)};
}

std::span<std::uint8_t> VideoFrame::mutablePlane(int plane)
{
    if (plane < 0 || plane >= planeCount())
        return {};
    // A frame that is alone on its own bytes is written in place. After a detach the new buffer
    // has no owner, so further calls do not copy again unless the frame is shared once more.
    if (buffer_.use_count() > 1 || buffer_->owner) {
        // Detach: the copy keeps the strides, so rows stay where readers expect them.
        auto copy = std::make_shared<Buffer>();
        copy->strides = buffer_->strides;
        std::size_t total = 0;
        for (int p = 0; p < planeCount(); ++p)
            total += planeSize(p);
        copy->bytes.resize(total);
        std::uint8_t *next = copy->bytes.data();
        for (int p = 0; p < planeCount(); ++p) {
            std::memcpy(next, buffer_->data[std::size_t(p)], planeSize(p));
            copy->data[std::size_t(p)] = next;
            next += planeSize(p);
        }
        // Replaced last, because the loops above still read sizes and pixels from the old buffer.
        // Spans taken before this call keep pointing at the old pixels.
        buffer_ = std::move(copy);
    }
    return {buffer_->data[std::size_t(plane)], planeSize(plane)};
}

QImage VideoFrame::toImage() const
{
    if (isNull())
        return {};
    if (format_ == PixelFormat::BGRA) {
        QImage image(width_, height_, QImage::Format_ARGB32);
        const auto pixels = plane(0);
        // Copies just the visible 4 * width bytes of each row, leaving out padding a wrapped frame
        // may have.
        for (int y = 0; y < height_; ++y)
            std::memcpy(image.scanLine(y), pixels.data() + std::size_t(y) * stride(0), std::size_t(4 * width_));
        return image;
    }
    QImage image(width_, height_, QImage::Format_RGB32);
    const bool i420 = format_ == PixelFormat::I420;
    // NV12 has no third plane: its V samples sit one byte after U in the second, which the last
    // field tells the converter. The rotation is not applied to the image.
    const YuvPlanes planes {plane(0).data(),
                            plane(1).data(),
                            i420 ? plane(2).data() : nullptr,
                            stride(0),
                            stride(1),
                            i420 ? stride(2) : 0,
                            !i420};
    convertYuvToRgb32(planes, image.bits(), int(image.bytesPerLine()), width_, height_);
    return image;
}

} // namespace qv
