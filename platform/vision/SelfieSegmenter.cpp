/*
 * Scales a picture to the graph's input, runs the graph and scales its probabilities back into an
 * 8-bit grey mask of the picture's size. Both scalings are bilinear and use tables built once per
 * axis, so the pixel loops only look up neighbours and weights. The lock spans filling the input,
 * the run and reading the output, as these share the graph's tensors.
 */
#include "platform/vision/SelfieSegmenter.h"

#include <algorithm>
#include <cmath>

namespace qv::vision {
namespace {

// Where output pixel o of `out` samples a source of `in` pixels (pixel centres aligned).
struct Tap {
    int i0 = 0;
    int i1 = 0;
    float f = 0;
};

// Clamping repeats the edge pixels. Shrinking 4 to 2, o = 1 samples 1.5 * 2 - 0.5 = 2.5, giving
// {2, 3, 0.5}. Growing 2 to 4, o = 3 samples 1.25, clamped to 1, giving {1, 1, 0}. `in` must be at
// least 1.
std::vector<Tap> taps(int in, int out)
{
    std::vector<Tap> result(static_cast<std::size_t>(out));
    const float scale = float(in) / float(out);
    for (int o = 0; o < out; ++o) {
        const float s = std::clamp((float(o) + 0.5f) * scale - 0.5f, 0.0f, float(in - 1));
        const int i0 = int(s);
        result[std::size_t(o)] = {i0, std::min(i0 + 1, in - 1), s - float(i0)};
    }
    return result;
}

} // namespace

SelfieSegmenter::SelfieSegmenter(std::unique_ptr<SegmentationGraph> graph)
    : graph_(std::move(graph))
{}

Result<QImage> SelfieSegmenter::segment(const QImage &picture)
{
    if (picture.isNull())
        return Error {QStringLiteral("PersonSegmenter"), 3, QStringLiteral("no picture to segment")};
    // Both accepted formats hold 32-bit QRgb pixels, which the scan line casts below rely on.
    const QImage bgra = picture.format() == QImage::Format_ARGB32 || picture.format() == QImage::Format_RGB32
                            ? picture
                            : picture.convertToFormat(QImage::Format_RGB32);
    const std::lock_guard guard(lock_);
    const kernels::Shape in = graph_->inputShape();
    const std::vector<Tap> ys = taps(bgra.height(), in.h), xs = taps(bgra.width(), in.w);
    float *input = graph_->input().data();
    for (int y = 0; y < in.h; ++y) {
        const Tap ty = ys[std::size_t(y)];
        const auto *row0 = reinterpret_cast<const QRgb *>(bgra.constScanLine(ty.i0));
        const auto *row1 = reinterpret_cast<const QRgb *>(bgra.constScanLine(ty.i1));
        for (int x = 0; x < in.w; ++x) {
            const Tap tx = xs[std::size_t(x)];
            const auto mix = [&](int (*channel)(QRgb)) {
                const float top = float(channel(row0[tx.i0])) * (1 - tx.f) + float(channel(row0[tx.i1])) * tx.f;
                const float bottom = float(channel(row1[tx.i0])) * (1 - tx.f) + float(channel(row1[tx.i1])) * tx.f;
                return (top * (1 - ty.f) + bottom * ty.f) * (1.0f / 255.0f);
            };
            *input++ = mix(qRed);
            *input++ = mix(qGreen);
            *input++ = mix(qBlue);
        }
    }
    graph_->run();

    const kernels::Shape out = graph_->outputShape();
    const std::span<const float> probability = graph_->output();
    QImage mask(bgra.size(), QImage::Format_Grayscale8);
    const std::vector<Tap> my = taps(out.h, mask.height()), mx = taps(out.w, mask.width());
    for (int y = 0; y < mask.height(); ++y) {
        const Tap ty = my[std::size_t(y)];
        // The row step of out.w floats takes the output to have one channel per pixel.
        const float *row0 = probability.data() + std::size_t(ty.i0) * out.w;
        const float *row1 = probability.data() + std::size_t(ty.i1) * out.w;
        std::uint8_t *line = mask.scanLine(y);
        for (int x = 0; x < mask.width(); ++x) {
            const Tap tx = mx[std::size_t(x)];
            const float top = row0[tx.i0] * (1 - tx.f) + row0[tx.i1] * tx.f;
            const float bottom = row1[tx.i0] * (1 - tx.f) + row1[tx.i1] * tx.f;
            const float p = std::clamp(top * (1 - ty.f) + bottom * ty.f, 0.0f, 1.0f);
            // The clamp above keeps this within a byte: 0.5 gives 127.5, rounded to 128.
            line[x] = std::uint8_t(std::lround(p * 255.0f));
        }
    }
    return mask;
}

} // namespace qv::vision
