/*
 * Runs neural-network kernels on tensors small enough to work out by hand and compares the results
 * with literal expected values. Input data sits in flat vectors ordered row, column, channel, and
 * a kernel receives it as a shape paired with a pointer. The caller sizes the output vector from
 * the expected shape before the call, and the kernel fills it through the same kind of view. The
 * first test pins the output size and leading padding of one axis, the arithmetic on which the
 * expected convolution and pooling values rest. Tables of cases share one loop, with a text or the
 * parameters printed to identify a failure.
 */
#include "platform/vision/SegmentationKernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace {

using namespace qv::vision::kernels;

// Ascending values make the elements distinct, so a sum or a copied value shows which positions
// were read. Starting at 1 keeps the first element from vanishing in a sum.
std::vector<float> iota(std::size_t n, float from = 1)
{
    std::vector<float> v(n);
    std::iota(v.begin(), v.end(), from);
    return v;
}

// The tolerance is absolute. For results in the thousands and above it is smaller than the gap
// between neighbouring floats, so those must match exactly, while fractions such as 1/3 may differ
// by rounding.
void expectValues(const std::vector<float> &actual, const std::vector<float> &expected, const std::string &what)
{
    // A size mismatch leaves this helper before the loop could index past the shorter vector. It
    // does not end the calling test, which goes on to its next check.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], 1e-5f) << what << " at " << i;
}

TEST(SegmentationKernelsTest, WindowAndTransposedAxes)
{
    struct Case {
        int in, kernel, stride, dilation;
        Padding padding;
        int out, padBefore;
    };
    // With same padding, out is in / stride rounded up, and the padding needed is (out - 1) *
    // stride + (kernel - 1) * dilation + 1 - in, with the odd cell going behind. For 6, 3, 2, 1
    // that is 2 * 2 + 3 - 6 = 1, so nothing goes before. For 7, 3, 1, 2 the filter spans 5 cells
    // and needs 4, two on either side. Valid padding counts whole windows: 7 - 5 + 1 = 3. A filter
    // wider than the input gives 0, not a negative size.
    for (const Case &c : {Case {5, 3, 1, 1, Padding::same, 5, 1},
                          {5, 3, 2, 1, Padding::same, 3, 1},
                          {6, 3, 2, 1, Padding::same, 3, 0}, // one row of padding, behind
                          {4, 2, 2, 1, Padding::same, 2, 0},
                          {1, 3, 1, 1, Padding::same, 1, 1},
                          {7, 3, 1, 2, Padding::same, 7, 2},
                          {5, 3, 2, 1, Padding::valid, 2, 0},
                          {7, 3, 1, 2, Padding::valid, 3, 0},
                          {2, 3, 1, 1, Padding::valid, 0, 0}}) {
        const Axis axis = windowAxis(c.in, c.kernel, c.stride, c.dilation, c.padding);
        EXPECT_EQ(axis.out, c.out) << c.in << " " << c.kernel << " " << c.stride << " " << c.dilation;
        EXPECT_EQ(axis.padBefore, c.padBefore) << c.in << " " << c.kernel << " " << c.stride << " " << c.dilation;
    }
    struct Transposed {
        int in, kernel, stride;
        Padding padding;
        int out, padBefore;
    };
    // Here same padding gives in * stride and valid gives (in - 1) * stride + kernel, so 4, 3, 2
    // yields 8 or 9. padBefore is what is cut from the front of the full result: kernel 4 spans 3
    // * 2 + 4 = 10 cells for 8 outputs, so one is cut at each end, while kernel 3 has one surplus
    // cell and loses it at the back.
    for (const Transposed &c : {Transposed {128, 2, 2, Padding::same, 256, 0},
                                {4, 3, 2, Padding::same, 8, 0},
                                {4, 4, 2, Padding::same, 8, 1},
                                {4, 3, 2, Padding::valid, 9, 0}}) {
        const Axis axis = transposedAxis(c.in, c.kernel, c.stride, c.padding);
        EXPECT_EQ(axis.out, c.out) << c.in << " " << c.kernel << " " << c.stride;
        EXPECT_EQ(axis.padBefore, c.padBefore) << c.in << " " << c.kernel << " " << c.stride;
    }
}

