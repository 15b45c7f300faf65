/*
 * Checks the background blur with real segmentation models on a picture of a person, and with
 * scripted segmenters whose masks are known to the column. The processor hands a frame back
 * unchanged until it holds a mask for that frame's size, so the blur tests go through
 * blurredOnceMasked, which repeats a frame until the answer differs. The result is then measured
 * against the source, against fixed levels, or against boxedThreeTimes, a plain reference blur in
 * doubles. Segmenters that fail or are null cover the case where frames must pass untouched.
 */
#include "livekit/BackgroundBlurVideoProcessor.h"

#include "tests/fixtures/PersonPicture.h"
#include "tests/fixtures/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace {

using livekit::BackgroundBlurVideoProcessor;
using Quality = BackgroundBlurVideoProcessor::Quality;
using qv::vision::PersonSegmenter;

const QString kModels = QStringLiteral(QUORVANE_SEGMENTATION_MODEL_DIR);

// Byte equality over the format, the size and each plane. Timestamps are not compared, so two
// frames that differ only in time count as the same.
bool samePixels(const qv::VideoFrame &a, const qv::VideoFrame &b)
{
    if (a.format() != b.format() || a.width() != b.width() || a.height() != b.height())
        return false;
    for (int p = 0; p < a.planeCount(); ++p)
        if (a.plane(p).size() != b.plane(p).size() ||
            std::memcmp(a.plane(p).data(), b.plane(p).data(), a.plane(p).size()) != 0)
            return false;
    return true;
}

// Processes the frame until the processor answers with a changed one; the first answer is the
// frame itself, since no mask exists yet.
qv::VideoFrame blurredOnceMasked(BackgroundBlurVideoProcessor &processor, const qv::VideoFrame &frame)
{
    EXPECT_TRUE(samePixels(processor.process(frame), frame)) << "a frame passed unchanged before any mask";
    qv::VideoFrame out = frame;
    // The mask comes some time after the frame that asked for it, hence the polling. The wait ends
    // only when the blur alters a pixel: a frame that blurring cannot change, such as a flat one,
    // would run into the timeout. On timeout the expectation fails and the last, unchanged answer
    // is returned.
    EXPECT_TRUE(qv::test::waitUntil(
        [&] {
            out = processor.process(frame);
            return !samePixels(out, frame);
        },
        std::chrono::seconds(20)));
    return out;
}

class BackgroundBlurVideoProcessorTest : public ::testing::TestWithParam<qv::PixelFormat> {};

TEST_P(BackgroundBlurVideoProcessorTest, BlursTheRoomAndKeepsThePerson)
{
    const QSize size(640, 480);
    const qv::VideoFrame frame = qv::test::cameraFrame(qv::test::personPicture(size), GetParam());
    const QImage original = frame.toImage();
    // The window and the bookshelf, well away from the figure.
    const QRect window(425, 35, 180, 160), shelf(25, 50, 160, 85);
    const QRect core = qv::test::personCore(size);
    // Starts with the sharpness of the unblurred picture and is replaced after each quality, so
    // the order standard, high matters. With a start of 100, standard must come out below 80; if
    // it gives 70, high must come out below 56.
    std::vector<double> previous {qv::test::sharpness(original, window), qv::test::sharpness(original, shelf)};
    for (const Quality quality : {Quality::standard, Quality::high}) {
        const auto segmenter = PersonSegmenter::create(BackgroundBlurVideoProcessor::modelFor(quality), kModels);
        ASSERT_TRUE(segmenter) << segmenter.error().message.toStdString();
        // Each quality needs its own processor, since blurredOnceMasked expects the first answer
        // to be unchanged and a processor that already holds a mask would blur at once.
        BackgroundBlurVideoProcessor processor(*segmenter, quality);
        const qv::VideoFrame out = blurredOnceMasked(processor, frame);
        ASSERT_EQ(out.format(), frame.format());
        ASSERT_EQ(out.width(), frame.width());
        ASSERT_EQ(out.timestampUs(), frame.timestampUs());
        const QImage image = out.toImage();
        const std::string what = quality == Quality::high ? "high" : "standard";
        // Zero tolerance: inside the core the pixels must be copied, not blended with the blur
        // even slightly.
        EXPECT_EQ(qv::test::largestDifference(image, original, core), 0) << what << ": the person is as captured";
        const std::vector<double> blurred {qv::test::sharpness(image, window), qv::test::sharpness(image, shelf)};
        for (std::size_t i = 0; i < blurred.size(); ++i)
            EXPECT_LT(blurred[i], previous[i] * 0.8) << what << " blurs more than the step before it, region " << i;
        previous = blurred;
        image.save(QDir(QCoreApplication::applicationDirPath())
                       .filePath(QStringLiteral("background-blur-%1-%2.png")
                                     .arg(QString::fromStdString(what))
                                     .arg(int(GetParam()))));
        // The input frame itself is left alone.
        EXPECT_EQ(qv::test::largestDifference(frame.toImage(), original, QRect(QPoint(), size)), 0) << what;
    }
}

