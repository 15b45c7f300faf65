#include "platform/codec/BgraToI420.h"

#include "platform/base/KernelThreadPool.h"
#include "platform/base/VectorClones.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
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

// Where each target sample falls along one side: the two source samples around its centre and the
// second one's weight. Past the source's first or last centre both are the edge sample.
struct Taps {
    std::vector<std::int32_t> first, second;
    std::vector<std::uint8_t> weight; // in 1/256
};

Taps taps(int sourceSide, int targetSide)
{
    Taps t;
    t.first.resize(std::size_t(targetSide));
    t.second.resize(std::size_t(targetSide));
    t.weight.resize(std::size_t(targetSide));
    const std::int64_t last = std::int64_t(sourceSide - 1) * 256;
    for (int i = 0; i < targetSide; ++i) {
        // (i + 0.5) * source / target - 0.5, in 1/256 of a source sample
        const std::int64_t at =
            std::clamp(((2 * std::int64_t(i) + 1) * sourceSide - targetSide) * 256 / (2 * std::int64_t(targetSide)),
                       std::int64_t(0), last);
        t.first[std::size_t(i)] = std::int32_t(at >> 8);
        t.second[std::size_t(i)] = std::min(std::int32_t(at >> 8) + 1, sourceSide - 1);
        t.weight[std::size_t(i)] = std::uint8_t(at & 255);
    }
    return t;
}

// Stretching a row of samples to the target's width, in blocks of 8 target samples: each block's
// samples lie within 16 source samples from its start (the target is no narrower than the
// source), so one byte shuffle picks their pairs and one multiply-add weighs them, in 1/64.
// Rows are read up to 15 bytes past their end and written in whole blocks.
constexpr int kBlock = 8;
constexpr int kSlack = 16;

struct Stretch {
    int width = 0;
    std::vector<std::int32_t> start;  // per block, its first source sample
    std::vector<std::uint8_t> pick;   // per block, 16 source offsets: each target sample's pair
    std::vector<std::uint8_t> weighs; // per block, 16 weights in 1/64 for those samples
};

Stretch stretch(int sourceWidth, int width)
{
    const Taps t = taps(sourceWidth, width);
    Stretch s;
    s.width = width;
    const int blocks = (width + kBlock - 1) / kBlock;
    s.start.resize(std::size_t(blocks));
    s.pick.resize(std::size_t(blocks) * 16);
    s.weighs.resize(std::size_t(blocks) * 16);
    for (int block = 0; block < blocks; ++block) {
        const int from = t.first[std::size_t(block * kBlock)];
        s.start[std::size_t(block)] = from;
        for (int k = 0; k < kBlock; ++k) {
            const std::size_t x = std::size_t(std::min(block * kBlock + k, width - 1)),
                              at = std::size_t(block) * 16 + 2 * k;
            const int second = (t.weight[x] + 2) >> 2;
            s.pick[at] = std::uint8_t(t.first[x] - from);
            s.pick[at + 1] = std::uint8_t(t.second[x] - from);
            s.weighs[at] = std::uint8_t(64 - second);
            s.weighs[at + 1] = std::uint8_t(second);
        }
    }
    return s;
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target("avx2"))) void stretchRow(const std::uint8_t *source, const Stretch &s, std::uint16_t *target)
{
    const int blocks = int(s.start.size());
    for (int block = 0; block < blocks; ++block) {
        const __m128i window = _mm_loadu_si128(reinterpret_cast<const __m128i *>(source + s.start[std::size_t(block)]));
        const __m128i pairs = _mm_shuffle_epi8(
            window, _mm_loadu_si128(reinterpret_cast<const __m128i *>(&s.pick[std::size_t(block) * 16])));
        const __m128i sums = _mm_maddubs_epi16(
            pairs, _mm_loadu_si128(reinterpret_cast<const __m128i *>(&s.weighs[std::size_t(block) * 16])));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(target + block * kBlock), sums);
    }
}

__attribute__((target("default")))
#endif
void stretchRow(const std::uint8_t *source, const Stretch &s, std::uint16_t *target)
{
    for (std::size_t at = 0; at < s.pick.size(); at += 2) {
        const std::uint8_t *from = source + s.start[at / 16];
        target[at / 2] = std::uint16_t(from[s.pick[at]] * s.weighs[at] + from[s.pick[at + 1]] * s.weighs[at + 1]);
    }
}