TEST(SegmentationKernelsTest, Convolution)
{
    // 3 x 3 input of 1..9, a 3 x 3 filter of ones, bias 0.5.
    const std::vector<float> input = iota(9), ones(9, 1.0f);
    const float bias = 0.5f;
    struct Case {
        std::string what;
        Window window;
        Shape out;
        std::vector<float> expected;
    };
    // A filter of ones turns an output into the sum of the inputs its window covers, plus the
    // bias. The top-left window with same padding covers 1, 2, 4 and 5, giving 12.5, and the
    // centre covers the full input, giving 45.5. The smallest stride 2 result is 12.5, so relu6
    // brings the four outputs to 6.
    for (const Case &c : std::vector<Case> {
             {"same, stride 1: border sums leave the padding out",
              {Padding::same, 1, 1, 1, 1, Activation::none},
              {3, 3, 1},
              {12.5f, 21.5f, 16.5f, 27.5f, 45.5f, 33.5f, 24.5f, 39.5f, 28.5f}},
             {"same, stride 2: windows centred on the corners",
              {Padding::same, 2, 2, 1, 1, Activation::none},
              {2, 2, 1},
              {12.5f, 16.5f, 24.5f, 28.5f}},
             {"valid", {Padding::valid, 1, 1, 1, 1, Activation::none}, {1, 1, 1}, {45.5f}},
             {"relu6 clamps", {Padding::same, 2, 2, 1, 1, Activation::relu6}, {2, 2, 1}, {6, 6, 6, 6}},
         }) {
        std::vector<float> out(c.out.size());
        conv2d({{3, 3, 1}, input.data()}, ones.data(), 3, 3, &bias, c.window, {c.out, out.data()});
        expectValues(out, c.expected, c.what);
    }
    // Dilation 2 on a 5 x 5 input: the centre output reads the corners, the centre and the edge middles.
    {
        const std::vector<float> in5 = iota(25);
        std::vector<float> out(1);
        // A null bias adds nothing. Dilation 2 stretches the three taps over 1 + 2 * 2 = 5 cells,
        // so the filter fits a 5 x 5 input exactly once. The sum is 117.
        conv2d({{5, 5, 1}, in5.data()}, ones.data(), 3, 3, nullptr, {Padding::valid, 1, 1, 2, 2, Activation::none},
               {{1, 1, 1}, out.data()});
        expectValues(out, {1 + 3 + 5 + 11 + 13 + 15 + 21 + 23 + 25}, "dilation");
    }
    // Channels: [kh][kw][in][out], out[o] = sum over i of in[i] * w[i][o] + bias[o].
    {
        // The weights are powers of ten, so a swapped index lands in another digit. Input channel
        // 0 owns 1, 10, 100 and channel 1 owns 1000, 10000, 100000. Output 0 is therefore 1 * 1 +
        // 2 * 1000 - 1 = 2000.
        const std::vector<float> in {1, 2}, filter {1, 10, 100, 1000, 10000, 100000}; // 1x1, in 2, out 3
        const std::vector<float> biases {-1, -2, -3};
        std::vector<float> out(3);
        // The default window must not cap values as relu6 does, since the expected results reach
        // 200097.
        conv2d({{1, 1, 2}, in.data()}, filter.data(), 1, 1, biases.data(), {}, {{1, 1, 3}, out.data()});
        expectValues(out, {1 + 2000 - 1, 10 + 20000 - 2, 100 + 200000 - 3}, "channels");
    }
}

