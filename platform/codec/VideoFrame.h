#pragma once

#include <QImage>

#include <cstdint>
#include <memory>
#include <span>

namespace qv {

// How the pixels of a frame are laid out. The YUV formats are BT.601 with limited range, as
// cameras and video decoders deliver them.
enum class PixelFormat {
    I420, // three planes: Y, then U and V at half width and half height
    NV12, // two planes: Y, then interleaved U/V at half width and half height
    BGRA, // one plane of 4 bytes per pixel, B G R A in memory (QImage::Format_ARGB32 on little endian)
};

// One picture with its presentation time. The planes are reference counted: copying a frame is
// cheap and shares the pixels, and writing through mutablePlane() first detaches a shared frame,
// so a frame handed to another thread never changes under it.
class VideoFrame {
public:
    // A null frame: no pixels, size 0 x 0.
    VideoFrame() = default;

    // A black frame. Sizes outside 1..kMaxSide give a null frame.
    static VideoFrame create(PixelFormat format, int width, int height, std::int64_t timestampUs = 0);
    // The pixels of `image` as a BGRA frame; a null image gives a null frame.
    static VideoFrame fromImage(const QImage &image, std::int64_t timestampUs = 0);

    // One plane of pixels held by someone else, such as a decoder's picture.
    struct PlaneRef {
        const std::uint8_t *data = nullptr;
        int stride = 0;
    };
    // A frame over planes it does not own, without copying them: `owner` keeps the pixels alive
    // for as long as any frame refers to them. Writing through mutablePlane() copies them first.
    // A plane count that does not fit the format, a missing plane or a stride shorter than a row
    // gives a null frame.
    static VideoFrame wrap(PixelFormat format, int width, int height, std::int64_t timestampUs,
                           std::span<const PlaneRef> planes, std::shared_ptr<const void> owner);

    static constexpr int kMaxSide = 16384;

    bool isNull() const { return !buffer_; }
    PixelFormat format() const { return format_; }
    int width() const { return width_; }
    int height() const { return height_; }
    std::int64_t timestampUs() const { return timestampUs_; }
    void setTimestampUs(std::int64_t timestampUs) { timestampUs_ = timestampUs; }
    // How far the pixels must be turned clockwise to stand upright, in degrees: 0, 90, 180 or
    // 270. Cameras here deliver upright pixels (0); copies and processors keep it.
    int rotation() const { return rotation_; }
    // Any other value reads as 0.
    void setRotation(int degrees) { rotation_ = (degrees == 90 || degrees == 180 || degrees == 270) ? degrees : 0; }

    int planeCount() const;
    // Bytes per row of a plane and the plane's row count.
    int stride(int plane) const;
    int rows(int plane) const;
    std::span<const std::uint8_t> plane(int plane) const;
    // The plane for writing; copies the pixels first when another frame shares them.
    std::span<std::uint8_t> mutablePlane(int plane);

    // The picture as an RGB image of the frame's size, for drawing.
    QImage toImage() const;

private:
    struct Buffer;
    // A frame of that shape with an empty buffer; null when a side is out of range.
    static VideoFrame shaped(PixelFormat format, int width, int height, std::int64_t timestampUs);
    static int packedStride(PixelFormat format, int width, int plane);
    std::size_t planeSize(int plane) const;

    std::shared_ptr<Buffer> buffer_;
    PixelFormat format_ = PixelFormat::BGRA;
    int width_ = 0;
    int height_ = 0;
    std::int64_t timestampUs_ = 0;
    int rotation_ = 0;
};

} // namespace qv