TEST_P(BackgroundBlurVideoProcessorTest, AFrameOfAnotherSizePassesUntilItsOwnMaskExists)
{
    const auto segmenter = PersonSegmenter::create(PersonSegmenter::Model::landscape, kModels);
    ASSERT_TRUE(segmenter);
    BackgroundBlurVideoProcessor processor(*segmenter, Quality::standard);
    // Leaves the processor holding a mask for 640x480. The second call then expects the first
    // 320x240 frame back unchanged, which fails if the old mask is stretched over the new size.
    blurredOnceMasked(processor, qv::test::cameraFrame(qv::test::personPicture(QSize(640, 480)), GetParam()));
    const qv::VideoFrame smaller = qv::test::cameraFrame(qv::test::personPicture(QSize(320, 240)), GetParam());
    const qv::VideoFrame out = blurredOnceMasked(processor, smaller);
    EXPECT_EQ(out.width(), 320);
}

INSTANTIATE_TEST_SUITE_P(Formats, BackgroundBlurVideoProcessorTest,
                         ::testing::Values(qv::PixelFormat::I420, qv::PixelFormat::NV12, qv::PixelFormat::BGRA),
                         [](const auto &info) {
                             // The name becomes part of the test's name, where GoogleTest takes
                             // only letters, digits and underscores.
                             return info.param == qv::PixelFormat::I420   ? "I420"
                                    : info.param == qv::PixelFormat::NV12 ? "NV12"
                                                                          : "BGRA";
                         });

// A segmenter that never finds anyone, as when its model misbehaves.
class FailingSegmenter final : public PersonSegmenter {
public:
    qv::Result<QImage> segment(const QImage &) override
    {
        ++calls;
        return qv::Error {QStringLiteral("test"), 1, QStringLiteral("no mask today")};
    }
    // Atomic because the test polls the count while segment() may be running on another thread.
    std::atomic<int> calls {0};
};

TEST(BackgroundBlurVideoProcessorFailureTest, FramesPassUnchangedWhenNoMaskComes)
{
    const auto segmenter = std::make_shared<FailingSegmenter>();
    BackgroundBlurVideoProcessor processor(segmenter, Quality::high);
    const qv::VideoFrame frame = qv::test::cameraFrame(qv::test::personPicture(QSize(640, 480)), qv::PixelFormat::I420);
    // Waiting for three calls shows that a failed segmentation does not stop the processor from
    // asking again, and each round checks that the frame still passes unchanged.
    ASSERT_TRUE(qv::test::waitUntil([&] {
        EXPECT_TRUE(samePixels(processor.process(frame), frame));
        return segmenter->calls >= 3;
    }));
    EXPECT_TRUE(samePixels(processor.process(frame), frame));
    // A null segmenter is a valid argument and turns the processor into a pass-through.
    BackgroundBlurVideoProcessor without(nullptr, Quality::standard);
    EXPECT_TRUE(samePixels(without.process(frame), frame));
}

// A segmenter that answers a fixed mask: the columns left of `personUntil` are the person.
class ScriptedSegmenter final : public PersonSegmenter {
public:
    explicit ScriptedSegmenter(int personUntil)
        : personUntil_(personUntil)
    {}
    qv::Result<QImage> segment(const QImage &picture) override
    {
        // The mask takes the size of the picture handed in, so personUntil_ counts that picture's
        // columns. 255 marks the person and 0 the room; a personUntil_ of 0 gives a frame with
        // nobody in it.
        QImage mask(picture.size(), QImage::Format_Grayscale8);
        for (int y = 0; y < mask.height(); ++y)
            for (int x = 0; x < mask.width(); ++x)
                mask.scanLine(y)[x] = x < personUntil_ ? 255 : 0;
        return mask;
    }

private:
    const int personUntil_;
};

