// A camera with the background blur through the local room server: what another participant
// receives has the room behind the person blurred and the person as the camera saw it, and the
// strong blur blurs more than the light one.
#include "livekit/BackgroundBlurVideoProcessor.h"
#include "livekit/RemoteVideoTrack.h"
#include "tests/fixtures/PersonPicture.h"
#include "tests/fixtures/PulseServer.h"
#include "tests/livekit/RoomBackendFixture.h"

#include <QCoreApplication>
#include <QDir>
#include <gtest/gtest.h>

namespace livekit::test {
namespace {

using Blur = BackgroundBlurVideoProcessor;

const QString kModels = QStringLiteral(QUORVANE_SEGMENTATION_MODEL_DIR);
const QSize kSize(640, 480);
// The window and the bookshelf behind the figure, and its face.
const QRect kWindow(425, 35, 180, 160), kShelf(25, 50, 160, 85);

class BackgroundBlurRoomTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sound_.running()) << sound_.log().toStdString(); }
    void TearDown() override { clients_.clear(); }

    Client &join(const QString &identity)
    {
        auto client = std::make_unique<Client>();
        client->room = Room::create({}, client->log.get());
        const QString token = backend_->token({identity, identity, {}, {}, {}});
        const auto joined =
            await<void>([&](Completion<void> done) { client->room->connect(backend_->url(), token, {}, done); });
        EXPECT_TRUE(joined.ok()) << identity.toStdString() << ": " << joined.error().message.toStdString();
        clients_.push_back(std::move(client));
        return *clients_.back();
    }

    // Feeds the camera the person picture until the receiver has a frame that `fits`; answers it.
    static std::optional<QImage> receive(BufferCapturer &camera, const qv::VideoFrame &picture, FrameRecorder &seen,
                                         const std::function<bool(const QImage &)> &fits)
    {
        std::optional<QImage> received;
        std::int64_t stamp = 0;
        int counted = seen.count();
        qv::test::waitUntil(
            [&] {
                qv::VideoFrame frame = picture;
                frame.setTimestampUs(stamp += 33'333);
                camera.capture(frame);
                if (seen.count() == counted)
                    return false;
                counted = seen.count();
                const qv::VideoFrame last = seen.last();
                if (last.width() != kSize.width() || last.height() != kSize.height())
                    return false;
                const QImage image = last.toImage();
                if (!fits(image))
                    return false;
                received = image;
                return true;
            },
            kPatience);
        return received;
    }

    qv::test::PulseServer sound_;
    qv::SystemClock clock_;
    std::unique_ptr<RoomBackend> backend_ = makeNetworkBackend(clock_);
    std::vector<std::unique_ptr<Client>> clients_;
};

TEST_F(BackgroundBlurRoomTest, TheOtherSideSeesTheRoomBlurredAndThePersonAsCaptured)
{
    Client &alice = join("alice");
    Client &bob = join("bob");
    const auto camera = LocalVideoTrack::createBufferTrack("camera", TrackSource::Camera, {640, 480}, 30);
    VideoPublishOptions options;
    options.name = QStringLiteral("camera");
    options.encoding = VideoEncoding {2'500'000, 30};
    options.simulcast = false;
    ASSERT_TRUE(await<std::shared_ptr<LocalTrackPublication>>([&](auto done) {
                    alice.local().publishVideoTrack(camera, options, done);
                }).ok());
    ASSERT_TRUE(bob.log->waitFor("subscribed alice camera"));
    const auto participant = bob.room->remoteParticipant("alice");
    ASSERT_TRUE(participant);
    std::shared_ptr<RemoteVideoTrack> track;
    for (const auto &publication : participant->remoteTrackPublications())
        if (publication->name() == "camera")
            track = std::static_pointer_cast<RemoteVideoTrack>(publication->track());
    ASSERT_TRUE(track);
    auto seen = std::make_shared<FrameRecorder>();
    track->addRenderer(seen);
    auto &capturer = *std::static_pointer_cast<BufferCapturer>(camera->capturer());
    const qv::VideoFrame picture = qv::test::cameraFrame(qv::test::personPicture(kSize), qv::PixelFormat::I420);
    const QRect face = qv::test::personCore(kSize);

    const QImage sent = picture.toImage();
    // Plain first, once the encoder has settled on a sharp picture.
    const auto plain = receive(capturer, picture, *seen, [&](const QImage &image) {
        return qv::test::sharpness(image, kWindow) > qv::test::sharpness(sent, kWindow) * 0.8 &&
               qv::test::meanDifference(image, sent, face) < 2.0;
    });
    ASSERT_TRUE(plain) << "no sharp plain frame arrived";

    std::optional<QImage> previous = plain;
    for (const Blur::Quality quality : {Blur::Quality::standard, Blur::Quality::high}) {
        const auto segmenter = qv::vision::PersonSegmenter::create(Blur::modelFor(quality), kModels);
        ASSERT_TRUE(segmenter) << segmenter.error().message.toStdString();
        camera->setProcessor(std::make_shared<Blur>(*segmenter, quality));
        const std::string what = quality == Blur::Quality::high ? "strong" : "light";
        // Blurred more than the step before, on both background regions.
        const auto blurred = receive(capturer, picture, *seen, [&](const QImage &image) {
            return qv::test::sharpness(image, kWindow) < qv::test::sharpness(*previous, kWindow) * 0.8 &&
                   qv::test::sharpness(image, kShelf) < qv::test::sharpness(*previous, kShelf) * 0.8;
        });
        ASSERT_TRUE(blurred) << what << ": no frame arrived with its background blurred more";
        // A second later, when the encoder has caught up with the change: the face is as the camera
        // captured it, give or take the codec, and the room still as blurred.
        const int arrived = seen->count();
        const auto settled =
            receive(capturer, picture, *seen, [&](const QImage &) { return seen->count() >= arrived + 30; });
        ASSERT_TRUE(settled);
        EXPECT_LT(qv::test::meanDifference(*settled, sent, face), 2.0) << what;
        EXPECT_LT(qv::test::sharpness(sent, face) - qv::test::sharpness(*settled, face), 0.5) << what;
        EXPECT_LT(qv::test::sharpness(*settled, kWindow), qv::test::sharpness(*previous, kWindow) * 0.8) << what;
        settled->save(
            QDir(QCoreApplication::applicationDirPath())
                .filePath(QStringLiteral("background-blur-received-%1.png").arg(QString::fromStdString(what))));
        previous = settled;
    }
}

} // namespace
} // namespace livekit::test
