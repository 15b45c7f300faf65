/*
 * Checks the platform's reference-counted video frame through its public calls: plane layout for
 * each pixel format, refusal of impossible sizes, sharing between copies, rotation, and conversion
 * to and from QImage. Frames come from three makers: one allocates black pixels, one takes an
 * image, one borrows planes that somebody else owns. Reads leave copies sharing the same memory,
 * and the first write through a mutable plane gives that copy pixels of its own. Refused input
 * comes back as a null frame, so the tests look at isNull rather than expect an exception.
 */
#include "platform/codec/VideoFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>

namespace {

using qv::PixelFormat;
using qv::VideoFrame;

TEST(VideoFrameTest, PlanesFollowTheFormat)
{
    struct Case {
        PixelFormat format;
        int planes;
        int strides[3];
        int rows[3];
    };
    // An odd size: the chroma planes round up.
    for (const auto &c :
         {Case {PixelFormat::I420, 3, {5, 3, 3}, {3, 2, 2}}, Case {PixelFormat::NV12, 2, {5, 6, 0}, {3, 2, 0}},
          Case {PixelFormat::BGRA, 1, {20, 0, 0}, {3, 0, 0}}}) {
        const VideoFrame frame = VideoFrame::create(c.format, 5, 3, 7);
        ASSERT_FALSE(frame.isNull());
        EXPECT_EQ(frame.planeCount(), c.planes);
        EXPECT_EQ(frame.timestampUs(), 7);
        // Goes over three planes whatever the format, so a plane the format lacks must answer with
        // stride 0, no rows and an empty span.
        for (int p = 0; p < 3; ++p) {
            EXPECT_EQ(frame.stride(p), c.strides[p]) << p;
            EXPECT_EQ(frame.rows(p), c.rows[p]) << p;
            EXPECT_EQ(frame.plane(p).size(), std::size_t(c.strides[p] * c.rows[p])) << p;
        }
    }
}

TEST(VideoFrameTest, SizesOutOfRangeGiveANullFrame)
{
    // Zero, negative and too large are each tried; 16385 is refused as a width and as a height,
    // even when the other side is tiny.
    for (const auto &[width, height] :
         std::vector<std::pair<int, int>> {{0, 10}, {10, 0}, {-4, 4}, {16385, 2}, {2, 16385}}) {
        const VideoFrame frame = VideoFrame::create(PixelFormat::I420, width, height);
        EXPECT_TRUE(frame.isNull()) << width << "x" << height;
        EXPECT_EQ(frame.planeCount(), 0);
        EXPECT_TRUE(frame.plane(0).empty());
        EXPECT_TRUE(frame.toImage().isNull());
    }
    EXPECT_TRUE(VideoFrame::fromImage(QImage()).isNull());
}

TEST(VideoFrameTest, CopiesShareUntilOneIsWritten)
{
    const VideoFrame original = VideoFrame::create(PixelFormat::I420, 4, 4);
    VideoFrame copy = original;
    EXPECT_EQ(copy.plane(0).data(), original.plane(0).data());

    copy.mutablePlane(0)[0] = 200;
    EXPECT_NE(copy.plane(0).data(), original.plane(0).data());
    // A new I420 frame starts as limited-range black: luma 16 with neutral chroma 128.
    EXPECT_EQ(original.plane(0)[0], 16) << "the original keeps its black";
    EXPECT_EQ(copy.plane(0)[0], 200);
    EXPECT_EQ(copy.plane(1)[0], 128) << "the other planes came along";
}

TEST(VideoFrameTest, RotationIsZeroByDefaultAndKeptThroughCopiesAndWrites)
{
    VideoFrame frame = VideoFrame::create(PixelFormat::I420, 4, 2);
    EXPECT_EQ(frame.rotation(), 0);
    // Only quarter turns are kept; 45, -90 and 360 read back as 0, so 360 is not folded and -90
    // does not become 270.
    for (const auto &[set, read] : {std::pair {90, 90}, {180, 180}, {270, 270}, {0, 0}, {45, 0}, {-90, 0}, {360, 0}}) {
        frame.setRotation(set);
        EXPECT_EQ(frame.rotation(), read) << set;
    }
    frame.setRotation(270);
    VideoFrame copy = frame;
    copy.mutablePlane(0)[0] = 1; // detaches the pixels, keeps the shape
    EXPECT_EQ(copy.rotation(), 270);
    EXPECT_EQ(frame.rotation(), 270);
}

TEST(VideoFrameTest, ConvertsToAnRgbImage)
{
    struct Case {
        int y, u, v;
        QRgb expected;
    };
    const auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= 3 && std::abs(qGreen(a) - qGreen(b)) <= 3 &&
               std::abs(qBlue(a) - qBlue(b)) <= 3;
    };
    for (const auto format : {PixelFormat::I420, PixelFormat::NV12}) {
        // Black, white, red and blue in limited-range BT.601. Red, for example: 1.164 * (81 - 16)
        // + 1.596 * (240 - 128) is about 254, while green and blue come out just below 0 and
        // clamp. The rounded inputs are why near allows 3 steps a channel.
        for (const auto &c : {Case {16, 128, 128, qRgb(0, 0, 0)}, Case {235, 128, 128, qRgb(255, 255, 255)},
                              Case {81, 90, 240, qRgb(255, 0, 0)}, Case {41, 240, 110, qRgb(0, 0, 255)}}) {
            VideoFrame frame = VideoFrame::create(format, 4, 2);
            std::ranges::fill(frame.mutablePlane(0), std::uint8_t(c.y));
            if (format == PixelFormat::I420) {
                std::ranges::fill(frame.mutablePlane(1), std::uint8_t(c.u));
                std::ranges::fill(frame.mutablePlane(2), std::uint8_t(c.v));
            } else {
                auto chroma = frame.mutablePlane(1);
                // NV12 chroma is U, V pairs, so the step is 2 and U comes first; swapping them
                // would turn red and blue round.
                for (std::size_t i = 0; i < chroma.size(); i += 2) {
                    chroma[i] = std::uint8_t(c.u);
                    chroma[i + 1] = std::uint8_t(c.v);
                }
            }
            const QImage image = frame.toImage();
            ASSERT_EQ(image.size(), QSize(4, 2));
            // The last pixel of the last row, which lies in the second chroma column, so it needs
            // correct steps through both planes.
            EXPECT_TRUE(near(image.pixel(3, 1), c.expected))
                << "y=" << c.y << " got " << std::hex << image.pixel(3, 1) << " want " << c.expected;
        }
    }
}

