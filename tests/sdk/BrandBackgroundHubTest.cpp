// The brand background with the real person segmenter: a camera track through the in-process hub,
// and the options the pickers offer with and without the model.
#include "livekit/LocalParticipant.h"
#include "livekit/LocalVideoTrack.h"
#include "livekit/RemoteParticipant.h"
#include "livekit/RemoteVideoTrack.h"
#include "livekit/Room.h"
#include "livekit/TrackPublication.h"
#include "livekit/hub/Hub.h"
#include "sdk/BrandBackgroundVideoProcessor.h"
#include "sdk/VirtualBackgroundProcessors.h"
#include "tests/fixtures/PersonPicture.h"
#include "tests/fixtures/Wait.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <mutex>

namespace {

using Option = MeetingNativeVirtualBackground;
// An upper limit in real time, not a delay: each wait ends as soon as its condition holds.
constexpr auto kWait = std::chrono::seconds(30);
// One flat colour, so scaling or cropping the brand picture cannot change what the background
// should look like.
const QColor kBrand(210, 40, 160);

// Keeps just the newest frame. Frames are written by the renderer callback and read by the polling
// test, so both sides take the lock; a frame replaced between two polls is lost, which does no
// harm here.
class LatestFrame final : public livekit::VideoRenderer {
public:
    void renderFrame(const qv::VideoFrame &frame) override
    {
        const std::lock_guard guard(lock_);
        last_ = frame;
    }
    // Returns a null frame until the first one has been rendered.
    qv::VideoFrame latest() const
    {
        const std::lock_guard guard(lock_);
        return last_;
    }

private:
    mutable std::mutex lock_;
    qv::VideoFrame last_;
};

// The average absolute difference per colour channel, from 0 to 255. If every pixel is (213, 40,
// 160) against (210, 40, 160), the result is 3 / 3 = 1. The rectangle must lie inside the image
// and must not be empty, or the division has no pixels to work with.
double meanDistanceTo(const QImage &image, const QRect &rect, QColor colour)
{
    double sum = 0;
    // QRect's bottom() and right() name the last row and column inside the rectangle, hence the
    // <=.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            sum += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                   std::abs(c.blue() - colour.blue());
        }
    return sum / (3.0 * rect.width() * rect.height());
}

class BrandBackgroundHubTest : public ::testing::Test {
protected:
    // The makers and the loader are static, so they would otherwise carry over into the next test
    // in the process.
    void TearDown() override
    {
        VirtualBackgroundProcessors::installBlurMaker(nullptr);
        VirtualBackgroundProcessors::installBrandMaker(nullptr);
        VirtualBackgroundProcessors::installAssetLoader(nullptr);
    }
};

