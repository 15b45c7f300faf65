#include "platform/codec/YuvToRgb.h"

#include "platform/base/KernelThreadPool.h"
#include "platform/base/VectorClones.h"

#include <algorithm>
#include <cstring>
#include <functional>

// The loops run over pairs of pixels with no reduction across them, so the compiler vectorises them.

namespace qv {

namespace {

inline std::uint32_t rgb(int c, int d, int e)
{
    // Coefficients scaled by 256.
    const int r = std::clamp((c + 409 * e + 128) >> 8, 0, 255);
    const int g = std::clamp((c - 100 * d - 208 * e + 128) >> 8, 0, 255);
    const int b = std::clamp((c + 516 * d + 128) >> 8, 0, 255);
    return 0xff000000u | std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | std::uint32_t(b);
}

// One row of pixels whose chroma comes from `u` and `v`, one sample per two pixels, `step` bytes
// apart (1 for I420, 2 for NV12).
template <int step>
QV_VECTOR_CLONES void row(const std::uint8_t *__restrict y, const std::uint8_t *__restrict u,
                          const std::uint8_t *__restrict v, std::uint32_t *__restrict out, int width)
{
    const int pairs = width / 2;
    for (int x = 0; x < pairs; ++x) {
        const int d = u[step * x] - 128, e = v[step * x] - 128;
        out[2 * x] = rgb((y[2 * x] - 16) * 298, d, e);
        out[2 * x + 1] = rgb((y[2 * x + 1] - 16) * 298, d, e);
    }
    if (width % 2)
        out[width - 1] = rgb((y[width - 1] - 16) * 298, u[step * pairs] - 128, v[step * pairs] - 128);
}

} // namespace

void convertYuvToRgb32(const YuvPlanes &source, std::uint8_t *rgb, int stride, int width, int height)
{
    const std::function<void(int, int)> rows = [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            const std::uint8_t *luma = source.y + std::ptrdiff_t(y) * source.strideY;
            auto *out = reinterpret_cast<std::uint32_t *>(rgb + std::ptrdiff_t(y) * stride);
            if (source.interleaved) {
                const std::uint8_t *chroma = source.u + std::ptrdiff_t(y / 2) * source.strideU;
                row<2>(luma, chroma, chroma + 1, out, width);
            } else {
                row<1>(luma, source.u + std::ptrdiff_t(y / 2) * source.strideU,
                       source.v + std::ptrdiff_t(y / 2) * source.strideV, out, width);
            }
        }
    };
    // Pictures below this many pixels are not worth handing to other threads.
    constexpr std::int64_t kParallelMinimum = 65536;
    if (std::int64_t(width) * height < kParallelMinimum)
        rows(0, height);
    else
        KernelThreadPool::shared().parallelFor(height, rows);
}

} // namespace qv