// Two stretched samples (in 1/64) weighed in 1/256 into a target sample.
inline std::uint8_t blendSample(std::uint16_t a, std::uint16_t b, int weight)
{
    return std::uint8_t((std::int32_t(a) * (256 - weight) + std::int32_t(b) * weight + 8192) >> 14);
}

// Two stretched rows (in 1/64) weighed in 1/256 into target samples.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target("avx2"))) void blendRows(const std::uint16_t *__restrict a, const std::uint16_t *__restrict b,
                                               int weight, std::uint8_t *__restrict target, int width)
{
    // High halves of 16-bit products: the samples times 4, the weights times 256 (the whole
    // weight one short of 65536), so the sum is the blend in 1/256.
    const __m256i above = _mm256_set1_epi16(std::int16_t(std::min(65535, (256 - weight) << 8)));
    const __m256i below = _mm256_set1_epi16(std::int16_t(std::min(65535, weight << 8)));
    const __m256i rounding = _mm256_set1_epi16(128);
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        __m256i halves[2];
        for (int h = 0; h < 2; ++h) {
            const __m256i p =
                _mm256_slli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(a + x + 16 * h)), 2);
            const __m256i q =
                _mm256_slli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(b + x + 16 * h)), 2);
            const __m256i sum = _mm256_adds_epu16(_mm256_mulhi_epu16(p, above), _mm256_mulhi_epu16(q, below));
            halves[h] = _mm256_srli_epi16(_mm256_adds_epu16(sum, rounding), 8);
        }
        // packus works within 128-bit lanes: put the quarters back in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(halves[0], halves[1]), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(target + x), packed);
    }
    for (; x < width; ++x)
        target[x] = blendSample(a[x], b[x], weight);
}

__attribute__((target("default")))
#endif
void blendRows(const std::uint16_t *__restrict a, const std::uint16_t *__restrict b, int weight,
               std::uint8_t *__restrict target, int width)
{
    for (int x = 0; x < width; ++x)
        target[x] = blendSample(a[x], b[x], weight);
}

// The two source rows of one kind last converted and stretched, kept while consecutive target rows
// fall between the same two.
class SourceRows {
public:
    SourceRows(int sourceWidth, int width, int planes)
        : width_((width + kBlock - 1) / kBlock * kBlock)
        , planes_(planes)
        , converted_(std::size_t(sourceWidth + kSlack) * std::size_t(planes))
        , sourceWidth_(sourceWidth)
        , stretched_(std::size_t(width_) * std::size_t(planes) * 2)
    {}

    // Source row `row`'s converted samples of one plane, before stretching.
    std::uint8_t *converted(int plane) { return converted_.data() + std::size_t(plane) * (sourceWidth_ + kSlack); }

    // The slot holding source row `row`; when absent, `convert(row)` fills converted() and it is
    // stretched into the slot that does not hold `kept`.
    template <typename Convert>
    const std::uint16_t *fetch(int row, int kept, int plane, const Stretch &s, const Convert &convert)
    {
        for (int slot = 0; slot < 2; ++slot)
            if (rows_[std::size_t(slot)] == row)
                return stretched(slot, plane);
        const int slot = rows_[0] == kept ? 1 : 0;
        convert(row);
        for (int p = 0; p < planes_; ++p)
            stretchRow(converted(p), s, stretched(slot, p));
        rows_[std::size_t(slot)] = row;
        return stretched(slot, plane);
    }

private:
    std::uint16_t *stretched(int slot, int plane)
    {
        return stretched_.data() + std::size_t(slot * planes_ + plane) * std::size_t(width_);
    }

    const int width_;
    const int planes_;
    std::vector<std::uint8_t> converted_;
    const std::size_t sourceWidth_;
    std::vector<std::uint16_t> stretched_;
    std::array<int, 2> rows_ {-1, -1};
};

// The rows of a picture that is drawn as the enlarging pass asks for them: a band of rows at a
// time, which moves on when a row past it is asked for and keeps the few rows before that (the
// chroma's source rows lag the luma's by up to two). A row stays in place until the band moves,
// and both rows of a pair (an even row and the next) are always in it together.
class DrawnRows {
public:
    DrawnRows(const BgraRowPainter &draw, int width, int height)
        : draw_(draw)
        , width_(width)
        , height_(height)
        , words_(std::size_t(width) * kBandRows)
    {}

