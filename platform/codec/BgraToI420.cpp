#include "platform/codec/BgraToI420.h"

#include "platform/base/KernelThreadPool.h"
#include "platform/base/VectorClones.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

// The loops run over whole pixels with no reduction across them, so the compiler vectorises them.

namespace qv::ffmpeg {

namespace {

// BT.601 from full-range RGB to limited-range YUV, in 1/256 steps.
inline std::uint8_t luma(int r, int g, int b)
{
    return std::uint8_t(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
}

inline std::uint8_t blueDifference(int r, int g, int b)
{
    return std::uint8_t(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
}

inline std::uint8_t redDifference(int r, int g, int b)
{
    return std::uint8_t(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
}

inline std::uint32_t pixelAt(const std::uint8_t *row, int x)
{
    std::uint32_t pixel;
    std::memcpy(&pixel, row + 4 * x, 4); // B, G, R, A in memory: little-endian 0xAARRGGBB
    return pixel;
}

QV_VECTOR_CLONES void lumaRow(const std::uint8_t *__restrict source, std::uint8_t *__restrict target, int width)
{
    for (int x = 0; x < width; ++x) {
        const std::uint32_t p = pixelAt(source, x);
        target[x] = luma(int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF));
    }
}

QV_VECTOR_CLONES void chromaRow(const std::uint8_t *__restrict top, const std::uint8_t *__restrict bottom,
                                std::uint8_t *__restrict u, std::uint8_t *__restrict v, int halfWidth)
{
    for (int x = 0; x < halfWidth; ++x) {
        const std::uint32_t a = pixelAt(top, 2 * x), b = pixelAt(top, 2 * x + 1);
        const std::uint32_t c = pixelAt(bottom, 2 * x), d = pixelAt(bottom, 2 * x + 1);
        const auto mean = [&](int shift) {
            return int(((a >> shift) & 0xFF) + ((b >> shift) & 0xFF) + ((c >> shift) & 0xFF) + ((d >> shift) & 0xFF) +
                       2) >>
                   2;
        };
        const int red = mean(16), green = mean(8), blue = mean(0);
        u[x] = blueDifference(red, green, blue);
        v[x] = redDifference(red, green, blue);
    }
}

// The pairs of rows [begin, end) of `source` (its row 0 the picture's row 2 * first), each pair one
// row of chroma.
void convertPairs(const BgraPlanes &source, int first, const I420Planes &target, int width, int begin, int end)
{
    for (int pair = begin; pair < end; ++pair) {
        const std::uint8_t *top = source.bgra + std::ptrdiff_t(2 * (pair - first)) * source.stride;
        const std::uint8_t *bottom = top + source.stride;
        lumaRow(top, target.y + std::ptrdiff_t(2 * pair) * target.strideY, width);
        lumaRow(bottom, target.y + std::ptrdiff_t(2 * pair + 1) * target.strideY, width);
        chromaRow(top, bottom, target.u + std::ptrdiff_t(pair) * target.strideU,
                  target.v + std::ptrdiff_t(pair) * target.strideV, width / 2);
    }
}

// Work is handed out in pairs of rows; pictures below this many pixels are not worth handing to
// other threads.
void forPairs(int width, int height, const std::function<void(int, int)> &pairs)
{
    constexpr std::int64_t kParallelMinimum = 65536;
    if (std::int64_t(width) * height < kParallelMinimum)
        pairs(0, height / 2);
    else
        KernelThreadPool::shared().parallelFor(height / 2, pairs);
}

} // namespace

void convertBgraToI420(const BgraPlanes &source, const I420Planes &target, int width, int height)
{
    forPairs(width, height, [&](int begin, int end) { convertPairs(source, 0, target, width, begin, end); });
}

void convertDrawnToI420(const BgraRowPainter &draw, const I420Planes &target, int width, int height)
{
    // A few pairs of rows at a time: drawn and converted within the core's own cache.
    constexpr int kPairsAtOnce = 4;
    forPairs(width, height, [&](int begin, int end) {
        std::vector<std::uint32_t> rows(std::size_t(width) * 2 * kPairsAtOnce);
        const BgraPlanes drawn {reinterpret_cast<const std::uint8_t *>(rows.data()), width * 4};
        for (int first = begin; first < end; first += kPairsAtOnce) {
            const int last = std::min(end, first + kPairsAtOnce);
            draw(2 * first, 2 * last, rows.data());
            convertPairs(drawn, first, target, width, first, last);
        }
    });
}

} // namespace qv::ffmpeg