TEST(VideoFrameTest, ImagesRoundTripThroughBgra)
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(Qt::black);
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(2, 1, qRgb(0, 0, 255));
    const VideoFrame frame = VideoFrame::fromImage(image, 99);
    EXPECT_EQ(frame.format(), PixelFormat::BGRA);
    EXPECT_EQ(frame.timestampUs(), 99);
    EXPECT_EQ(frame.plane(0)[0], 0);   // B of the red pixel
    EXPECT_EQ(frame.plane(0)[2], 255); // R of the red pixel
    const QImage back = frame.toImage();
    // An exact comparison, alpha included: qRgb gives 255 there, and no YUV rounding is involved
    // on this road.
    EXPECT_EQ(back.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(back.pixel(2, 1), qRgb(0, 0, 255));
}

} // namespace

namespace {

TEST(VideoFrameTest, WrapsForeignPlanesUntilWritten)
{
    // An NV12 picture of 6 x 4 with rows padded to 8 bytes, as decoders hand them out.
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(8 * 4 + 8 * 2, std::uint8_t(50));
    // Watches the buffer's lifetime without prolonging it.
    std::weak_ptr<std::vector<std::uint8_t>> alive = pixels;
    // Chroma starts at byte 32, after 4 luma rows of 8 bytes.
    const std::array<VideoFrame::PlaneRef, 2> planes {{{pixels->data(), 8}, {pixels->data() + 32, 8}}};
    VideoFrame frame = VideoFrame::wrap(PixelFormat::NV12, 6, 4, 3, planes, pixels);
    // From here only the frame keeps the buffer alive, and the raw pointers in planes are good
    // just as long.
    pixels.reset();
    ASSERT_FALSE(frame.isNull());
    EXPECT_EQ(frame.stride(0), 8);
    EXPECT_EQ(frame.rows(1), 2);
    EXPECT_EQ(frame.plane(1).data(), planes[1].data) << "no copy";

    VideoFrame copy = frame;
    copy.mutablePlane(0)[0] = 7;
    EXPECT_NE(copy.plane(0).data(), planes[0].data) << "writing never touches the owner's pixels";
    EXPECT_EQ(planes[0].data[0], 50);
    EXPECT_EQ(copy.stride(0), 8);
    EXPECT_EQ(copy.plane(1)[0], 50);

    EXPECT_FALSE(alive.expired());
    // The copy is still in scope, but its write gave it separate pixels, so dropping this frame
    // must release the buffer.
    frame = VideoFrame();
    EXPECT_TRUE(alive.expired()) << "the last frame over the pixels let them go";

    // Layouts a frame cannot describe.
    const std::uint8_t row[16] = {};
    // Each layout breaks one rule for 6 x 4 NV12: a luma stride of 5 is below the width of 6, a
    // plane is absent, or a plane's pointer is null.
    const std::array<VideoFrame::PlaneRef, 2> tooNarrow {{{row, 5}, {row, 6}}};
    const std::array<VideoFrame::PlaneRef, 1> onePlane {{{row, 8}}};
    const std::array<VideoFrame::PlaneRef, 2> missing {{{row, 8}, {nullptr, 8}}};
    EXPECT_TRUE(VideoFrame::wrap(PixelFormat::NV12, 6, 4, 0, tooNarrow, {}).isNull());
    EXPECT_TRUE(VideoFrame::wrap(PixelFormat::NV12, 6, 4, 0, onePlane, {}).isNull());
    EXPECT_TRUE(VideoFrame::wrap(PixelFormat::NV12, 6, 4, 0, missing, {}).isNull());
    EXPECT_TRUE(VideoFrame::wrap(PixelFormat::NV12, 0, 4, 0, planes, {}).isNull());
}

} // namespace