    const std::uint8_t *operator()(int row)
    {
        if (row < top_ || row >= bottom_) {
            const bool onwards = row >= bottom_ && bottom_ > top_ && (row & ~1) - kKept <= bottom_;
            const int top = onwards ? std::max(top_, ((row & ~1) - kKept)) : row & ~1;
            const int kept = onwards ? bottom_ - top : 0;
            if (kept > 0)
                std::memmove(words_.data(), words_.data() + std::size_t(top - top_) * width_,
                             std::size_t(kept) * width_ * 4);
            const int bottom = std::min(height_, top + kBandRows);
            draw_(top + kept, bottom, words_.data() + std::size_t(kept) * width_);
            top_ = top;
            bottom_ = bottom;
        }
        return reinterpret_cast<const std::uint8_t *>(words_.data() + std::size_t(row - top_) * width_);
    }

private:
    static constexpr int kBandRows = 16;
    static constexpr int kKept = 4;

    const BgraRowPainter &draw_;
    const std::size_t width_;
    const int height_;
    std::vector<std::uint32_t> words_;
    int top_ = 0, bottom_ = 0;
};

// The enlarging pass over source rows that `sourceRows()` gives each worker: an object whose
// call operator returns one source row's BGRA.
template <typename SourceRowsOf>
void enlargeToI420(const SourceRowsOf &sourceRows, int sourceWidth, int sourceHeight, const I420Planes &target,
                   int width, int height)
{
    const int sourceHalf = sourceWidth / 2, half = width / 2;
    const Stretch lumaColumns = stretch(sourceWidth, width), chromaColumns = stretch(sourceHalf, half);
    const Taps lumaRows = taps(sourceHeight, height), chromaRows = taps(sourceHeight / 2, height / 2);
    // Work is handed out in pairs of target rows, each pair one row of chroma.
    const std::function<void(int, int)> pairs = [&](int begin, int end) {
        auto bgraRow = sourceRows();
        SourceRows luma(sourceWidth, width, 1), chroma(sourceHalf, half, 2);
        const auto convertLuma = [&](int row) { lumaRow(bgraRow(row), luma.converted(0), sourceWidth); };
        const auto convertChroma = [&](int row) {
            chromaRow(bgraRow(2 * row), bgraRow(2 * row + 1), chroma.converted(0), chroma.converted(1), sourceHalf);
        };
        for (int pair = begin; pair < end; ++pair) {
            for (int y = 2 * pair; y < 2 * pair + 2; ++y) {
                const int above = lumaRows.first[std::size_t(y)], below = lumaRows.second[std::size_t(y)];
                const std::uint16_t *a = luma.fetch(above, below, 0, lumaColumns, convertLuma);
                const std::uint16_t *b = luma.fetch(below, above, 0, lumaColumns, convertLuma);
                blendRows(a, b, lumaRows.weight[std::size_t(y)], target.y + std::ptrdiff_t(y) * target.strideY, width);
            }
            const int above = chromaRows.first[std::size_t(pair)], below = chromaRows.second[std::size_t(pair)];
            const std::array<std::uint8_t *, 2> planes {target.u + std::ptrdiff_t(pair) * target.strideU,
                                                        target.v + std::ptrdiff_t(pair) * target.strideV};
            for (int plane = 0; plane < 2; ++plane) {
                const std::uint16_t *a = chroma.fetch(above, below, plane, chromaColumns, convertChroma);
                const std::uint16_t *b = chroma.fetch(below, above, plane, chromaColumns, convertChroma);
                blendRows(a, b, chromaRows.weight[std::size_t(pair)], planes[std::size_t(plane)], half);
            }
        }
    };
    forPairs(width, height, pairs);
}

} // namespace

void scaleBgraToI420(const BgraPlanes &source, int sourceWidth, int sourceHeight, const I420Planes &target, int width,
                     int height)
{
    const auto sourceRows = [&] { return [&](int row) { return source.bgra + std::ptrdiff_t(row) * source.stride; }; };
    enlargeToI420(sourceRows, sourceWidth, sourceHeight, target, width, height);
}

void scaleDrawnToI420(const BgraRowPainter &draw, int sourceWidth, int sourceHeight, const I420Planes &target,
                      int width, int height)
{
    const auto sourceRows = [&] { return DrawnRows(draw, sourceWidth, sourceHeight); };
    enlargeToI420(sourceRows, sourceWidth, sourceHeight, target, width, height);
}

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
