/*
 * Compares the frame's conversion to an RGB image with a floating-point BT.601 calculation, pixel
 * by pixel. Each case builds patterned planes in one buffer, wraps them as a frame without
 * copying, converts it and recomputes the wanted colour from the same pattern functions. The
 * buffer is handed over as the frame's owner, so the wrapped pointers stay valid during the
 * conversion.
 */
#include "platform/codec/VideoFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <vector>

namespace {

using qv::PixelFormat;
using qv::VideoFrame;

// Limited-range BT.601 to RGB, worked out in real numbers.
std::array<double, 3> reference(int y, int u, int v)
{
    // Luma 16 gives 0 and luma 235 gives about 255; values outside that range are clamped below.
    const double l = 1.164 * (y - 16);
    const auto clamp = [](double c) { return std::clamp(c, 0.0, 255.0); };
    return {clamp(l + 1.596 * (v - 128)), clamp(l - 0.392 * (u - 128) - 0.813 * (v - 128)),
            clamp(l + 2.017 * (u - 128))};
}

// Every pixel of a picture with padded rows, odd sides (a last column and row of chroma that
// covers one pixel) and a size that is split over the kernel threads or not, in both layouts.
TEST(YuvToRgbTest, EveryPixelTakesBt601OfItsLumaAndItsBlocksChroma)
{
    struct Case {
        PixelFormat format;
        int width, height;
    };
    for (const Case &c : {Case {PixelFormat::I420, 7, 5}, Case {PixelFormat::NV12, 7, 5},
                          Case {PixelFormat::I420, 641, 403}, Case {PixelFormat::NV12, 641, 403}}) {
        constexpr int kPad = 12;
        const int chromaWidth = (c.width + 1) / 2, chromaHeight = (c.height + 1) / 2;
        const int strideY = c.width + kPad;
        // For 7 x 5 the chroma is 4 x 3, so a row takes 8 + 12 = 20 bytes in NV12 and 4 + 12 = 16
        // in I420.
        const int strideC = (c.format == PixelFormat::NV12 ? 2 * chromaWidth : chromaWidth) + kPad;
        // Room for two chroma planes in both layouts; NV12 leaves the second unused. Padding stays
        // 0, so treating it as picture data would disturb the colours.
        auto bytes = std::make_shared<std::vector<std::uint8_t>>(
            std::size_t(strideY) * c.height + 2 * std::size_t(strideC) * chromaHeight, std::uint8_t(0));
        std::uint8_t *y = bytes->data();
        std::uint8_t *u = y + std::size_t(strideY) * c.height;
        std::uint8_t *v = u + std::size_t(strideC) * chromaHeight;
        // The three patterns use different steps along x and down the rows, so a shifted sample or
        // swapped chroma shows up as a wrong colour.
        const auto lumaAt = [](int x, int row) { return (x * 7 + row * 13) % 256; };
        const auto uAt = [](int x, int row) { return (x * 29 + row * 5 + 40) % 256; };
        const auto vAt = [](int x, int row) { return (x * 11 + row * 31 + 90) % 256; };
        for (int row = 0; row < c.height; ++row)
            for (int x = 0; x < c.width; ++x)
                y[std::size_t(row) * strideY + x] = std::uint8_t(lumaAt(x, row));
        for (int row = 0; row < chromaHeight; ++row)
            for (int x = 0; x < chromaWidth; ++x) {
                if (c.format == PixelFormat::NV12) {
                    u[std::size_t(row) * strideC + 2 * x] = std::uint8_t(uAt(x, row));
                    u[std::size_t(row) * strideC + 2 * x + 1] = std::uint8_t(vAt(x, row));
                } else {
                    u[std::size_t(row) * strideC + x] = std::uint8_t(uAt(x, row));
                    v[std::size_t(row) * strideC + x] = std::uint8_t(vAt(x, row));
                }
            }
        std::vector<VideoFrame::PlaneRef> planes {{y, strideY}, {u, strideC}};
        // The plane count has to suit the format: NV12 already carries V inside its second plane.
        if (c.format == PixelFormat::I420)
            planes.push_back({v, strideC});
        const VideoFrame frame = VideoFrame::wrap(c.format, c.width, c.height, 0, planes, bytes);
        ASSERT_FALSE(frame.isNull());

        const QImage image = frame.toImage();
        ASSERT_EQ(image.size(), QSize(c.width, c.height));
        int wrong = 0;
        for (int row = 0; row < c.height; ++row)
            for (int x = 0; x < c.width; ++x) {
                // Chroma is repeated over its 2 x 2 block, not interpolated: columns 0 and 1 use
                // sample 0, and at width 7 the last column, 6, has sample 3 to itself.
                const auto want = reference(lumaAt(x, row), uAt(x / 2, row / 2), vAt(x / 2, row / 2));
                const QRgb got = image.pixel(x, row);
                const bool near = std::abs(qRed(got) - want[0]) <= 1.5 && std::abs(qGreen(got) - want[1]) <= 1.5 &&
                                  std::abs(qBlue(got) - want[2]) <= 1.5 && qAlpha(got) == 255;
                // Counts every wrong pixel but prints only the first five, so a broken conversion
                // of 641 x 403 does not flood the log.
                if (!near && ++wrong <= 5)
                    ADD_FAILURE() << c.width << "x" << c.height << " pixel " << x << "," << row << " got " << std::hex
                                  << got;
            }
        EXPECT_EQ(wrong, 0) << c.width << "x" << c.height;
    }
}

} // namespace
