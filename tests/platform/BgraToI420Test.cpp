#include "platform/codec/BgraToI420.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

struct Rgb {
    int r, g, b;
};

struct Size {
    int width, height;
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

// Enlarged as it is converted, each plane is the bilinear interpolation, pixel centres aligned, of
// the picture converted at its own size: at the class share's box from a 1080p screen, at twice
// the size, at sizes that are no multiple of the kernel's blocks, with one side unchanged and
// from the smallest picture; the planes' row padding is left alone. A picture drawn as it is
// enlarged comes out the same.
TEST(BgraToI420Test, EnlargingInterpolatesThePlanesOfThePictureConvertedAtItsOwnSize)
{
    struct Case {
        Size from, to;
    };
    const std::array<Case, 6> cases {{{{1920, 1080}, {2560, 1440}},
                                      {{64, 36}, {128, 72}},
                                      {{1280, 800}, {1382, 864}},
                                      {{40, 40}, {40, 80}},
                                      {{30, 20}, {58, 20}},
                                      {{2, 2}, {6, 4}}}};
    constexpr int kPad = 5;
    constexpr std::uint8_t kUntouched = 0xA5;
    // Colours that change by up to 14 steps a pixel: a sample taken an eighth of a pixel off is two
    // steps off, while the kernel's weights (in 1/64) stay within a step.
    const auto wave = [](int t) { return std::min(255, std::abs(t % 512 - 256)); };
    for (const Case &c : cases) {
        const int sw = c.from.width, sh = c.from.height, tw = c.to.width, th = c.to.height;
        const int sourceStride = (sw + kPad) * 4;
        std::vector<std::uint8_t> bgra(std::size_t(sourceStride) * sh, 0);
        for (int y = 0; y < sh; ++y)
            for (int x = 0; x < sw; ++x) {
                std::uint8_t *pixel = &bgra[std::size_t(y) * sourceStride + std::size_t(x) * 4];
                pixel[0] = std::uint8_t(wave(5 * x + 13 * y + 40));
                pixel[1] = std::uint8_t(wave(14 * x + 3 * y + 300));
                pixel[2] = std::uint8_t(wave(9 * x + 10 * y));
                pixel[3] = 255;
            }
        std::vector<std::uint8_t> y0(std::size_t(sw) * sh), u0(std::size_t(sw / 2) * (sh / 2)), v0(u0);
        qv::ffmpeg::convertBgraToI420({bgra.data(), sourceStride},
                                      {y0.data(), u0.data(), v0.data(), sw, sw / 2, sw / 2}, sw, sh);

        const int strideY = tw + kPad, strideC = tw / 2 + kPad;
        std::vector<std::uint8_t> y(std::size_t(strideY) * th, kUntouched);
        std::vector<std::uint8_t> u(std::size_t(strideC) * (th / 2), kUntouched), v(u);
        qv::ffmpeg::scaleBgraToI420({bgra.data(), sourceStride}, sw, sh,
                                    {y.data(), u.data(), v.data(), strideY, strideC, strideC}, tw, th);

        // Drawn band by band as it is enlarged, the picture comes out the same, byte for byte, and
        // every band asked for is a whole number of pairs of rows inside the picture.
        std::vector<std::uint8_t> drawnY(y.size(), kUntouched), drawnU(u.size(), kUntouched), drawnV(drawnU);
        std::atomic<bool> bandsWhole {true};
        const qv::ffmpeg::BgraRowPainter draw = [&](int top, int bottom, std::uint32_t *rows) {
            if (top < 0 || bottom > sh || top % 2 != 0 || bottom <= top || (bottom - top) % 2 != 0)
                bandsWhole = false;
            for (int row = std::max(top, 0); row < std::min(bottom, sh); ++row)
                std::memcpy(rows + std::size_t(row - top) * sw, &bgra[std::size_t(row) * sourceStride],
                            std::size_t(sw) * 4);
        };
        qv::ffmpeg::scaleDrawnToI420(draw, sw, sh,
                                     {drawnY.data(), drawnU.data(), drawnV.data(), strideY, strideC, strideC}, tw, th);
        EXPECT_TRUE(bandsWhole) << sw << "x" << sh << " to " << tw << "x" << th;
        EXPECT_TRUE(drawnY == y && drawnU == u && drawnV == v) << sw << "x" << sh << " to " << tw << "x" << th;

        struct Plane {
            const char *name;
            const std::vector<std::uint8_t> &source, &target;
            int sourceWidth, sourceHeight, width, height, stride;
        };
        for (const Plane &p :
             {Plane {"Y", y0, y, sw, sh, tw, th, strideY}, Plane {"U", u0, u, sw / 2, sh / 2, tw / 2, th / 2, strideC},
              Plane {"V", v0, v, sw / 2, sh / 2, tw / 2, th / 2, strideC}}) {
            const auto at = [](int i, int source, int target) {
                return std::clamp((i + 0.5) * source / target - 0.5, 0.0, double(source - 1));
            };
            int worst = 0;
            for (int ty = 0; ty < p.height; ++ty) {
                const double fy = at(ty, p.sourceHeight, p.height);
                const int r0 = int(fy), r1 = std::min(r0 + 1, p.sourceHeight - 1);
                for (int tx = 0; tx < p.width; ++tx) {
                    const double fx = at(tx, p.sourceWidth, p.width);
                    const int c0 = int(fx), c1 = std::min(c0 + 1, p.sourceWidth - 1);
                    const auto sample = [&](int r, int col) {
                        return double(p.source[std::size_t(r) * p.sourceWidth + col]);
                    };
                    const double top = sample(r0, c0) + (sample(r0, c1) - sample(r0, c0)) * (fx - c0);
                    const double bottom = sample(r1, c0) + (sample(r1, c1) - sample(r1, c0)) * (fx - c0);
                    const double expected = top + (bottom - top) * (fy - r0);
                    const int got = p.target[std::size_t(ty) * p.stride + tx];
                    worst = std::max(worst, int(std::ceil(std::abs(got - expected) - 1e-9)));
                }
                for (int tx = p.width; tx < p.stride; ++tx)
                    ASSERT_EQ(p.target[std::size_t(ty) * p.stride + tx], kUntouched)
                        << p.name << " padding, " << sw << "x" << sh << " to " << tw << "x" << th;
            }
            EXPECT_LE(worst, 1) << p.name << ", " << sw << "x" << sh << " to " << tw << "x" << th;
        }
    }
}

} // namespace
