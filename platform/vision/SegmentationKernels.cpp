/*
 * Runs the float operators of an image network on the CPU, over packed buffers indexed by row,
 * column, then channel. The caller works out each output's shape and supplies its buffer.
 * windowAxis and transposedAxis give an axis's output length and leading padding, and the
 * convolution and pooling kernels call them again for the padding, so the caller's output shape
 * has to come from the same rules. Convolutions split their output rows through forRows, while the
 * other operators stay on the calling thread. The kernels keep no tensor data between calls.
 */
#include "platform/vision/SegmentationKernels.h"

#include "platform/base/KernelThreadPool.h"
#include "platform/base/VectorClones.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

// The hot loops run over contiguous channels with no reduction across them, so the compiler
// vectorises them without reassociating sums.

namespace qv::vision::kernels {
namespace {

// Rows below this many output values are not worth handing to other threads.
constexpr std::size_t kParallelMinimum = 16384;

// The body receives half-open row ranges that may run at the same time, so it must write only to
// its own rows and keep scratch memory local.
void forRows(const Shape &shape, const std::function<void(int, int)> &body)
{
    // The test counts output values, not rows: a 128 x 128 x 1 output has 16384 and goes to the
    // pool, while 127 x 128 x 1 has 16256 and stays on this thread.
    if (shape.size() < kParallelMinimum)
        body(0, shape.h);
    else
        KernelThreadPool::shared().parallelFor(shape.h, body);
}

// Scalar form for results finished one value at a time, as in broadcast and averagePool2d; the
// convolutions clamp whole rows with activateRow. The two must agree on what each activation does.
float activate(float v, Activation activation)
{
    switch (activation) {
    case Activation::none:
        return v;
    case Activation::relu:
        return std::max(v, 0.0f);
    case Activation::relu6:
        return std::clamp(v, 0.0f, 6.0f);
    }
    // Reached only for a value outside the enumerators, which then acts like none.
    return v;
}

// The activation is chosen once, outside the loops, so each loop body stays simple enough to
// vectorise. With Activation::none the row is left as it is.
QV_VECTOR_CLONES void activateRow(float *row, std::size_t n, Activation activation)
{
    if (activation == Activation::relu)
        for (std::size_t i = 0; i < n; ++i)
            row[i] = std::max(row[i], 0.0f);
    else if (activation == Activation::relu6)
        for (std::size_t i = 0; i < n; ++i)
            row[i] = std::min(std::max(row[i], 0.0f), 6.0f);
}

// acc[o] += v * w[o] for every output channel.
QV_VECTOR_CLONES void axpy(float *__restrict acc, const float *__restrict w, float v, int n)
{
    for (int o = 0; o < n; ++o)
        acc[o] += v * w[o];
}

// acc[c] += a[c] * w[c].
QV_VECTOR_CLONES void multiplyAdd(float *__restrict acc, const float *__restrict a, const float *__restrict w, int n)
{
    for (int c = 0; c < n; ++c)
        acc[c] += a[c] * w[c];
}

// One output pixel of a convolution: the bias, then every input channel of every tap in reach.
QV_VECTOR_CLONES void convPixel(const float *__restrict input, const Shape &in, const float *__restrict filter, int kh,
                                int kw, const float *__restrict bias, int y0, int x0, int dilationH, int dilationW,
                                float *__restrict out, int outChannels)
{
    // Starting from the bias or zero overwrites whatever the buffer held, so callers need not
    // clear it.
    if (bias)
        std::memcpy(out, bias, sizeof(float) * std::size_t(outChannels));
    else
        std::fill(out, out + outChannels, 0.0f);
    for (int ky = 0; ky < kh; ++ky) {
        const int iy = y0 + ky * dilationH;
        // y0 may be negative and the last taps may fall past the edge. Skipping them gives the
        // same sum as zero padding: with y0 = -1 and three taps, tap 0 is dropped and taps 1 and 2
        // read rows 0 and 1.
        if (iy < 0 || iy >= in.h)
            continue;
        for (int kx = 0; kx < kw; ++kx) {
            const int ix = x0 + kx * dilationW;
            if (ix < 0 || ix >= in.w)
                continue;
            const float *pixel = input + (std::size_t(iy) * in.w + ix) * in.c;
            // The filter is laid out as [kh][kw][in][out], so the weights from one input channel
            // to all outputs are contiguous for the inner loop. With kw 3, 4 inputs and 8 outputs,
            // tap (1, 2) starts at (1 * 3 + 2) * 4 * 8 = 160.
            const float *taps = filter + (std::size_t(ky) * kw + kx) * in.c * outChannels;
            for (int i = 0; i < in.c; ++i) {
                const float v = pixel[i];
                const float *w = taps + std::size_t(i) * outChannels;
                for (int o = 0; o < outChannels; ++o)
                    out[o] += v * w[o];
            }
        }
    }
}

// Rebuilds the float's bits from the half's 1 sign, 5 exponent and 10 mantissa bits. The exponent
// bias moves from 15 to 127: 0x3C00 has exponent 15, which becomes 127, giving 1.0.
float halfToFloat(std::uint16_t h)
{
    const std::uint32_t sign = std::uint32_t(h & 0x8000u) << 16;
    const int exponent = (h >> 10) & 0x1f;
    std::uint32_t mantissa = h & 0x3ffu;
    std::uint32_t bits = 0;
    // An all-ones exponent means infinity or NaN and must stay all ones; rebiasing it would yield
    // an ordinary number. The mantissa is kept, so a NaN remains a NaN.
    if (exponent == 0x1f) {
        bits = sign | 0x7f800000u | (mantissa << 13);
    } else if (exponent != 0) {
        bits = sign | (std::uint32_t(exponent - 15 + 127) << 23) | (mantissa << 13);
    } else if (mantissa != 0) {
        // Subnormal: shift the mantissa up until its leading one is the implicit bit.
        int e = -14;
        // Ends because the mantissa is not zero here. For 0x0001 it takes ten shifts, so e goes
        // from -14 to -24 and the result is 2^-24, which a float holds as a normal number.
        while (!(mantissa & 0x400u)) {
            mantissa <<= 1;
            --e;
        }
        bits = sign | (std::uint32_t(e + 127) << 23) | ((mantissa & 0x3ffu) << 13);
    } else {
        // Keeps the sign, so negative zero survives.
        bits = sign;
    }
    float value = 0;
    // Copying the bytes reads the bits as a float without breaking the aliasing rules.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Applies op to two inputs, stretching any axis of length 1 to the output's length. On each axis
// an input must have length 1 or the output's length, otherwise the reads land on the wrong
// elements.
template <class Op> void broadcast(In a, In b, Activation activation, Out output, Op op)
{
    const Shape &s = output.shape;
    // Same shapes, the common case, in one flat loop.
    if (a.shape == s && b.shape == s) {
        const std::size_t n = s.size();
        for (std::size_t i = 0; i < n; ++i)
            output.data[i] = activate(op(a.data[i], b.data[i]), activation);
        return;
    }
    // A length-1 axis gets stride 0, so its one element is read again at every position. For an
    // output of [32][32][16], an input of [1][1][16] has strides 0, 0, 1 and one of [32][32][1]
    // has 32, 1, 0.
    const auto stride = [](const Shape &shape, int axis) -> std::size_t {
        const std::size_t c = std::size_t(shape.c), w = std::size_t(shape.w);
        switch (axis) {
        case 0:
            return shape.h == 1 ? 0 : w * c;
        case 1:
            return shape.w == 1 ? 0 : c;
        default:
            return shape.c == 1 ? 0 : 1;
        }
    };
    const std::size_t ah = stride(a.shape, 0), aw = stride(a.shape, 1), ac = stride(a.shape, 2);
    const std::size_t bh = stride(b.shape, 0), bw = stride(b.shape, 1), bc = stride(b.shape, 2);
    float *out = output.data;
    for (int y = 0; y < s.h; ++y)
        for (int x = 0; x < s.w; ++x) {
            const float *pa = a.data + y * ah + x * aw;
            const float *pb = b.data + y * bh + x * bw;
            for (int c = 0; c < s.c; ++c)
                *out++ = activate(op(pa[c * ac], pb[c * bc]), activation);
        }
}

} // namespace

// Gives the output length and the padding before the first element for one axis of a convolution
// or pooling window.
Axis windowAxis(int in, int kernel, int stride, int dilation, Padding padding)
{
    // The span from first to last tap, gaps included: kernel 3 with dilation 2 covers 5 elements.
    const int effective = (kernel - 1) * dilation + 1;
    // Counts the windows that fit entirely: in 10, kernel 3, stride 2 gives (10 - 3 + 2) / 2 = 4,
    // starting at 0, 2, 4 and 6. The clamp gives 0 when the input is too short for the window.
    if (padding == Padding::valid)
        return {std::max(0, (in - effective + stride) / stride), 0};
    // The output is in / stride rounded up, and the padding is what the last window lacks. For in
    // 224, kernel 3, stride 2: out is 112 and total is 222 + 3 - 224 = 1. Halving rounds down, so
    // the odd element goes after the image and padBefore is 0.
    const int out = (in + stride - 1) / stride;
    const int total = std::max(0, (out - 1) * stride + effective - in);
    return {out, total / 2};
}

// The reverse of windowAxis: padBefore is how much is cropped from the start of the full result.
// For in 16, kernel 4, stride 2, valid padding gives 34; otherwise out is 32, total is 2 and
// padBefore is 1.
Axis transposedAxis(int in, int kernel, int stride, Padding padding)
{
    if (padding == Padding::valid)
        return {(in - 1) * stride + kernel, 0};
    const int out = in * stride;
    // A kernel shorter than the stride would make this negative, hence the clamp.
    const int total = std::max(0, (in - 1) * stride + kernel - out);
    return {out, total / 2};
}

void conv2d(In input, const float *filter, int kh, int kw, const float *bias, const Window &window, Out output)
{
    const Shape &in = input.shape, &out = output.shape;
    const int padTop = windowAxis(in.h, kh, window.strideH, window.dilationH, window.padding).padBefore;
    const int padLeft = windowAxis(in.w, kw, window.strideW, window.dilationW, window.padding).padBefore;
    forRows(out, [&](int begin, int end) {
        for (int oy = begin; oy < end; ++oy) {
            float *row = output.data + std::size_t(oy) * out.w * out.c;
            for (int ox = 0; ox < out.w; ++ox)
                convPixel(input.data, in, filter, kh, kw, bias, oy * window.strideH - padTop,
                          ox * window.strideW - padLeft, window.dilationH, window.dilationW,
                          row + std::size_t(ox) * out.c, out.c);
            // Clamping has to wait until the row's sums are complete, since clamping partial sums
            // would change the result.
            activateRow(row, std::size_t(out.w) * out.c, window.activation);
        }
    });
}

// Each output channel c reads only input channel c / multiplier, so out.c must be in.c *
// multiplier. The filter is laid out as [kh][kw][out.c].
void depthwiseConv2d(In input, const float *filter, int kh, int kw, int multiplier, const float *bias,
                     const Window &window, Out output)
{
    const Shape &in = input.shape, &out = output.shape;
    const int padTop = windowAxis(in.h, kh, window.strideH, window.dilationH, window.padding).padBefore;
    const int padLeft = windowAxis(in.w, kw, window.strideW, window.dilationW, window.padding).padBefore;
    forRows(out, [&](int begin, int end) {
        // Allocated inside the body so that each row range has its own copy; it stays empty when
        // the multiplier is 1, where the input pixel is used directly.
        std::vector<float> spread(multiplier == 1 ? 0 : std::size_t(out.c));
        for (int oy = begin; oy < end; ++oy) {
            float *row = output.data + std::size_t(oy) * out.w * out.c;
            for (int ox = 0; ox < out.w; ++ox) {
                float *acc = row + std::size_t(ox) * out.c;
                if (bias)
                    std::memcpy(acc, bias, sizeof(float) * std::size_t(out.c));
                else
                    std::fill(acc, acc + out.c, 0.0f);
                for (int ky = 0; ky < kh; ++ky) {
                    const int iy = oy * window.strideH - padTop + ky * window.dilationH;
                    if (iy < 0 || iy >= in.h)
                        continue;
                    for (int kx = 0; kx < kw; ++kx) {
                        const int ix = ox * window.strideW - padLeft + kx * window.dilationW;
                        if (ix < 0 || ix >= in.w)
                            continue;
                        const float *pixel = input.data + (std::size_t(iy) * in.w + ix) * in.c;
                        const float *w = filter + (std::size_t(ky) * kw + kx) * out.c;
                        if (multiplier == 1) {
                            multiplyAdd(acc, pixel, w, out.c);
                        } else {
                            // Repeats input channels to line up with the outputs, so multiplyAdd
                            // can walk contiguous arrays. With multiplier 2, outputs 0 and 1 take
                            // input 0, and outputs 2 and 3 take input 1.
                            for (int c = 0; c < out.c; ++c)
                                spread[std::size_t(c)] = pixel[c / multiplier];
                            multiplyAdd(acc, spread.data(), w, out.c);
                        }
                    }
                }
            }
            activateRow(row, std::size_t(out.w) * out.c, window.activation);
        }
    });
}

// Expects the filter as [kh][kw][in][out]. Unlike in conv2d, bias is required: out.c values are
// copied from it for every pixel.
void transposeConv2dBias(In input, const float *filter, int kh, int kw, const float *bias, Padding padding, int strideH,
                         int strideW, Out output)
{
    const Shape &in = input.shape, &out = output.shape;
    const int padTop = transposedAxis(in.h, kh, strideH, padding).padBefore;
    const int padLeft = transposedAxis(in.w, kw, strideW, padding).padBefore;
    // Gathered per output row (which input rows and taps reach it), so rows can go to threads.
    forRows(out, [&](int begin, int end) {
        for (int oy = begin; oy < end; ++oy) {
            float *row = output.data + std::size_t(oy) * out.w * out.c;
            for (int ox = 0; ox < out.w; ++ox)
                std::memcpy(row + std::size_t(ox) * out.c, bias, sizeof(float) * std::size_t(out.c));
            for (int ky = 0; ky < kh; ++ky) {
                // Input row iy reaches output row iy * strideH - padTop + ky, and this solves that
                // for iy. With stride 2, kernel 4 and padTop 1, output row 3 gives sy 4, 3, 2, 1:
                // tap 0 reads input row 2, tap 2 reads row 1, and the odd values match no input
                // row.
                const int sy = oy + padTop - ky;
                // The sign test is needed because -2 % 2 is 0 and -2 / 2 is -1, which would pass
                // the other two tests and read before the buffer.
                if (sy < 0 || sy % strideH != 0 || sy / strideH >= in.h)
                    continue;
                const int iy = sy / strideH;
                for (int ox = 0; ox < out.w; ++ox)
                    for (int kx = 0; kx < kw; ++kx) {
                        const int sx = ox + padLeft - kx;
                        if (sx < 0 || sx % strideW != 0 || sx / strideW >= in.w)
                            continue;
                        const float *pixel = input.data + (std::size_t(iy) * in.w + sx / strideW) * in.c;
                        const float *taps = filter + (std::size_t(ky) * kw + kx) * in.c * out.c;
                        float *acc = row + std::size_t(ox) * out.c;
                        for (int i = 0; i < in.c; ++i)
                            axpy(acc, taps + std::size_t(i) * out.c, pixel[i], out.c);
                    }
            }
        }
    });
}

// Averages only the pixels inside the image, so padding does not dilute the edges. The window's
// dilation is not used.
void averagePool2d(In input, int kh, int kw, const Window &window, Out output)
{
    const Shape &in = input.shape, &out = output.shape;
    const int padTop = windowAxis(in.h, kh, window.strideH, 1, window.padding).padBefore;
    const int padLeft = windowAxis(in.w, kw, window.strideW, 1, window.padding).padBefore;
    for (int oy = 0; oy < out.h; ++oy)
        for (int ox = 0; ox < out.w; ++ox) {
            float *acc = output.data + (std::size_t(oy) * out.w + ox) * out.c;
            std::fill(acc, acc + out.c, 0.0f);
            // The window is clipped to the image: a 3 x 3 window with padding 1 covers 2 x 2
            // pixels at the top left corner, and the sum is divided by 4.
            const int y0 = std::max(0, oy * window.strideH - padTop),
                      y1 = std::min(in.h, oy * window.strideH - padTop + kh);
            const int x0 = std::max(0, ox * window.strideW - padLeft),
                      x1 = std::min(in.w, ox * window.strideW - padLeft + kw);
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    const float *pixel = input.data + (std::size_t(y) * in.w + x) * in.c;
                    for (int c = 0; c < out.c; ++c)
                        acc[c] += pixel[c];
                }
            // Keeps the divisor at least 1 if clipping leaves no pixels.
            const int count = std::max(1, (y1 - y0) * (x1 - x0));
            for (int c = 0; c < out.c; ++c)
                acc[c] = activate(acc[c] / float(count), window.activation);
        }
}

// Averages each channel over all pixels. The output's shape is not consulted; its buffer must hold
// in.c values.
void meanSpatial(In input, Out output)
{
    const Shape &in = input.shape;
    std::fill(output.data, output.data + in.c, 0.0f);
    for (std::size_t p = 0; p < std::size_t(in.h) * in.w; ++p)
        for (int c = 0; c < in.c; ++c)
            output.data[c] += input.data[p * in.c + c];
    // An image with no pixels yields zeros instead of 0 / 0.
    const float count = float(std::max(1, in.h * in.w));
    for (int c = 0; c < in.c; ++c)
        output.data[c] /= count;
}

void add(In a, In b, Activation activation, Out output)
{
    broadcast(a, b, activation, output, [](float x, float y) { return x + y; });
}

void mul(In a, In b, Activation activation, Out output)
{
    broadcast(a, b, activation, output, [](float x, float y) { return x * y; });
}

// The length comes from the input, so the output must hold at least as many values. Each element
// depends only on its own input, so input and output may be the same buffer.
void relu(In input, Out output)
{
    const std::size_t n = input.shape.size();
    for (std::size_t i = 0; i < n; ++i)
        output.data[i] = std::max(input.data[i], 0.0f);
}

void hardSwish(In input, Out output)
{
    const std::size_t n = input.shape.size();
    for (std::size_t i = 0; i < n; ++i) {
        const float x = input.data[i];
        // Gives 0 up to -3 and about x from 3 upwards, with a smooth curve between: x = 1 gives 1
        // * 4 / 6, about 0.667.
        output.data[i] = x * std::min(std::max(x + 3.0f, 0.0f), 6.0f) * (1.0f / 6.0f);
    }
}

void logistic(In input, Out output)
{
    const std::size_t n = input.shape.size();
    // For a large negative input exp overflows to infinity and the quotient becomes 0, so the
    // result stays within 0..1.
    for (std::size_t i = 0; i < n; ++i)
        output.data[i] = 1.0f / (1.0f + std::exp(-input.data[i]));
}

void resizeBilinear(In input, bool alignCorners, bool halfPixelCenters, Out output)
{
    const Shape &in = input.shape, &out = output.shape;
    // Input pixels per output pixel. Aligned corners map last onto last: 3 to 5 gives 2 / 4 = 0.5,
    // so output 4 reads position 2. An output of length 1 takes the plain ratio, as outSize - 1
    // would be 0.
    const auto scale = [&](int inSize, int outSize) {
        return alignCorners && outSize > 1 ? float(inSize - 1) / float(outSize - 1) : float(inSize) / float(outSize);
    };
    const float scaleY = scale(in.h, out.h), scaleX = scale(in.w, out.w);
    // Half-pixel centres can fall outside the input: going from 2 to 4, output 0 maps to 0.5 * 0.5
    // - 0.5 = -0.25 and output 3 to 1.25.
    const auto source = [&](int o, float s) { return halfPixelCenters ? (float(o) + 0.5f) * s - 0.5f : float(o) * s; };
    for (int oy = 0; oy < out.h; ++oy) {
        const float fy = source(oy, scaleY);
        // Clamping both neighbours repeats the edge. At -0.25 both become row 0, so the value of
        // dy has no effect, as the two weights add up to 1. At a whole position floor and ceil
        // agree and dy is 0.
        const int y0 = std::clamp(int(std::floor(fy)), 0, in.h - 1);
        const int y1 = std::clamp(int(std::ceil(fy)), 0, in.h - 1);
        const float dy = fy - std::floor(fy);
        for (int ox = 0; ox < out.w; ++ox) {
            const float fx = source(ox, scaleX);
            const int x0 = std::clamp(int(std::floor(fx)), 0, in.w - 1);
            const int x1 = std::clamp(int(std::ceil(fx)), 0, in.w - 1);
            const float dx = fx - std::floor(fx);
            const float *p00 = input.data + (std::size_t(y0) * in.w + x0) * in.c;
            const float *p01 = input.data + (std::size_t(y0) * in.w + x1) * in.c;
            const float *p10 = input.data + (std::size_t(y1) * in.w + x0) * in.c;
            const float *p11 = input.data + (std::size_t(y1) * in.w + x1) * in.c;
            float *o = output.data + (std::size_t(oy) * out.w + ox) * out.c;
            for (int c = 0; c < out.c; ++c)
                o[c] =
                    p00[c] * (1 - dy) * (1 - dx) + p01[c] * (1 - dy) * dx + p10[c] * dy * (1 - dx) + p11[c] * dy * dx;
        }
    }
}

// Stops at the shorter span; any output beyond the input's length is left unchanged.
void dequantizeFloat16(std::span<const std::uint16_t> input, std::span<float> output)
{
    for (std::size_t i = 0; i < input.size() && i < output.size(); ++i)
        output[i] = halfToFloat(input[i]);
}

} // namespace qv::vision::kernels