TEST_F(BrandBackgroundHubTest, ACameraTrackThroughTheHubKeepsThePersonWithTheBrandPictureBehind)
{
    ASSERT_TRUE(VirtualBackgroundProcessors::installBrandBackground(QStringLiteral(QUORVANE_SEGMENTATION_MODEL_DIR)));
    QImage brand(1920, 1080, QImage::Format_RGB32);
    brand.fill(kBrand);
    // Returns the same picture whatever asset is asked for, so the result does not depend on the
    // asset's name.
    VirtualBackgroundProcessors::installAssetLoader([brand](const QString &) { return brand; });
    const auto processor = VirtualBackgroundProcessors::makeProcessor(Option::calmBlue);
    ASSERT_TRUE(std::dynamic_pointer_cast<BrandBackgroundVideoProcessor>(processor));

    const auto hub = livekit::Hub::create(QStringLiteral("brand-background")).value();
    const auto teacher = livekit::Room::create();
    const auto student = livekit::Room::create();
    for (const auto &[room, identity] : {std::pair {teacher, "teacher"}, std::pair {student, "student"}}) {
        const auto joined = qv::test::awaitCompletion<qv::Result<void>>(
            [&](auto done) {
                room->connect(hub->url(), hub->issueToken({QString::fromLatin1(identity)}).value(), std::nullopt, done);
            },
            kWait);
        ASSERT_TRUE(joined && joined->ok()) << identity;
    }
    const QSize size(640, 480);
    const auto track = livekit::LocalVideoTrack::createBufferTrack(QStringLiteral("camera"),
                                                                   livekit::TrackSource::Camera, {640, 480}, 30);
    // Set before publishing, so that frames go through the processor from the start.
    track->setProcessor(processor);
    const auto published = qv::test::awaitCompletion<qv::Result<std::shared_ptr<livekit::LocalTrackPublication>>>(
        [&](auto done) { teacher->localParticipant()->publishVideoTrack(track, std::nullopt, done); }, kWait);
    ASSERT_TRUE(published && published->ok());

    std::shared_ptr<livekit::RemoteVideoTrack> received;
    // The remote track turns up some time after the publication completes, so the student is
    // polled until one is there. The teacher publishes only a video track, which is what makes the
    // static cast valid.
    ASSERT_TRUE(qv::test::waitUntil(
        [&] {
            const auto participant = student->remoteParticipant(QStringLiteral("teacher"));
            if (participant)
                for (const auto &publication : participant->remoteTrackPublications())
                    if (publication->track())
                        received = std::static_pointer_cast<livekit::RemoteVideoTrack>(publication->track());
            return bool(received);
        },
        kWait));
    const auto seen = std::make_shared<LatestFrame>();
    received->addRenderer(seen);

    const QImage filmed = qv::test::personPicture(size);
    // The same picture is fed in every time, so it does not matter which captured frame a received
    // one stems from.
    const qv::VideoFrame camera = qv::test::cameraFrame(filmed, qv::PixelFormat::I420);
    const QRect face = qv::test::personCore(size);
    const QRect corner = qv::test::backgroundCorner(size, true);
    std::int64_t stamp = 0;
    QImage last;
    const bool composited = qv::test::waitUntil(
        [&] {
            qv::VideoFrame frame = camera;
            // Each poll also plays the camera and captures one frame. The stamps rise by 33,333 µs
            // (33,333, then 66,666), which matches the track's 30 frames per second.
            frame.setTimestampUs(stamp += 33'333);
            std::static_pointer_cast<livekit::BufferCapturer>(track->capturer())->capture(frame);
            const qv::VideoFrame got = seen->latest();
            if (got.isNull())
                return false;
            last = got.toImage();
            // The size is tested first, as both rectangles were worked out for 640 by 480 and
            // could reach outside a smaller image. The limits of 8 and 4 allow for small colour
            // changes on the way, such as the conversion to I420.
            return last.size() == size && meanDistanceTo(last, corner, kBrand) < 8 &&
                   qv::test::meanDifference(last, filmed, face) < 4;
        },
        kWait);
    // Shows the last distances measured, or -1 if no frame arrived at all.
    EXPECT_TRUE(composited) << "no frame with the face as filmed and the brand picture in the corner; corner "
                            << (last.isNull() ? -1 : meanDistanceTo(last, corner, kBrand)) << ", face "
                            << (last.isNull() ? -1 : qv::test::meanDifference(last, filmed, face));
    student->disconnect();
    teacher->disconnect();
}

TEST_F(BrandBackgroundHubTest, ThePickersOfferAllSevenWithTheModelAndOffAloneWithout)
{
    VirtualBackgroundProcessors::installAssetLoader([](const QString &) {
        QImage picture(64, 36, QImage::Format_RGB32);
        picture.fill(kBrand);
        return picture;
    });
    const QString models = QStringLiteral(QUORVANE_SEGMENTATION_MODEL_DIR);
    ASSERT_TRUE(VirtualBackgroundProcessors::installBackgroundBlur(models));
    ASSERT_TRUE(VirtualBackgroundProcessors::installBrandBackground(models));
    // With both the blur and the brand maker installed, every case must be offered, in the order
    // of allCases.
    EXPECT_EQ(VirtualBackgroundProcessors::servedOptions(),
              std::vector<Option>(VirtualBackground::allCases.begin(), VirtualBackground::allCases.end()));
    for (const Option option : {Option::warmStudy, Option::calmBlue, Option::lightOffice})
        EXPECT_TRUE(std::dynamic_pointer_cast<BrandBackgroundVideoProcessor>(
            VirtualBackgroundProcessors::makeProcessor(option)))
            << VirtualBackground::rawValue(option).toStdString();

    QTemporaryDir empty;
    // A directory without the model must make each install fail and also withdraw the maker
    // installed above; otherwise the pickers would go on offering the earlier options.
    EXPECT_FALSE(VirtualBackgroundProcessors::installBackgroundBlur(empty.path()));
    EXPECT_FALSE(VirtualBackgroundProcessors::installBrandBackground(empty.path()));
    // The asset loader is still in place here, so pictures alone are not enough for an option to
    // be offered.
    EXPECT_EQ(VirtualBackgroundProcessors::servedOptions(), std::vector<Option> {Option::off});
    EXPECT_FALSE(VirtualBackgroundProcessors::makeProcessor(Option::unifiedAI));
}

} // namespace