TEST(SegmentationKernelsTest, DepthwiseConvolution)
{
    // 2 x 2 input with two channels: channel 0 is 1..4, channel 1 is 10..40.
    const std::vector<float> input {1, 10, 2, 20, 3, 30, 4, 40};
    // A 2 x 2 filter per channel: ones for channel 0, the top-left tap only for channel 1.
    const std::vector<float> filter {1, 1, 1, 0, 1, 0, 1, 0};
    const std::vector<float> bias {0.5f, -0.5f};
    {
        std::vector<float> out(8);
        // Channel 1 copies its input minus 0.5, which shows where the window is anchored: a pad
        // row in front would shift it. Channel 0 at (0,1) finds only 2 and 4 inside the image and
        // gives 6.5.
        depthwiseConv2d({{2, 2, 2}, input.data()}, filter.data(), 2, 2, 1, bias.data(),
                        {Padding::same, 1, 1, 1, 1, Activation::none}, {{2, 2, 2}, out.data()});
        // Same padding with an even kernel pads behind: output (y, x) reads (y..y+1, x..x+1).
        expectValues(out, {10.5f, 9.5f, 6.5f, 19.5f, 7.5f, 29.5f, 4.5f, 39.5f}, "multiplier 1");
    }
    {
        // Multiplier 2: output channels 0 and 1 read input channel 0, 2 and 3 read channel 1.
        const std::vector<float> in {2, 3};
        const std::vector<float> taps {1, 2, 3, 4};
        std::vector<float> out(4);
        // Output channel is input channel * multiplier + m, and the taps follow the same order.
        // Input 3 in channel 1 meets taps 3 and 4 and gives 9 and 12.
        depthwiseConv2d({{1, 1, 2}, in.data()}, taps.data(), 1, 1, 2, nullptr, {}, {{1, 1, 4}, out.data()});
        expectValues(out, {2, 4, 9, 12}, "multiplier 2");
    }
    {
        // Stride 2 on 3 x 3 with same padding: corners of the windows fall outside.
        const std::vector<float> in = iota(9);
        const std::vector<float> nine(9, 1.0f);
        std::vector<float> out(4);
        // With one channel this equals an ordinary convolution, so the sums are those of the
        // stride 2 case of conv2d without its 0.5 bias. They are positive, and relu leaves them
        // alone.
        depthwiseConv2d({{3, 3, 1}, in.data()}, nine.data(), 3, 3, 1, nullptr,
                        {Padding::same, 2, 2, 1, 1, Activation::relu}, {{2, 2, 1}, out.data()});
        expectValues(out, {12, 16, 24, 28}, "stride 2");
    }
}

TEST(SegmentationKernelsTest, TransposedConvolutionWithBias)
{
    struct Case {
        std::string what;
        Shape in;
        std::vector<float> input;
        int kh, kw;
        std::vector<float> filter; // [kh][kw][in][out]
        std::vector<float> bias;
        Padding padding;
        int stride;
        Shape out;
        std::vector<float> expected;
    };
    // An input pixel adds its value times the filter at its position times the stride. In the
    // overlap case 1 writes 1, 1 from column 0 and 2 writes 2, 2 from column 1, so the shared
    // column holds 3. In the kernel 4 case the full patch is 4 x 4 but the output is 2 x 2; one
    // leading row and column are dropped, which leaves 6, 7, 10, 11 from the middle of 1..16.
    for (const Case &c : std::vector<Case> {
             {"stride 2, kernel 2: each input pixel becomes a 2 x 2 patch",
              {2, 2, 1},
              {1, 2, 3, 4},
              2,
              2,
              {1, 10, 100, 1000},
              {0.5f},
              Padding::same,
              2,
              {4, 4, 1},
              {1.5f, 10.5f, 2.5f, 20.5f, 100.5f, 1000.5f, 200.5f, 2000.5f, 3.5f, 30.5f, 4.5f, 40.5f, 300.5f, 3000.5f,
               400.5f, 4000.5f}},
             {"stride 1, valid: overlapping patches add up",
              {1, 2, 1},
              {1, 2},
              1,
              2,
              {1, 1},
              {0},
              Padding::valid,
              1,
              {1, 3, 1},
              {1, 3, 2}},
             {"two inputs to two outputs",
              {1, 1, 2},
              {1, 2},
              1,
              1,
              {1, 10, 100, 1000},
              {-1, -2},
              Padding::same,
              1,
              {1, 1, 2},
              {1 + 200 - 1, 10 + 2000 - 2}},
             {"stride 2, kernel 4, same: the leading row and column are cut",
              {1, 1, 1},
              {1},
              4,
              4,
              iota(16),
              {0},
              Padding::same,
              2,
              {2, 2, 1},
              {6, 7, 10, 11}},
         }) {
        std::vector<float> out(c.out.size());
        // The bias goes in once per output cell, after the patches are summed, not once per
        // contribution. The single stride of a case serves both axes.
        transposeConv2dBias({c.in, c.input.data()}, c.filter.data(), c.kh, c.kw, c.bias.data(), c.padding, c.stride,
                            c.stride, {c.out, out.data()});
        expectValues(out, c.expected, c.what);
    }
}

