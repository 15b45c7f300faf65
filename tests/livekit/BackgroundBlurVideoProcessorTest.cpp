#include "livekit/BackgroundBlurVideoProcessor.h"

#include "tests/fixtures/PersonPicture.h"
#include "tests/fixtures/Wait.h"

#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

namespace {

using livekit::BackgroundBlurVideoProcessor;
using Quality = BackgroundBlurVideoProcessor::Quality;
using qv::vision::PersonSegmenter;

const QString kModels = QStringLiteral(QUORVANE_SEGMENTATION_MODEL_DIR);

std::uint8_t clampByte(double v)
{
    return std::uint8_t(std::clamp(std::lround(v), 0L, 255L));
}

// The picture as a camera delivers it, in BT.601 limited range for the YUV formats.
qv::VideoFrame cameraFrame(const QImage &picture, qv::PixelFormat format)
{
    if (format == qv::PixelFormat::BGRA)
        return qv::VideoFrame::fromImage(picture);
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    qv::VideoFrame frame = qv::VideoFrame::create(format, rgb.width(), rgb.height());
    auto luma = frame.mutablePlane(0);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb p = rgb.pixel(x, y);
            luma[std::size_t(y) * frame.stride(0) + x] =
                clampByte(16 + 0.257 * qRed(p) + 0.504 * qGreen(p) + 0.098 * qBlue(p));
        }
    for (int y = 0; y < (rgb.height() + 1) / 2; ++y)
        for (int x = 0; x < (rgb.width() + 1) / 2; ++x) {
            const QRgb p = rgb.pixel(std::min(2 * x, rgb.width() - 1), std::min(2 * y, rgb.height() - 1));
            const std::uint8_t u = clampByte(128 - 0.148 * qRed(p) - 0.291 * qGreen(p) + 0.439 * qBlue(p));
            const std::uint8_t v = clampByte(128 + 0.439 * qRed(p) - 0.368 * qGreen(p) - 0.071 * qBlue(p));
            if (format == qv::PixelFormat::I420) {
                frame.mutablePlane(1)[std::size_t(y) * frame.stride(1) + x] = u;
                frame.mutablePlane(2)[std::size_t(y) * frame.stride(2) + x] = v;
            } else {
                frame.mutablePlane(1)[std::size_t(y) * frame.stride(1) + 2 * x] = u;
                frame.mutablePlane(1)[std::size_t(y) * frame.stride(1) + 2 * x + 1] = v;
            }
        }
    return frame;
}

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

// Mean absolute difference of neighbouring pixels' green values inside `rect`: how sharp it is.
double sharpness(const QImage &image, const QRect &rect)
{
    double sum = 0;
    for (int y = rect.top(); y < rect.bottom(); ++y)
        for (int x = rect.left(); x < rect.right(); ++x) {
            const int g = qGreen(image.pixel(x, y));
            sum += std::abs(g - qGreen(image.pixel(x + 1, y))) + std::abs(g - qGreen(image.pixel(x, y + 1)));
        }
    return sum / double(rect.width() * rect.height());
}

int largestDifference(const QImage &a, const QImage &b, const QRect &rect)
{
    int most = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            most = std::max(
                {most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))});
        }
    return most;
}

