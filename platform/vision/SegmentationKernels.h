#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// CPU kernels of the person segmenter's network: NHWC float tensors, the batch always 1. Each
// kernel writes every element of its output; none allocates. Rows of the output are split over
// the shared KernelThreadPool where a kernel is heavy enough to gain from it.
namespace qv::vision::kernels {

struct Shape {
    int h = 1;
    int w = 1;
    int c = 1;

    std::size_t size() const { return std::size_t(h) * std::size_t(w) * std::size_t(c); }
    bool operator==(const Shape &) const = default;
};

struct In {
    Shape shape;
    const float *data = nullptr;
};

struct Out {
    Shape shape;
    float *data = nullptr;
};

enum class Padding { same, valid };
enum class Activation { none, relu, relu6 };

// The output length and the padding in front along one axis, as the model format defines them:
// "same" gives ceil(in / stride) and pads (out - 1) * stride + dilated kernel - in, the smaller half
// in front; "valid" gives ceil((in - dilated kernel + 1) / stride) and no padding.
struct Axis {
    int out = 0;
    int padBefore = 0;
};
Axis windowAxis(int in, int kernel, int stride, int dilation, Padding padding);
// For a transposed convolution: "same" gives in * stride, "valid" (in - 1) * stride + kernel;
// padBefore is how many leading rows of the full result are cut off.
Axis transposedAxis(int in, int kernel, int stride, Padding padding);

struct Window {
    Padding padding = Padding::same;
    int strideH = 1;
    int strideW = 1;
    int dilationH = 1;
    int dilationW = 1;
    Activation activation = Activation::none;
};

// filter is [kh][kw][in channels][out channels] (the file's [out][kh][kw][in] turned around once
// at load, so the innermost loop runs over contiguous output channels).
void conv2d(In input, const float *filter, int kh, int kw, const float *bias, const Window &window, Out output);
// filter is [kh][kw][in channels * multiplier]; output channel c reads input channel c / multiplier.
void depthwiseConv2d(In input, const float *filter, int kh, int kw, int multiplier, const float *bias,
                     const Window &window, Out output);
// filter is [kh][kw][in channels][out channels]; each input pixel adds its kernel-sized patch at
// (y * stride - padBefore, x * stride - padBefore).
void transposeConv2dBias(In input, const float *filter, int kh, int kw, const float *bias, Padding padding, int strideH,
                         int strideW, Out output);
// Averages over the window's positions inside the input (padding never counts).
void averagePool2d(In input, int kh, int kw, const Window &window, Out output);
// The mean over height and width, one value per channel.
void meanSpatial(In input, Out output);
// Elementwise with broadcasting: each of a's and b's axes is the output's or 1.
void add(In a, In b, Activation activation, Out output);
void mul(In a, In b, Activation activation, Out output);
void relu(In input, Out output);
// x * relu6(x + 3) / 6
void hardSwish(In input, Out output);
// 1 / (1 + e^-x)
void logistic(In input, Out output);
// Scales height and width; half-pixel centres sample at (o + 0.5) * in / out - 0.5, align-corners
// at o * (in - 1) / (out - 1), neither at o * in / out.
void resizeBilinear(In input, bool alignCorners, bool halfPixelCenters, Out output);
// IEEE half-precision to float, subnormals, infinities and NaN included.
void dequantizeFloat16(std::span<const std::uint16_t> input, std::span<float> output);

} // namespace qv::vision::kernels