TEST(SegmentationKernelsTest, PoolingAndMean)
{
    const std::vector<float> input = iota(9);
    struct Case {
        std::string what;
        int k;
        Window window;
        Shape out;
        std::vector<float> expected;
    };
    // The divisor is the number of cells inside the image. With same padding the right-hand window
    // holds only 3 and 6, giving 4.5, and the bottom-right one holds only 9. Dividing by the full
    // 4 would give 2.25 there.
    for (const Case &c : std::vector<Case> {
             {"valid 2 x 2, stride 1", 2, {Padding::valid, 1, 1}, {2, 2, 1}, {3, 4, 6, 7}},
             {"same 2 x 2, stride 2: padded cells do not count",
              2,
              {Padding::same, 2, 2},
              {2, 2, 1},
              {3, 4.5f, 7.5f, 9}},
             {"global", 3, {Padding::valid, 3, 3}, {1, 1, 1}, {5}},
         }) {
        std::vector<float> out(c.out.size());
        averagePool2d({{3, 3, 1}, input.data()}, c.k, c.k, c.window, {c.out, out.data()});
        expectValues(out, c.expected, c.what);
    }
    const std::vector<float> twoChannels {1, 10, 2, 20, 3, 30, 6, 60};
    std::vector<float> mean(2);
    // The mean runs over rows and columns and keeps the channels apart: (1 + 2 + 3 + 6) / 4 = 3,
    // and ten times that for channel 1.
    meanSpatial({{2, 2, 2}, twoChannels.data()}, {{1, 1, 2}, mean.data()});
    expectValues(mean, {3, 30}, "mean");
}

TEST(SegmentationKernelsTest, ElementwiseWithBroadcasting)
{
    const std::vector<float> a {1, -2, 3, -4, 5, -6, 7, -8}; // 2 x 2 x 2
    const std::vector<float> perChannel {10, 100};           // 1 x 1 x 2
    const std::vector<float> perPixel {1, 2, 3, 4};          // 2 x 2 x 1
    std::vector<float> out(8);
    mul({{2, 2, 2}, a.data()}, {{1, 1, 2}, perChannel.data()}, Activation::none, {{2, 2, 2}, out.data()});
    expectValues(out, {10, -200, 30, -400, 50, -600, 70, -800}, "mul per channel");
    // A dimension of 1 is stretched in whichever operand has it, so the output shape cannot simply
    // be taken from the first one.
    mul({{1, 1, 2}, perChannel.data()}, {{2, 2, 2}, a.data()}, Activation::none, {{2, 2, 2}, out.data()});
    expectValues(out, {10, -200, 30, -400, 50, -600, 70, -800}, "mul, broadcast operand first");
    // The per-pixel value is reused for both channels of its pixel: 1 + 1 = 2 and -2 + 1 = -1.
    add({{2, 2, 2}, a.data()}, {{2, 2, 1}, perPixel.data()}, Activation::none, {{2, 2, 2}, out.data()});
    expectValues(out, {2, -1, 5, -2, 8, -3, 11, -4}, "add per pixel");
    // The activation applies to the sum, not to the operands: -2 + -2 = -4 becomes 0. Both
    // operands view the same buffer.
    add({{2, 2, 2}, a.data()}, {{2, 2, 2}, a.data()}, Activation::relu, {{2, 2, 2}, out.data()});
    expectValues(out, {2, 0, 6, 0, 10, 0, 14, 0}, "add, same shapes, relu");
}

