#include "platform/codec/BgraToI420.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace {

struct Rgb {
    int r, g, b;
};

// BT.601 from full-range RGB to limited-range YUV, worked out in real numbers.
std::array<double, 3> reference(Rgb c)
{
    const double y = 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
    return {16 + 219 * y / 255, 128 + 224 * (c.b - y) / (1.772 * 255), 128 + 224 * (c.r - y) / (1.402 * 255)};
}

// Every pair of rows is a band of its own colour (the chroma of a 2x2 block of two colours, one
// above the other, is their mean), in a picture large enough to be split over the kernel threads;
// the planes have padding at the end of each row, which the conversion leaves alone.
TEST(BgraToI420Test, EachBlockTakesBt601OfItsMeanColour)
{
    const std::array<Rgb, 8> colours {{{0, 0, 0},
                                       {255, 255, 255},
                                       {255, 0, 0},
                                       {0, 255, 0},
                                       {0, 0, 255},
                                       {200, 40, 40},
                                       {128, 128, 128},
                                       {17, 230, 99}}};
    constexpr int kWidth = 262, kHeight = 256, kPad = 10;
    constexpr std::uint8_t kUntouched = 0xA5;
    std::vector<std::uint8_t> bgra(std::size_t(kWidth + kPad) * 4 * kHeight, 0);
    // The named colours first, then a different colour for every row, so no band repeats another.
    const auto top = [&](int pair) {
        return pair < int(colours.size()) ? colours[std::size_t(pair)]
                                          : Rgb {pair * 37 % 256, (pair * 91 + 50) % 256, (pair * 13 + 7) % 256};
    };
    const auto bottom = [&](int pair) {
        return pair < int(colours.size()) ? colours[std::size_t(pair * 3 + 1) % colours.size()]
                                          : Rgb {(pair * 53 + 20) % 256, pair * 17 % 256, (pair * 71 + 3) % 256};
    };
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const Rgb c = y % 2 == 0 ? top(y / 2) : bottom(y / 2);
            std::uint8_t *pixel = &bgra[std::size_t(y) * (kWidth + kPad) * 4 + std::size_t(x) * 4];
            pixel[0] = std::uint8_t(c.b);
            pixel[1] = std::uint8_t(c.g);
            pixel[2] = std::uint8_t(c.r);
            pixel[3] = 255;
        }
    const int strideY = kWidth + kPad, strideC = kWidth / 2 + kPad;
    std::vector<std::uint8_t> y(std::size_t(strideY) * kHeight, kUntouched);
    std::vector<std::uint8_t> u(std::size_t(strideC) * kHeight / 2, kUntouched);
    std::vector<std::uint8_t> v(u);
    qv::ffmpeg::convertBgraToI420({bgra.data(), (kWidth + kPad) * 4},
                                  {y.data(), u.data(), v.data(), strideY, strideC, strideC}, kWidth, kHeight);

    for (int pair = 0; pair < kHeight / 2; ++pair) {
        const Rgb a = top(pair), b = bottom(pair);
        const Rgb mean {(a.r + b.r + 1) / 2, (a.g + b.g + 1) / 2, (a.b + b.b + 1) / 2};
        for (int x = 0; x < kWidth; ++x) {
            EXPECT_NEAR(y[std::size_t(2 * pair * strideY + x)], reference(a)[0], 1) << "row " << 2 * pair;
            EXPECT_NEAR(y[std::size_t((2 * pair + 1) * strideY + x)], reference(b)[0], 1) << "row " << 2 * pair + 1;
        }
        for (int x = 0; x < kWidth / 2; ++x) {
            EXPECT_NEAR(u[std::size_t(pair * strideC + x)], reference(mean)[1], 1.5) << "chroma row " << pair;
            EXPECT_NEAR(v[std::size_t(pair * strideC + x)], reference(mean)[2], 1.5) << "chroma row " << pair;
        }
        for (int x = kWidth; x < strideY; ++x)
            EXPECT_EQ(y[std::size_t(2 * pair * strideY + x)], kUntouched);
        for (int x = kWidth / 2; x < strideC; ++x) {
            EXPECT_EQ(u[std::size_t(pair * strideC + x)], kUntouched);
            EXPECT_EQ(v[std::size_t(pair * strideC + x)], kUntouched);
        }
    }
}

} // namespace
