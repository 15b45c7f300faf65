#include "livekit/BackgroundBlurVideoProcessor.h"

#include "platform/base/DebugLog.h"
#include "platform/base/VectorClones.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <span>
#include <thread>
#include <type_traits>
#include <utility>

namespace livekit {
namespace {

// Mask values this close to 0 or 255 count as sure.
constexpr int kSure = 12;

// One plane of a frame: its pixels, how many of them per row and the bytes per pixel.
struct Plane {
    int width = 0;
    int height = 0;
    int channels = 1;
    bool half = false; // a chroma plane at half the frame's resolution
};

std::vector<Plane> planesOf(const qv::VideoFrame &frame)
{
    const int w = frame.width(), h = frame.height();
    const int hw = (w + 1) / 2, hh = (h + 1) / 2;
    switch (frame.format()) {
    case qv::PixelFormat::I420:
        return {{w, h, 1, false}, {hw, hh, 1, true}, {hw, hh, 1, true}};
    case qv::PixelFormat::NV12:
        return {{w, h, 1, false}, {hw, hh, 2, true}};
    case qv::PixelFormat::BGRA:
        return {{w, h, 4, false}};
    }
    return {};
}

// Box blur of rows: each value becomes the mean of the 2r + 1 values around it in its channel,
// edges repeated. src may be dst; strides count elements.
template <class T>
void blurRows(const T *src, int srcStride, const Plane &plane, int radius, T *dst, int dstStride,
              std::vector<T> &padded)
{
    const int c = plane.channels, w = plane.width;
    const std::size_t n = std::size_t(w) * c;
    const float scale = 1.0f / float(2 * radius + 1);
    // The row with its edge pixels repeated r + 1 times on each side, so the sums need no bounds.
    padded.resize(n + std::size_t(2 * radius + 2) * c);
    for (int y = 0; y < plane.height; ++y) {
        const T *row = src + std::size_t(y) * srcStride;
        for (int i = 0; i <= radius; ++i)
            for (int ch = 0; ch < c; ++ch) {
                padded[std::size_t(i) * c + ch] = row[ch];
                padded[n + std::size_t(radius + 1 + i) * c + ch] = row[n - std::size_t(c) + ch];
            }
        std::memcpy(padded.data() + std::size_t(radius + 1) * c, row, n * sizeof(T));
        T *out = dst + std::size_t(y) * dstStride;
        for (int ch = 0; ch < c; ++ch) {
            // Output x covers padded positions x + 1 .. x + 2r + 1.
            const T *in = padded.data() + ch;
            std::int64_t sum = 0;
            for (int x = 1; x <= 2 * radius + 1; ++x)
                sum += in[std::size_t(x) * c];
            for (int x = 0; x < w; ++x) {
                out[std::size_t(x) * c + ch] = T(float(sum) * scale + 0.5f);
                sum += std::int64_t(in[std::size_t(x + 2 * radius + 2) * c]) - std::int64_t(in[std::size_t(x + 1) * c]);
            }
        }
    }
}

// The same down the columns, all columns at once so the rows are read in order.
template <class T>
void blurColumns(T *data, int stride, const Plane &plane, int radius, std::vector<T> &copy,
                 std::vector<std::uint32_t> &sums)
{
    const std::size_t n = std::size_t(plane.width) * plane.channels;
    const int h = plane.height;
    copy.resize(n * h);
    for (int y = 0; y < h; ++y)
        std::memcpy(copy.data() + n * y, data + std::size_t(y) * stride, n * sizeof(T));
    const auto row = [&](int y) { return copy.data() + n * std::size_t(std::clamp(y, 0, h - 1)); };
    sums.assign(n, 0);
    for (int y = -radius; y <= radius; ++y) {
        const T *r = row(y);
        for (std::size_t i = 0; i < n; ++i)
            sums[i] += r[i];
    }
    const float scale = 1.0f / float(2 * radius + 1);
    for (int y = 0; y < h; ++y) {
        T *out = data + std::size_t(y) * stride;
        for (std::size_t i = 0; i < n; ++i)
            out[i] = T(float(sums[i]) * scale + 0.5f);
        const T *add = row(y + radius + 1), *drop = row(y - radius);
        for (std::size_t i = 0; i < n; ++i)
            sums[i] += std::uint32_t(add[i]) - std::uint32_t(drop[i]);
    }
}

// Each value weighted by how much background its pixel is (255 - the mask).
template <int C>
QV_VECTOR_CLONES void weigh(const std::uint8_t *row, const std::uint8_t *mask, int width, std::uint16_t *weighted)
{
    for (int x = 0; x < width; ++x)
        for (int c = 0; c < C; ++c)
            weighted[x * C + c] = std::uint16_t(row[x * C + c] * (255 - mask[x]));
}

// The blurred background (`soft` over its weights, 255 / them in `reach`) under the person. A pixel
// the mask keeps whole comes out as it was: (v * 255 + 127) / 255 is v.
template <int C>
QV_VECTOR_CLONES void blend(std::uint8_t *__restrict row, const std::uint16_t *__restrict soft,
                            const std::uint8_t *__restrict mask, const float *__restrict reach, int width)
{
    for (int x = 0; x < width; ++x) {
        const int keep = mask[x];
        for (int c = 0; c < C; ++c) {
            const int i = x * C + c;
            const int own = row[i];
            // No background within reach (only the edge's faintest grey, reach 0, so nothing
            // blurred): the pixel itself. Added rather than chosen, so that the loop vectorises.
            const int background = std::min(255, int(float(soft[i]) * reach[x] + 0.5f)) + own * int(reach[x] == 0.0f);
            row[i] = std::uint8_t((own * keep + background * (255 - keep) + 127) / 255);
        }
    }
}

// `body` with the plane's channels as a constant, so that the loops over them vectorise.
template <class Body> void withChannels(int channels, Body &&body)
{
    switch (channels) {
    case 1:
        return body(std::integral_constant<int, 1> {});
    case 2:
        return body(std::integral_constant<int, 2> {});
    default:
        return body(std::integral_constant<int, 4> {});
    }
}

constexpr int kBand = 16;  // rows whose row passes run side by side
constexpr int kStrip = 64; // values of each row whose column passes run together (whole pixels of 1, 2 or 4)

// Eight of a band's values side by side, as the compiler's vector types (one AVX2 register of sums).
constexpr int kGroup = 8;
using U16Lanes = std::uint16_t __attribute__((vector_size(2 * kGroup)));
using I32Lanes = std::int32_t __attribute__((vector_size(4 * kGroup)));
using F32Lanes = float __attribute__((vector_size(4 * kGroup)));

// The kGroup values at p, widened into `to` (inlined, so `to` stays in a register).
[[gnu::always_inline]] inline void widen(I32Lanes &to, const std::uint16_t *p)
{
    U16Lanes v;
    std::memcpy(&v, p, sizeof v);
    to = __builtin_convertvector(v, I32Lanes);
}

// One box pass over a band laid out position by position, its rows' values side by side and each
// row's edge values repeated r + 1 times, from `in` to `out` in the same layout: the band's sums
// advance together in vector registers where a single row's each wait for the one before.
template <int C>
QV_VECTOR_CLONES void boxLanes(const std::uint16_t *__restrict in, std::uint16_t *__restrict out, int width, int radius)
{
    constexpr std::size_t kLanes = kBand * C;
    const float scale = 1.0f / float(2 * radius + 1);
    // Output x covers positions x + 1 .. x + 2r + 1 and goes to position x + r + 1; a group of
    // lanes at a time, so that its sums stay in a register.
    for (int g = 0; g < int(kLanes); g += kGroup) {
        const std::uint16_t *from = in + g;
        I32Lanes sums = {}, add, drop;
        for (int p = 1; p <= 2 * radius + 1; ++p) {
            widen(add, from + p * kLanes);
            sums += add;
        }
        for (int x = 0; x < width; ++x) {
            const F32Lanes mean = __builtin_convertvector(sums, F32Lanes) * scale + 0.5f;
            const U16Lanes o = __builtin_convertvector(__builtin_convertvector(mean, I32Lanes), U16Lanes);
            std::memcpy(out + (x + radius + 1) * kLanes + g, &o, sizeof o);
            widen(add, from + (x + 2 * radius + 2) * kLanes);
            widen(drop, from + (x + 1) * kLanes);
            sums += add - drop;
        }
    }
    for (int p = 0; p <= radius; ++p) {
        std::memcpy(out + p * kLanes, out + (radius + 1) * kLanes, kLanes * sizeof *out);
        std::memcpy(out + (radius + 1 + width + p) * kLanes, out + (radius + width) * kLanes, kLanes * sizeof *out);
    }
}

// Eight rows of eight values, transposed in place (v[j][k] becomes v[k][j]): the usual three
// rounds of interleaving, by one value, by two and by four.
[[gnu::always_inline]] inline void transpose8(U16Lanes (&v)[8])
{
    U16Lanes t[8], u[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = __builtin_shufflevector(v[i], v[i + 1], 0, 8, 1, 9, 2, 10, 3, 11);
        t[i + 1] = __builtin_shufflevector(v[i], v[i + 1], 4, 12, 5, 13, 6, 14, 7, 15);
    }
    for (int i = 0; i < 8; i += 4)
        for (int j = 0; j < 2; ++j) {
            u[i + 2 * j] = __builtin_shufflevector(t[i + j], t[i + j + 2], 0, 1, 8, 9, 2, 3, 10, 11);
            u[i + 2 * j + 1] = __builtin_shufflevector(t[i + j], t[i + j + 2], 4, 5, 12, 13, 6, 7, 14, 15);
        }
    for (int j = 0; j < 4; ++j) {
        v[2 * j] = __builtin_shufflevector(u[j], u[j + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        v[2 * j + 1] = __builtin_shufflevector(u[j], u[j + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

// The box passes along the rows of the band of kBand rows from y0 (fewer at the bottom), in place:
// laid out as boxLanes wants once, all passes there, laid back.
template <int C>
QV_VECTOR_CLONES void blurRowBand(std::uint16_t *data, int stride, const Plane &plane, int radius, int y0)
{
    constexpr int kLanes = kBand * C;
    const int w = plane.width;
    const std::size_t span = std::size_t(w + 2 * radius + 2) * kLanes;
    thread_local std::vector<std::uint16_t> lanes, other;
    lanes.resize(span);
    other.resize(span);
    const int rows = std::min(kBand, plane.height - y0);
    for (int r = 0; r < kBand; ++r) {
        const std::uint16_t *row = data + std::size_t(y0 + std::min(r, rows - 1)) * stride;
        std::uint16_t *lane = lanes.data() + r * C;
        for (int p = 0; p <= radius; ++p)
            for (int c = 0; c < C; ++c) {
                lane[std::size_t(p) * kLanes + c] = row[c];
                lane[std::size_t(radius + 1 + w + p) * kLanes + c] = row[(w - 1) * C + c];
            }
        for (int x = C == 1 ? w & ~7 : 0; x < w; ++x)
            for (int c = 0; c < C; ++c)
                lane[std::size_t(x + radius + 1) * kLanes + c] = row[x * C + c];
    }
    // One value a pixel: eight pixels of eight rows at a time through vector registers.
    if constexpr (C == 1)
        for (int x = 0; x + 8 <= w; x += 8)
            for (int half = 0; half < kBand; half += 8) {
                U16Lanes v[8];
                for (int r = 0; r < 8; ++r)
                    std::memcpy(&v[r], data + std::size_t(y0 + std::min(half + r, rows - 1)) * stride + x, sizeof v[r]);
                transpose8(v);
                for (int k = 0; k < 8; ++k)
                    std::memcpy(lanes.data() + std::size_t(x + k + radius + 1) * kLanes + half, &v[k], sizeof v[k]);
            }
    std::uint16_t *in = lanes.data(), *out = other.data();
    for (int pass = 0; pass < BackgroundBlurVideoProcessor::boxPasses; ++pass) {
        boxLanes<C>(in, out, w, radius);
        std::swap(in, out);
    }
    const int scalarFrom = C == 1 && rows == kBand ? w & ~7 : 0;
    if constexpr (C == 1)
        for (int x = 0; x < scalarFrom; x += 8)
            for (int half = 0; half < kBand; half += 8) {
                U16Lanes v[8];
                for (int k = 0; k < 8; ++k)
                    std::memcpy(&v[k], in + std::size_t(x + k + radius + 1) * kLanes + half, sizeof v[k]);
                transpose8(v);
                for (int r = 0; r < 8; ++r)
                    std::memcpy(data + std::size_t(y0 + half + r) * stride + x, &v[r], sizeof v[r]);
            }
    for (int r = 0; r < rows; ++r) {
        std::uint16_t *row = data + std::size_t(y0 + r) * stride;
        const std::uint16_t *lane = in + r * C + std::size_t(radius + 1) * kLanes;
        for (int x = scalarFrom; x < w; ++x)
            for (int c = 0; c < C; ++c)
                row[x * C + c] = lane[std::size_t(x) * kLanes + c];
    }
}

// One box pass down the columns of a strip of `count` values a row (rows kStrip apart), all of
// them at once so the rows are read in order; edges repeated.
QV_VECTOR_CLONES void boxColumns(const std::uint16_t *__restrict in, std::uint16_t *__restrict out, int count,
                                 int height, int radius)
{
    const auto row = [&](int y) { return in + std::size_t(std::clamp(y, 0, height - 1)) * kStrip; };
    const float scale = 1.0f / float(2 * radius + 1);
    std::int32_t sums[kStrip] = {};
    for (int y = -radius; y <= radius; ++y) {
        const std::uint16_t *r = row(y);
        for (int i = 0; i < count; ++i)
            sums[i] += r[i];
    }
    for (int y = 0; y < height; ++y) {
        std::uint16_t *o = out + std::size_t(y) * kStrip;
        const std::uint16_t *add = row(y + radius + 1), *drop = row(y - radius);
        for (int i = 0; i < count; ++i) {
            o[i] = std::uint16_t(float(sums[i]) * scale + 0.5f);
            sums[i] += std::int32_t(add[i]) - std::int32_t(drop[i]);
        }
    }
}

// The box passes down the columns of the values [begin, end) of each row (at most kStrip): the
// strip is copied out once, small enough to stay in the core's cache for all passes. Its blurred
// rows, kStrip apart, valid until the thread's next call.
const std::uint16_t *blurColumnStrip(const std::uint16_t *data, int stride, int height, int begin, int end, int radius)
{
    const std::size_t count = std::size_t(end - begin);
    thread_local std::vector<std::uint16_t> strip, other;
    strip.resize(std::size_t(kStrip) * height);
    other.resize(std::size_t(kStrip) * height);
    for (int y = 0; y < height; ++y)
        std::memcpy(strip.data() + std::size_t(y) * kStrip, data + std::size_t(y) * stride + begin,
                    count * sizeof *data);
    std::uint16_t *in = strip.data(), *out = other.data();
    for (int pass = 0; pass < BackgroundBlurVideoProcessor::boxPasses; ++pass) {
        boxColumns(in, out, int(count), height, radius);
        std::swap(in, out);
    }
    return in;
}

// body(begin, end) over [0, count), on the pool's threads where there is a pool.
void forRanges(qv::KernelThreadPool *pool, int count, const std::function<void(int, int)> &body)
{
    if (pool)
        pool->parallelFor(count, body);
    else
        body(0, count);
}

// A plane to blur: its packed values (width * channels a row) and its box radius.
struct PlaneBlur {
    Plane plane;
    int radius = 1;
    std::uint16_t *values = nullptr;

    int packed() const { return plane.width * plane.channels; }
    int bands() const { return (plane.height + kBand - 1) / kBand; }
    int strips() const { return (packed() + kStrip - 1) / kStrip; }
};

// Job `job` of those that `count` gives each plane, as its plane and its index there.
std::pair<int, int> jobOf(std::span<const PlaneBlur> planes, int (PlaneBlur::*count)() const, int job)
{
    int p = 0;
    while (job >= (planes[std::size_t(p)].*count)())
        job -= (planes[std::size_t(p++)].*count)();
    return {p, job};
}

// The box passes each way over the planes' values: along the rows of every plane's bands of kBand
// rows, in place (`fill(plane, y0, rows)` fills a band's rows just before), then down the columns of
// every plane's strips of kStrip values (the two ways commute), `finish(plane, begin, end, rows)`
// taking each strip's blurred rows. Two rounds on the pool, whatever the number of planes.
template <class Fill, class Finish>
void blurPlanes(std::span<const PlaneBlur> planes, qv::KernelThreadPool *pool, Fill &&fill, Finish &&finish)
{
    int bands = 0, strips = 0;
    for (const PlaneBlur &blur : planes) {
        bands += blur.bands();
        strips += blur.strips();
    }
    forRanges(pool, bands, [&](int begin, int end) {
        for (int job = begin; job < end; ++job) {
            const auto [p, band] = jobOf(planes, &PlaneBlur::bands, job);
            const PlaneBlur &blur = planes[std::size_t(p)];
            const int y0 = band * kBand;
            fill(p, y0, std::min(kBand, blur.plane.height - y0));
            withChannels(blur.plane.channels, [&](auto channels) {
                blurRowBand<decltype(channels)::value>(blur.values, blur.packed(), blur.plane, blur.radius, y0);
            });
        }
    });
    forRanges(pool, strips, [&](int begin, int end) {
        for (int job = begin; job < end; ++job) {
            const auto [p, strip] = jobOf(planes, &PlaneBlur::strips, job);
            const PlaneBlur &blur = planes[std::size_t(p)];
            const int from = strip * kStrip, to = std::min(blur.packed(), from + kStrip);
            finish(p, from, to, blurColumnStrip(blur.values, blur.packed(), blur.plane.height, from, to, blur.radius));
        }
    });
}

} // namespace

// The feathered mask at the frame's size, and at half of it for chroma planes, with what the
// background's weights add up to around each pixel after the blur (as 255 / that sum; 0 where no
// background is near).
struct BackgroundBlurVideoProcessor::Mask {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> full;
    std::vector<std::uint8_t> half;
    std::vector<float> fullReach;
    std::vector<float> halfReach;
};

qv::vision::PersonSegmenter::Model BackgroundBlurVideoProcessor::modelFor(Quality quality)
{
    return quality == Quality::high ? qv::vision::PersonSegmenter::Model::square
                                    : qv::vision::PersonSegmenter::Model::landscape;
}

int BackgroundBlurVideoProcessor::blurRadius(Quality quality, int height)
{
    const int per480 = quality == Quality::high ? 12 : 5;
    return std::max(1, (per480 * height + 240) / 480);
}

namespace {

int planeRadius(BackgroundBlurVideoProcessor::Quality quality, int height, bool half)
{
    return std::max(1, BackgroundBlurVideoProcessor::blurRadius(quality, height) / (half ? 2 : 1));
}

// 255 / the blurred background weights of `mask` (a plane's mask), 0 where they are 0.
std::vector<float> reachOf(const std::vector<std::uint8_t> &mask, const Plane &plane, int radius)
{
    std::vector<std::uint16_t> weights(mask.size());
    for (std::size_t i = 0; i < mask.size(); ++i)
        weights[i] = std::uint16_t((255 - mask[i]) * 255);
    const PlaneBlur blur {plane, radius, weights.data()};
    blurPlanes(
        std::span(&blur, 1), nullptr, [](int, int, int) {},
        [&](int, int begin, int end, const std::uint16_t *rows) {
            for (int y = 0; y < plane.height; ++y)
                std::memcpy(weights.data() + std::size_t(y) * blur.packed() + begin, rows + std::size_t(y) * kStrip,
                            std::size_t(end - begin) * sizeof *rows);
        });
    std::vector<float> reach(mask.size());
    for (std::size_t i = 0; i < mask.size(); ++i)
        reach[i] = weights[i] ? 255.0f / float(weights[i]) : 0.0f;
    return reach;
}

} // namespace

BackgroundBlurVideoProcessor::BackgroundBlurVideoProcessor(std::shared_ptr<qv::vision::PersonSegmenter> segmenter,
                                                           Quality quality)
    : segmenter_(std::move(segmenter))
    , quality_(quality)
    // The blur's passes have threads of their own: the segmenter, which the shared pool serves, is
    // at work beside nearly every frame.
    , pool_(std::clamp(int(std::thread::hardware_concurrency()) - 1, 0, 3))
{}

BackgroundBlurVideoProcessor::~BackgroundBlurVideoProcessor() = default;

qv::VideoFrame BackgroundBlurVideoProcessor::process(const qv::VideoFrame &frame)
{
    if (frame.isNull() || frame.width() < 2 || frame.height() < 2 || !segmenter_)
        return frame;
    std::shared_ptr<const Mask> mask;
    {
        const std::lock_guard guard(lock_);
        if (!inFlight_) {
            inFlight_ = true;
            queue_.async([this, frame] { segment(frame); });
        }
        mask = mask_;
    }
    if (!mask || mask->width != frame.width() || mask->height != frame.height())
        return frame;

    qv::VideoFrame out = frame;
    const std::vector<Plane> planes = planesOf(frame);
    std::size_t values = 0;
    for (int p = 0; p < int(planes.size()); ++p) {
        if (frame.rows(p) < planes[std::size_t(p)].height)
            return frame;
        values +=
            std::size_t(planes[std::size_t(p)].width) * planes[std::size_t(p)].channels * planes[std::size_t(p)].height;
    }
    weighted_.resize(values);
    std::vector<PlaneBlur> blurs;
    std::vector<std::span<std::uint8_t>> targets;
    values = 0;
    for (int p = 0; p < int(planes.size()); ++p) {
        const Plane &plane = planes[std::size_t(p)];
        blurs.push_back({plane, planeRadius(quality_, frame.height(), plane.half), weighted_.data() + values});
        values += std::size_t(blurs.back().packed()) * plane.height;
        targets.push_back(out.mutablePlane(p));
    }
    const auto maskOf = [&](int p) { return planes[std::size_t(p)].half ? mask->half.data() : mask->full.data(); };
    // The background alone is blurred: each value weighted by how much background it is, and the
    // sum divided by the weights, so the person's colours do not bleed into the room.
    blurPlanes(
        blurs, &pool_,
        [&](int p, int y0, int rows) {
            const PlaneBlur &blur = blurs[std::size_t(p)];
            const std::uint8_t *source = frame.plane(p).data();
            withChannels(blur.plane.channels, [&](auto channels) {
                for (int y = y0; y < y0 + rows; ++y)
                    weigh<decltype(channels)::value>(source + std::size_t(y) * frame.stride(p),
                                                     maskOf(p) + std::size_t(y) * blur.plane.width, blur.plane.width,
                                                     blur.values + std::size_t(y) * blur.packed());
            });
        },
        [&](int p, int begin, int end, const std::uint16_t *soft) {
            const PlaneBlur &blur = blurs[std::size_t(p)];
            const float *reach = planes[std::size_t(p)].half ? mask->halfReach.data() : mask->fullReach.data();
            const int c = blur.plane.channels, x0 = begin / c;
            withChannels(c, [&](auto channels) {
                for (int y = 0; y < blur.plane.height; ++y) {
                    const std::size_t at = std::size_t(y) * blur.plane.width + x0;
                    blend<decltype(channels)::value>(
                        targets[std::size_t(p)].data() + std::size_t(y) * out.stride(p) + begin,
                        soft + std::size_t(y) * kStrip, maskOf(p) + at, reach + at, (end - begin) / c);
                }
            });
        });
    return out;
}

void BackgroundBlurVideoProcessor::segment(const qv::VideoFrame &frame)
{
    const auto person = segmenter_->segment(frame.toImage());
    std::shared_ptr<Mask> mask;
    if (person) {
        mask = std::make_shared<Mask>();
        mask->width = frame.width();
        mask->height = frame.height();
        const Plane full {mask->width, mask->height, 1, false};
        mask->full.resize(std::size_t(full.width) * full.height);
        for (int y = 0; y < full.height; ++y)
            std::memcpy(mask->full.data() + std::size_t(y) * full.width, person->constScanLine(y),
                        std::size_t(full.width));
        // Feathered over a few pixels so the edge of the person does not show as a seam.
        std::vector<std::uint8_t> copy;
        std::vector<std::uint32_t> sums;
        const int feather = std::max(1, mask->height / 160);
        blurRows(mask->full.data(), full.width, full, feather, mask->full.data(), full.width, copy);
        blurColumns(mask->full.data(), full.width, full, feather, copy, sums);
        // Confident pixels become exactly person or background, so the person keeps the camera's
        // own pixels and the grey is left to the edge.
        for (std::uint8_t &m : mask->full)
            m = std::uint8_t(std::clamp((int(m) - kSure) * 255 / (255 - 2 * kSure), 0, 255));
        const int hw = (full.width + 1) / 2, hh = (full.height + 1) / 2;
        mask->half.resize(std::size_t(hw) * hh);
        for (int y = 0; y < hh; ++y)
            for (int x = 0; x < hw; ++x) {
                const auto at = [&](int dx, int dy) {
                    return int(mask->full[std::size_t(std::min(2 * y + dy, full.height - 1)) * full.width +
                                          std::size_t(std::min(2 * x + dx, full.width - 1))]);
                };
                mask->half[std::size_t(y) * hw + x] = std::uint8_t((at(0, 0) + at(1, 0) + at(0, 1) + at(1, 1) + 2) / 4);
            }
        mask->fullReach = reachOf(mask->full, full, planeRadius(quality_, full.height, false));
        mask->halfReach = reachOf(mask->half, Plane {hw, hh, 1, true}, planeRadius(quality_, full.height, true));
    }
    const std::lock_guard guard(lock_);
    inFlight_ = false;
    if (mask) {
        mask_ = std::move(mask);
    } else if (!loggedFailure_) {
        loggedFailure_ = true;
        quorvaneDebugLog(QStringLiteral("livekit: background blur has no person mask: ") + person.error().message);
    }
}

} // namespace livekit