TEST(BackgroundBlurVideoProcessorMaskTest, TheBlurKeepsItsLevelsToTheEdgesAndStopsAtThePerson)
{
    enum class Kind { flat, stripes, brightLeftHalf };
    // Luma flat 100, columns alternating 0 and 200, or 200 left of the middle and 0 right of it;
    // grey chroma.
    const auto frameOf = [](Kind kind) {
        qv::VideoFrame frame = qv::VideoFrame::create(qv::PixelFormat::I420, 640, 480);
        auto luma = frame.mutablePlane(0);
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                luma[std::size_t(y) * frame.stride(0) + x] = std::uint8_t(kind == Kind::flat      ? 100
                                                                          : kind == Kind::stripes ? (x % 2 ? 200 : 0)
                                                                          : x < 320               ? 200
                                                                                                  : 0);
        for (int p = 1; p < 3; ++p)
            std::ranges::fill(frame.mutablePlane(p), std::uint8_t(128));
        return frame;
    };
    struct Case {
        std::string what;
        Kind kind;
        // Columns below this are the person; those more than 8 columns inside the edge must keep
        // their source values exactly.
        int personUntil;
        int blurredFrom, blurredUntil; // the columns between come out as `level`
        int level;
        // The largest distance from `level` allowed in the blurred columns.
        int tolerance;
    };
    // At height 480 the radii are 5 and 12, so three passes reach at most 36 columns and the range
    // 40 to 599 never touches an edge. Stripes swing 100 around their mean; a box of 11 columns
    // leaves 100/11, about 9, after one pass, under 1 after two and under 0.1 after three. In the
    // last case a plain blur of radius 12 at column 340 would reach back to column 304, into the
    // bright half, so a level of 0 shows that the person's pixels are kept out of the average.
    for (const Case &c : std::vector<Case> {
             {"a flat frame stays flat to its edges", Kind::flat, 0, 0, 640, 100, 0},
             {"stripes average out three radii from the edges", Kind::stripes, 0, 40, 600, 100, 2},
             {"the person half keeps its stripes", Kind::stripes, 320, 340, 600, 100, 2},
             {"the person's colour does not bleed into the room", Kind::brightLeftHalf, 320, 340, 640, 0, 1}}) {
        for (const Quality quality : {Quality::standard, Quality::high}) {
            BackgroundBlurVideoProcessor processor(std::make_shared<ScriptedSegmenter>(c.personUntil), quality);
            // Stripes are used to get the mask whatever the case, because a flat frame looks the
            // same after blurring and the wait would never end. The frame under test has the same
            // size, so the mask already held serves it at once.
            blurredOnceMasked(processor, frameOf(Kind::stripes));
            const qv::VideoFrame frame = frameOf(c.kind);
            const qv::VideoFrame result = processor.process(frame);
            const auto luma = result.plane(0);
            const auto source = frame.plane(0);
            int worst = 0, kept = 0;
            for (int y = 0; y < 480; ++y)
                for (int x = 0; x < 640; ++x) {
                    const std::size_t i = std::size_t(y) * result.stride(0) + x;
                    // The columns from 8 before the person's edge up to blurredFrom are left
                    // unchecked, as the picture changes over from sharp to blurred there. For a
                    // person up to 320 that is 312 to 339.
                    if (x < c.personUntil - 8)
                        kept += luma[i] == source[i];
                    else if (x >= c.blurredFrom && x < c.blurredUntil)
                        worst = std::max(worst, std::abs(int(luma[i]) - c.level));
                }
            EXPECT_LE(worst, c.tolerance) << c.what;
            // Counts matching pixels rather than stopping at the first mismatch: 312 columns by
            // 480 rows makes 149760 for a person up to 320, and 0 when there is no person.
            EXPECT_EQ(kept, std::max(0, c.personUntil - 8) * 480) << c.what;
            // Even grey chroma must come out of the blur as exactly 128, so any drift in rounding
            // or weighting shows here.
            for (int p = 1; p < 3; ++p)
                EXPECT_TRUE(std::ranges::all_of(result.plane(p), [](std::uint8_t v) { return v == 128; })) << c.what;
        }
    }
}

// Three box passes of `radius` each way over the plane's values, each channel apart, edges
// repeated, in doubles and rounded once at the end.
std::vector<int> boxedThreeTimes(const std::uint8_t *data, int stride, int width, int height, int channels, int radius)
{
    // Both buffers are packed without stride padding, so a row is width * channels values long
    // whatever the plane's stride.
    std::vector<double> values(std::size_t(width) * height * channels), next(values.size());
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < width * channels; ++i)
            values[std::size_t(y) * width * channels + i] = data[std::size_t(y) * stride + i];
    // Coordinates outside the plane are clamped, which repeats the edge pixel: column -3 reads
    // column 0. Without this the average would darken or read out of bounds near the edges.
    const auto at = [&](int x, int y, int c) {
        return values[(std::size_t(std::clamp(y, 0, height - 1)) * width + std::clamp(x, 0, width - 1)) * channels + c];
    };
    // Even passes run along rows and odd ones along columns. The two directions can be exchanged
    // without changing the result, so alternating them equals doing all the row passes first,
    // apart from rounding in the last digits of a double.
    for (int pass = 0; pass < 2 * BackgroundBlurVideoProcessor::boxPasses; ++pass) {
        const bool rows = pass % 2 == 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < channels; ++c) {
                    double sum = 0;
                    for (int d = -radius; d <= radius; ++d)
                        sum += rows ? at(x + d, y, c) : at(x, y + d, c);
                    next[(std::size_t(y) * width + x) * channels + c] = sum / (2 * radius + 1);
                }
        // A pass must read only the previous pass's values, so it writes into the second buffer.
        // After the swap `values` always holds the newest result, also when the loop ends.
        std::swap(values, next);
    }
    std::vector<int> rounded(values.size());
    std::ranges::transform(values, rounded.begin(), [](double v) { return int(std::lround(v)); });
    return rounded;
}