TEST(SegmentationKernelsTest, Activations)
{
    const std::vector<float> x {-4, -3, -1, 0, 1, 3, 4, 20};
    const Shape shape {1, 1, 8};
    std::vector<float> out(8);
    relu({shape, x.data()}, {shape, out.data()});
    expectValues(out, {0, 0, 0, 0, 1, 3, 4, 20}, "relu");
    // Hard swish is x * clamp(x + 3, 0, 6) / 6. It is 0 up to -3 and x itself from 3 on; in
    // between, -1 gives -1 * 2 / 6 = -1/3.
    hardSwish({shape, x.data()}, {shape, out.data()});
    expectValues(out, {0, 0, -1.0f / 3, 0, 2.0f / 3, 3, 4, 20}, "hard swish");
    logistic({shape, x.data()}, {shape, out.data()});
    std::vector<float> expected;
    for (const float v : x)
        expected.push_back(1.0f / (1.0f + std::exp(-v)));
    expectValues(out, expected, "logistic");
    // This literal is independent of the formula that fills the expected values above.
    EXPECT_FLOAT_EQ(out[3], 0.5f);
}

TEST(SegmentationKernelsTest, ResizeBilinear)
{
    const std::vector<float> input {0, 1, 2, 3}; // 2 x 2
    struct Case {
        std::string what;
        bool alignCorners, halfPixel;
        Shape out;
        std::vector<float> expected;
    };
    // Half-pixel centres map output x to (x + 0.5) * 2 / 4 - 0.5, that is -0.25, 0.25, 0.75 and
    // 1.25, and the outer two clamp to 0 and 1. Align corners maps x to x * (2 - 1) / (3 - 1), so
    // the last output meets the last input. With neither flag, x * 2 / 4 reaches 1.5 for the last
    // column, which clamps to 1.
    for (const Case &c : std::vector<Case> {
             {"half-pixel centres, 2 to 4: edges clamp",
              false,
              true,
              {4, 4, 1},
              {0, 0.25f, 0.75f, 1, 0.5f, 0.75f, 1.25f, 1.5f, 1.5f, 1.75f, 2.25f, 2.5f, 2, 2.25f, 2.75f, 3}},
             {"align corners, 2 to 3", true, false, {3, 3, 1}, {0, 0.5f, 1, 1, 1.5f, 2, 2, 2.5f, 3}},
             {"neither, 2 to 4", false, false, {1, 4, 1}, {0, 0.5f, 1, 1}},
         }) {
        std::vector<float> out(c.out.size());
        resizeBilinear({{2, 2, 1}, input.data()}, c.alignCorners, c.halfPixel, {c.out, out.data()});
        expectValues(out, c.expected, c.what);
    }
}

TEST(SegmentationKernelsTest, DequantizeHalfFloats)
{
    // The values cover the distinct encodings: normal numbers, the largest finite one, the
    // smallest and largest subnormals, negative zero and both infinities. A subnormal has no
    // implicit leading one and needs its own conversion path.
    const std::vector<std::uint16_t> halves {0x3c00, 0xc000, 0x3555, 0x7bff, 0x0001, 0x03ff, 0x8000, 0x7c00, 0xfc00};
    std::vector<float> out(halves.size());
    dequantizeFloat16(halves, out);
    const std::vector<float> expected {1,
                                       -2,
                                       0.333251953125f,
                                       65504,
                                       std::ldexp(1.0f, -24),
                                       std::ldexp(1023.0f, -24),
                                       -0.0f,
                                       std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity()};
    // Float represents any half value exactly, so the comparison allows no tolerance.
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(out[i], expected[i]) << i;
    // Negative zero compares equal to zero, so the loop above cannot see a lost sign.
    EXPECT_TRUE(std::signbit(out[6]));
    // NaN is unequal even to itself, so it is kept out of the table and tested by class.
    std::vector<float> nan(1);
    dequantizeFloat16(std::vector<std::uint16_t> {0x7e00}, nan);
    EXPECT_TRUE(std::isnan(nan[0]));
}

} // namespace