// Processes the frame until the processor answers with a changed one; the first answer is the
// frame itself, since no mask exists yet.
qv::VideoFrame blurredOnceMasked(BackgroundBlurVideoProcessor &processor, const qv::VideoFrame &frame)
{
    EXPECT_TRUE(samePixels(processor.process(frame), frame)) << "a frame passed unchanged before any mask";
    qv::VideoFrame out = frame;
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
    const qv::VideoFrame frame = cameraFrame(qv::test::personPicture(size), GetParam());
    const QImage original = frame.toImage();
    // The window and the bookshelf, well away from the figure.
    const QRect window(425, 35, 180, 160), shelf(25, 50, 160, 85);
    const QRect core = qv::test::personCore(size);
    std::vector<double> previous {sharpness(original, window), sharpness(original, shelf)};
    for (const Quality quality : {Quality::standard, Quality::high}) {
        const auto segmenter = PersonSegmenter::create(BackgroundBlurVideoProcessor::modelFor(quality), kModels);
        ASSERT_TRUE(segmenter) << segmenter.error().message.toStdString();
        BackgroundBlurVideoProcessor processor(*segmenter, quality);
        const qv::VideoFrame out = blurredOnceMasked(processor, frame);
        ASSERT_EQ(out.format(), frame.format());
        ASSERT_EQ(out.width(), frame.width());
        ASSERT_EQ(out.timestampUs(), frame.timestampUs());
        const QImage image = out.toImage();
        const std::string what = quality == Quality::high ? "high" : "standard";
        EXPECT_EQ(largestDifference(image, original, core), 0) << what << ": the person is as captured";
        const std::vector<double> blurred {sharpness(image, window), sharpness(image, shelf)};
        for (std::size_t i = 0; i < blurred.size(); ++i)
            EXPECT_LT(blurred[i], previous[i] * 0.8) << what << " blurs more than the step before it, region " << i;
        previous = blurred;
        image.save(QDir(QCoreApplication::applicationDirPath())
                       .filePath(QStringLiteral("background-blur-%1-%2.png")
                                     .arg(QString::fromStdString(what))
                                     .arg(int(GetParam()))));
        // The input frame itself is left alone.
        EXPECT_EQ(largestDifference(frame.toImage(), original, QRect(QPoint(), size)), 0) << what;
    }
}

TEST_P(BackgroundBlurVideoProcessorTest, AFrameOfAnotherSizePassesUntilItsOwnMaskExists)
{
    const auto segmenter = PersonSegmenter::create(PersonSegmenter::Model::landscape, kModels);
    ASSERT_TRUE(segmenter);
    BackgroundBlurVideoProcessor processor(*segmenter, Quality::standard);
    blurredOnceMasked(processor, cameraFrame(qv::test::personPicture(QSize(640, 480)), GetParam()));
    const qv::VideoFrame smaller = cameraFrame(qv::test::personPicture(QSize(320, 240)), GetParam());
    const qv::VideoFrame out = blurredOnceMasked(processor, smaller);
    EXPECT_EQ(out.width(), 320);
}

INSTANTIATE_TEST_SUITE_P(Formats, BackgroundBlurVideoProcessorTest,
                         ::testing::Values(qv::PixelFormat::I420, qv::PixelFormat::NV12, qv::PixelFormat::BGRA),
                         [](const auto &info) {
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
    std::atomic<int> calls {0};
};

TEST(BackgroundBlurVideoProcessorFailureTest, FramesPassUnchangedWhenNoMaskComes)
{
    const auto segmenter = std::make_shared<FailingSegmenter>();
    BackgroundBlurVideoProcessor processor(segmenter, Quality::high);
    const qv::VideoFrame frame = cameraFrame(qv::test::personPicture(QSize(640, 480)), qv::PixelFormat::I420);
    ASSERT_TRUE(qv::test::waitUntil([&] {
        EXPECT_TRUE(samePixels(processor.process(frame), frame));
        return segmenter->calls >= 3;
    }));
    EXPECT_TRUE(samePixels(processor.process(frame), frame));
    BackgroundBlurVideoProcessor without(nullptr, Quality::standard);
    EXPECT_TRUE(samePixels(without.process(frame), frame));
}

TEST(BackgroundBlurVideoProcessorFailureTest, RadiusAndModelPerQuality)
{
    EXPECT_EQ(BackgroundBlurVideoProcessor::blurRadius(Quality::standard, 480), 5);
    EXPECT_EQ(BackgroundBlurVideoProcessor::blurRadius(Quality::high, 480), 12);
    EXPECT_EQ(BackgroundBlurVideoProcessor::blurRadius(Quality::high, 720), 18);
    EXPECT_EQ(BackgroundBlurVideoProcessor::blurRadius(Quality::standard, 16), 1);
    EXPECT_EQ(BackgroundBlurVideoProcessor::modelFor(Quality::standard), PersonSegmenter::Model::landscape);
    EXPECT_EQ(BackgroundBlurVideoProcessor::modelFor(Quality::high), PersonSegmenter::Model::square);
}

} // namespace
