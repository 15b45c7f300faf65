#include "bench/FrameStamp.h"

#include <span>

namespace {

constexpr int kColumns = 8;
constexpr int kRows = 8; // 64 blocks: 56 bits of stamp and a check byte
constexpr std::uint8_t kBlack = 16;
constexpr std::uint8_t kWhite = 235;
constexpr std::uint64_t kStampMask = (std::uint64_t(1) << 56) - 1;

std::uint8_t checkByte(std::uint64_t stamp)
{
    std::uint8_t check = 0xa5; // a black picture (all zero bits) is not a valid stamp
    for (int i = 0; i < 7; ++i)
        check ^= std::uint8_t(stamp >> (8 * i));
    return check;
}

std::uint64_t withCheck(std::uint64_t stamp)
{
    return (stamp & kStampMask) | std::uint64_t(checkByte(stamp & kStampMask)) << 56;
}

// The brightness of a pixel in any of the frame formats, on the 0..255 scale.
int luma(const qv::VideoFrame &frame, std::span<const std::uint8_t> plane, int x, int y)
{
    if (frame.format() != qv::PixelFormat::BGRA)
        return plane[std::size_t(y) * frame.stride(0) + x];
    const std::uint8_t *pixel = plane.data() + std::size_t(y) * frame.stride(0) + 4 * std::size_t(x);
    return (pixel[0] + 2 * pixel[1] + pixel[2]) / 4;
}

} // namespace

// The blocks fill the top five eighths of the picture; the moving band is below them.
int FrameStamp::gridHeight(int height)
{
    return height * 5 / 8;
}

QRect FrameStamp::block(int width, int height, int bit)
{
    // The pixels that draw() gives this block: column * 8 / width and row * 8 / gridHeight.
    const int grid = gridHeight(height);
    const int column = bit % kColumns, row = bit / kColumns;
    const int left = (column * width + kColumns - 1) / kColumns;
    const int right = ((column + 1) * width + kColumns - 1) / kColumns;
    const int top = (row * grid + kRows - 1) / kRows;
    const int bottom = ((row + 1) * grid + kRows - 1) / kRows;
    return QRect(left, top, right - left, bottom - top);
}

bool FrameStamp::white(std::uint64_t stampUs, int bit)
{
    return (withCheck(stampUs) >> bit) & 1;
}

qv::VideoFrame FrameStamp::draw(int width, int height, std::uint64_t stampUs, int index)
{
    qv::VideoFrame frame = qv::VideoFrame::create(qv::PixelFormat::I420, width, height, std::int64_t(stampUs));
    const auto y = frame.mutablePlane(0);
    const int stride = frame.stride(0);
    const std::uint64_t bits = withCheck(stampUs);
    const int gridRows = gridHeight(height);
    for (int row = 0; row < height; ++row) {
        std::uint8_t *line = y.data() + std::size_t(row) * stride;
        if (row < gridRows) {
            const int blockRow = row * kRows / gridRows;
            for (int col = 0; col < width; ++col) {
                const int bit = blockRow * kColumns + col * kColumns / width;
                line[col] = (bits >> bit) & 1 ? kWhite : kBlack;
            }
        } else {
            for (int col = 0; col < width; ++col)
                line[col] = std::uint8_t(40 + (col + row + 6 * index) % 160);
        }
    }
    return frame;
}

// The stamp of a picture whose block `bit` averages `mean(bit, rect)` over the middle half of its
// rectangle, away from edges an encoder blurs.
template <class Mean> std::optional<std::uint64_t> readBlocks(const qv::VideoFrame &frame, Mean mean)
{
    if (frame.isNull() || frame.width() < 2 * kColumns || frame.height() < 4 * kRows)
        return std::nullopt;
    const int gridRows = FrameStamp::gridHeight(frame.height());
    std::uint64_t bits = 0;
    for (int bit = 0; bit < kColumns * kRows; ++bit) {
        const int left = (bit % kColumns) * frame.width() / kColumns;
        const int right = (bit % kColumns + 1) * frame.width() / kColumns;
        const int top = (bit / kColumns) * gridRows / kRows;
        const int bottom = (bit / kColumns + 1) * gridRows / kRows;
        const QRect middle(QPoint(left + (right - left) / 4, top + (bottom - top) / 4),
                           QPoint(right - (right - left) / 4 - 1, bottom - (bottom - top) / 4 - 1));
        if (mean(middle) > (kBlack + kWhite) / 2)
            bits |= std::uint64_t(1) << bit;
    }
    const std::uint64_t stamp = bits & kStampMask;
    if (withCheck(stamp) != bits)
        return std::nullopt;
    return stamp;
}

std::optional<std::uint64_t> FrameStamp::read(const qv::VideoFrame &frame)
{
    return readBlocks(frame, [&, plane = frame.plane(0)](const QRect &middle) {
        long sum = 0;
        for (int y = middle.top(); y <= middle.bottom(); ++y)
            for (int x = middle.left(); x <= middle.right(); ++x)
                sum += luma(frame, plane, x, y);
        return double(sum) / (double(middle.width()) * middle.height());
    });
}

std::optional<std::uint64_t> FrameStamp::read(const QImage &picture)
{
    if (picture.format() != QImage::Format_RGB32 && picture.format() != QImage::Format_ARGB32)
        return read(qv::VideoFrame::fromImage(picture, 0));
    // Both are B, G, R and A bytes in memory on this little-endian machine.
    const qv::VideoFrame::PlaneRef plane {picture.constBits(), int(picture.bytesPerLine())};
    return read(qv::VideoFrame::wrap(qv::PixelFormat::BGRA, picture.width(), picture.height(), 0, {&plane, 1},
                                     std::make_shared<QImage>(picture)));
}

std::optional<std::uint64_t> FrameStamp::readSharp(const qv::VideoFrame &frame)
{
    return readBlocks(frame, [&, plane = frame.plane(0)](const QRect &middle) {
        return double(luma(frame, plane, middle.center().x(), middle.center().y()));
    });
}
