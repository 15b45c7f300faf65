/*
 * Checks how Qt camera frames become the library's own frames and what the Qt device list answers
 * on a machine without a camera. The conversion tests paint a Qt frame with bytes computed from
 * plane and row, convert it, and recompute the same bytes at a few spots of the result. A further
 * test covers a format outside that table and an invalid frame. The device test wraps a synthetic
 * device set and compares what comes back with that set, so it needs no hardware.
 */
#include "livekit/camera/QtCameraDevices.h"

#include "livekit/ErrorCode.h"
#include "livekit/camera/QtCameraSource.h"
#include "livekit/synthetic/SyntheticCaptureDevices.h"
#include "tests/fixtures/VirtualTime.h"

#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoFrameFormat>
#include <gtest/gtest.h>

#include <cstring>

namespace livekit {
namespace {

// A Qt frame of `format` whose plane p holds bytes of value base + p, each row also carrying its
// index so a wrong stride shows.
QVideoFrame qtFrame(QVideoFrameFormat::PixelFormat format, int width, int height, qint64 startUs)
{
    QVideoFrame frame(QVideoFrameFormat(QSize(width, height), format));
    frame.setStartTime(startUs);
    // A failed map gives a default frame, which is invalid, so the isValid assertion in the
    // conversion test stops there.
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    for (int p = 0; p < frame.planeCount(); ++p) {
        // The planes after the first have half the rows: 48 luma rows go with 24 chroma rows,
        // whose last index is the 23 read below.
        const int rows = p == 0 ? height : height / 2;
        // Plane 1, row 5 holds 40 * 2 + 5 = 85 along its whole stride. The remainder keeps plane p
        // between 40 * (p + 1) and 7 above it, so two planes cannot share a value.
        for (int y = 0; y < rows; ++y)
            std::memset(frame.bits(p) + std::size_t(y) * frame.bytesPerLine(p), 40 * (p + 1) + y % 8,
                        std::size_t(frame.bytesPerLine(p)));
    }
    frame.unmap();
    return frame;
}

struct ConversionCase {
    const char *name;
    QVideoFrameFormat::PixelFormat qt;
    qv::PixelFormat expected;
    int planes;
};

class QtFrameConversionTest : public testing::TestWithParam<ConversionCase> {};

TEST_P(QtFrameConversionTest, SharesThePlanesOfTheQtFrame)
{
    const ConversionCase &c = GetParam();
    const QVideoFrame source = qtFrame(c.qt, 64, 48, 123'456);
    ASSERT_TRUE(source.isValid());
    const qv::VideoFrame frame = toVideoFrame(source);
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame.format(), c.expected);
    EXPECT_EQ(frame.width(), 64);
    EXPECT_EQ(frame.height(), 48);
    EXPECT_EQ(frame.timestampUs(), 123'456);
    // Fatal, because the loop below reads each of these planes.
    ASSERT_EQ(frame.planeCount(), c.planes);
    for (int p = 0; p < c.planes; ++p) {
        for (int y : {0, 5, (p == 0 ? 47 : 23)})
            EXPECT_EQ(frame.plane(p)[std::size_t(y) * frame.stride(p) + 3], 40 * (p + 1) + y % 8) << p << " " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, QtFrameConversionTest,
    testing::Values(ConversionCase {"nv12", QVideoFrameFormat::Format_NV12, qv::PixelFormat::NV12, 2},
                    ConversionCase {"i420", QVideoFrameFormat::Format_YUV420P, qv::PixelFormat::I420, 3},
                    ConversionCase {"bgra", QVideoFrameFormat::Format_BGRA8888, qv::PixelFormat::BGRA, 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(QtCameraDevicesTest, OtherFormatsGoThroughAnImageAndBrokenFramesGiveNone)
{
    const qv::VideoFrame rgb = toVideoFrame(qtFrame(QVideoFrameFormat::Format_RGBA8888, 32, 16, 7));
    ASSERT_FALSE(rgb.isNull());
    EXPECT_EQ(rgb.format(), qv::PixelFormat::BGRA);
    EXPECT_EQ(rgb.width(), 32);
    EXPECT_EQ(rgb.timestampUs(), 7);
    // An invalid frame must give a null frame, which callers can test for.
    EXPECT_TRUE(toVideoFrame(QVideoFrame()).isNull());
}

TEST(QtCameraDevicesTest, WithoutACameraNoneIsListedAndScreensComeFromTheirSource)
{
    if (!QMediaDevices::videoInputs().isEmpty())
        GTEST_SKIP() << "this machine has a camera";
    qv::test::VirtualTime time;
    auto synthetic = std::make_shared<SyntheticCaptureDevices>(time);
    QtCameraDevices devices(synthetic);
    EXPECT_TRUE(devices.cameras().empty());
    // A synthetic camera is not the machine's.
    const auto opened = devices.openCamera(synthetic->cameras().front(), {});
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(errorCode(opened.error()), ErrorCode::DeviceUnavailable);
    EXPECT_EQ(devices.screenSources(ScreenCaptureSource::Kind::Display, false).value(),
              synthetic->screenSources(ScreenCaptureSource::Kind::Display, false).value());
    EXPECT_EQ(devices.screenSources(ScreenCaptureSource::Kind::Window, true).value(),
              synthetic->screenSources(ScreenCaptureSource::Kind::Window, true).value());
}

} // namespace
} // namespace livekit