TEST(BackgroundBlurVideoProcessorMaskTest, AFrameWithNoPersonIsThreeBoxPassesEachWay)
{
    // A size whose rows and values per row do not split evenly into the blur's bands and strips.
    const int width = 150, height = 200;
    for (const qv::PixelFormat format : {qv::PixelFormat::I420, qv::PixelFormat::NV12, qv::PixelFormat::BGRA}) {
        qv::VideoFrame frame = qv::VideoFrame::create(format, width, height);
        // A fixed seed gives the same frame on each run, so a failure can be repeated. The top
        // byte is taken because the low bits of such a generator repeat after short periods.
        std::uint32_t noise = 12345;
        for (int p = 0; p < frame.planeCount(); ++p)
            for (std::uint8_t &v : frame.mutablePlane(p)) {
                noise = noise * 1664525u + 1013904223u;
                v = std::uint8_t(noise >> 24);
            }
        for (const Quality quality : {Quality::standard, Quality::high}) {
            const std::string what = std::to_string(int(format)) + (quality == Quality::high ? " high" : " standard");
            BackgroundBlurVideoProcessor processor(std::make_shared<ScriptedSegmenter>(0), quality);
            const qv::VideoFrame out = blurredOnceMasked(processor, frame);
            const int radius = BackgroundBlurVideoProcessor::blurRadius(quality, height);
            for (int p = 0; p < frame.planeCount(); ++p) {
                // The chroma planes of I420 and NV12 have half the width and height, here 75x100.
                // NV12 interleaves two chroma channels in one plane, and these must not be
                // averaged into each other.
                const bool half = format != qv::PixelFormat::BGRA && p > 0;
                const int channels = format == qv::PixelFormat::BGRA             ? 4
                                     : format == qv::PixelFormat::NV12 && p == 1 ? 2
                                                                                 : 1;
                const int w = half ? width / 2 : width, h = half ? height / 2 : height;
                // Half-size planes take half the radius to blur the same part of the picture: 12
                // becomes 6, and 5 becomes 2. A radius of 1 would halve to 0 and leave the chroma
                // sharp, so it is held at 1.
                const std::vector<int> expected = boxedThreeTimes(frame.plane(p).data(), frame.stride(p), w, h,
                                                                  channels, std::max(1, half ? radius / 2 : radius));
                int worst = 0;
                for (int y = 0; y < h; ++y)
                    for (int i = 0; i < w * channels; ++i)
                        worst = std::max(worst, std::abs(int(out.plane(p)[std::size_t(y) * out.stride(p) + i]) -
                                                         expected[std::size_t(y) * w * channels + i]));
                // One level of difference is allowed because the reference rounds once, at the
                // very end.
                EXPECT_LE(worst, 1) << what << ", plane " << p;
            }
        }
    }
}

TEST(BackgroundBlurVideoProcessorFailureTest, RadiusAndModelPerQuality)
{
    // The radius grows with the frame's height, so the blur looks alike at any resolution: 720 is
    // 1.5 times 480 and takes 12 to 18. At height 16 the share would be far below one pixel, and
    // the radius stays at 1.
    EXPECT_EQ(BackgroundBlurVideoProcessor::blurRadius(Quality::standard, 480), 5);
    EXPECT_EQ(BackgroundBlurVideoProcessor::blurRadius(Quality::high, 480), 12);
    EXPECT_EQ(BackgroundBlurVideoProcessor::blurRadius(Quality::high, 720), 18);
    EXPECT_EQ(BackgroundBlurVideoProcessor::blurRadius(Quality::standard, 16), 1);
    EXPECT_EQ(BackgroundBlurVideoProcessor::modelFor(Quality::standard), PersonSegmenter::Model::landscape);
    EXPECT_EQ(BackgroundBlurVideoProcessor::modelFor(Quality::high), PersonSegmenter::Model::square);
}

} // namespace
