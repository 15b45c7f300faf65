// The meeting engine's blur options end to end: a camera that films the drawn person, the engine
// asked for a blur, and what a second participant receives through the local room server.
#include "app/Meeting/MeetingNativeLiveKitEngine.h"
#include "livekit/CaptureDevices.h"
#include "livekit/RemoteVideoTrack.h"
#include "livekit/Room.h"
#include "platform/base/Scheduler.h"
#include "platform/base/SerialQueue.h"
#include "sdk/VirtualBackgroundProcessors.h"
#include "tests/fixtures/PersonPicture.h"
#include "tests/fixtures/PulseServer.h"
#include "tests/fixtures/RoomServerProcess.h"
#include "tests/fixtures/Wait.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <mutex>

namespace {

using Option = MeetingNativeVirtualBackground;
using qv::test::waitUntil;

// An upper limit for joining, for starting the camera and for the track to arrive, not a fixed
// delay.
constexpr auto kWait = std::chrono::seconds(30);
// A frame that fits may take long on a loaded machine, whose encoder sends at a lower quality first.
constexpr auto kFrameWait = std::chrono::seconds(60);
// How far the received face may stray from the filmed one: the encoder's loss, not a blur.
constexpr double kFaceTolerance = 4.0;
// The strong blur leaves about a quarter of the room's detail, the light one about 0.43; a
// starved encoder's blocks add back up to a tenth.
constexpr double kStrongDetail = 0.36;
// The light blur is measured against the strong frame actually received. By the figures above the
// two should differ by about 0.43 / 0.25, or 1.7 times, so 1.15 leaves room for the encoder's
// losses and still tells them apart.
constexpr double kLightOverStrong = 1.15;
const QString kRoom = QStringLiteral("blur-room");

// A camera that films the drawn person in front of the room, 30 times a second.
class PersonCamera final : public livekit::VideoSource {
public:
    // The picture is drawn and converted once. Later frames are copies that differ only in their
    // timestamp, so what changes at the receiver comes from processing or encoding.
    explicit PersonCamera(livekit::VideoDimensions size)
        : frame_(qv::test::cameraFrame(qv::test::personPicture(QSize(size.width, size.height)), qv::PixelFormat::I420))
    {}
    // Stopping here keeps a tick from running while the members are being destroyed.
    ~PersonCamera() override { stop(); }

    qv::Result<void> start(FrameSink sink) override
    {
        // The lock keeps a tick from seeing the sink before the timer is stored. The timer fires
        // once, and tick() sets the next one.
        const std::lock_guard guard(lock_);
        sink_ = std::move(sink);
        timer_ = qv::QtScheduler::shared().after(std::chrono::milliseconds(33), queue_, [this] { tick(); });
        return {};
    }
    void stop() override
    {
        {
            // Clearing the sink under the lock makes a tick that is already queued return without
            // sending or setting a new timer; cancelling alone could come too late for it.
            const std::lock_guard guard(lock_);
            sink_ = nullptr;
            if (timer_)
                timer_->cancel();
            timer_.reset();
        }
        // Waits until a tick already on the queue has finished, so no frame reaches the old sink
        // after stop() returns. It has to happen outside the lock: tick() needs that lock, and
        // waiting while holding it would leave both sides stuck.
        queue_.sync([] {});
    }

private:
    void tick()
    {
        const std::lock_guard guard(lock_);
        if (!sink_)
            return;
        qv::VideoFrame frame = frame_;
        // Timestamps move by exactly 33,333 microseconds a frame, about 30 frames a second, even
        // when the timer fires late.
        frame.setTimestampUs(stamp_ += 33'333);
        sink_(frame);
        // The next tick is set only after the sink has returned, so a slow sink lowers the rate
        // instead of piling up ticks.
        timer_ = qv::QtScheduler::shared().after(std::chrono::milliseconds(33), queue_, [this] { tick(); });
    }

    const qv::VideoFrame frame_;
    // Held while the sink runs. Being recursive, it can be taken again if the sink calls back into
    // the camera on the same thread.
    std::recursive_mutex lock_;
    FrameSink sink_;
    qv::TimerHandle timer_;
    std::int64_t stamp_ = 0;
    qv::SerialQueue queue_ {QStringLiteral("test.person.camera")};
};

// Offers a single camera that films at whatever size the caller asks for, so the picture size is
// decided by the capture options. The list of screens is empty, and opening one gives an error.
class PersonCameraDevices final : public livekit::CaptureDevices {
public:
    std::vector<livekit::CameraDevice> cameras() override
    {
        return {{QStringLiteral("person"), QStringLiteral("Person")}};
    }
    qv::Result<std::unique_ptr<livekit::VideoSource>> openCamera(const livekit::CameraDevice &,
                                                                 const livekit::CameraCaptureOptions &options) override
    {
        return std::unique_ptr<livekit::VideoSource>(std::make_unique<PersonCamera>(options.dimensions));
    }
    qv::Result<std::vector<livekit::ScreenCaptureSource>> screenSources(livekit::ScreenCaptureSource::Kind,
                                                                        bool) override
    {
        return std::vector<livekit::ScreenCaptureSource> {};
    }
    qv::Result<std::unique_ptr<livekit::VideoSource>> openScreen(const livekit::ScreenCaptureSource &,
                                                                 const livekit::ScreenShareCaptureOptions &) override
    {
        return qv::Error {QStringLiteral("test"), 1, QStringLiteral("no screens")};
    }
};

// The newest frame a remote track delivered.
class LatestFrame final : public livekit::VideoRenderer {
public:
    // Frames arrive while the test thread polls latest(), so the frame and its count are changed
    // together under the lock.
    void renderFrame(const qv::VideoFrame &frame) override
    {
        const std::lock_guard guard(lock_);
        last_ = frame;
        ++count_;
    }
    // Both values are copied under one lock, so the count belongs to the frame returned with it.
    std::pair<int, qv::VideoFrame> latest() const
    {
        const std::lock_guard guard(lock_);
        return {count_, last_};
    }

private:
    mutable std::mutex lock_;
    int count_ = 0;
    qv::VideoFrame last_;
};

class MeetingBackgroundBlurTest : public ::testing::Test {
protected:
    // The two servers start as members, before this runs. One that failed stops the test here and
    // shows its own output. The camera devices are set for the whole process and have to be in
    // place before an engine turns its camera on.
    void SetUp() override
    {
        ASSERT_TRUE(sound_.running()) << sound_.log().toStdString();
        ASSERT_TRUE(server_.running()) << server_.output().toStdString();
        livekit::setCaptureDevices(std::make_shared<PersonCameraDevices>());
    }
    void TearDown() override
    {
        // The blur maker and the devices outlive the fixture unless reset. A maker left installed
        // would break the test that expects no blur to be offered.
        VirtualBackgroundProcessors::installBlurMaker(nullptr);
        livekit::setCaptureDevices(nullptr);
    }

    // Joins the engine, chooses `option`, turns the camera on and watches it from `viewer`.
    std::shared_ptr<LatestFrame> filmAndWatch(MeetingNativeLiveKitEngine &engine, Option option, livekit::Room &viewer)
    {
        const auto joined = qv::test::awaitCompletion<qv::Result<void>>(
            [&](auto done) { engine.connect(server_.url(), server_.joinToken(kRoom, QStringLiteral("1001")), done); },
            kWait);
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
        // return one. If a step fails, the missing track ends the test in the caller.
        EXPECT_TRUE(joined && joined->ok());
        // Chosen before the camera is on, so the first published frames already have to follow it.
        engine.setVirtualBackground(option);
        const auto on =
            qv::test::awaitCompletion<qv::Result<void>>([&](auto done) { engine.setCamera(true, done); }, kWait);
        EXPECT_TRUE(on && on->ok());
        // The viewer joins after the camera is on, under another identity, and so has to find a
        // track that is already published.
        const auto viewed = qv::test::awaitCompletion<qv::Result<void>>(
            [&](auto done) {
                viewer.connect(server_.url(), server_.joinToken(kRoom, QStringLiteral("viewer")), std::nullopt, done);
            },
            kWait);
        EXPECT_TRUE(viewed && viewed->ok());
        std::shared_ptr<livekit::RemoteVideoTrack> track;
        waitUntil(
            [&] {
                // The participant, its publication and the publication's track can turn up one
                // after another, so each poll looks again from the start. The camera source is
                // checked before the cast, which does not check the type itself.
                const auto participant = viewer.remoteParticipant(QStringLiteral("1001"));
                for (const auto &publication : participant
                                                   ? participant->remoteTrackPublications()
                                                   : std::vector<std::shared_ptr<livekit::RemoteTrackPublication>> {})
                    if (publication->source() == livekit::TrackSource::Camera && publication->track())
                        track = std::static_pointer_cast<livekit::RemoteVideoTrack>(publication->track());
                return bool(track);
            },
            kWait);
        if (!track)
            return nullptr;
        auto seen = std::make_shared<LatestFrame>();
        track->addRenderer(seen);
        return seen;
    }

    // Waits for a received 640x480 frame a second newer than the last change that `fits`. What the
    // last frame looked like stays in `lastSeen_` for the failure message.
    std::optional<QImage> receive(const LatestFrame &seen, const std::function<bool(const QImage &)> &fits,
                                  const std::function<QString(const QImage &)> &describe)
    {
        // Counted from the moment of this call, just after an option was changed.
        const int from = seen.latest().first;
        std::optional<QImage> received;
        lastSeen_.clear();
        waitUntil(
            [&] {
                const auto [count, frame] = seen.latest();
                lastSeen_ = QStringLiteral("%1 frames since the change, the last %2x%3")
                                .arg(count - from)
                                .arg(frame.width())
                                .arg(frame.height())
                                .toStdString();
                // Thirty frames are about a second of film, enough for frames made before the
                // change to drain out. Smaller sizes are passed over because the encoder may begin
                // with them and the measured areas are given in 640x480 coordinates.
                if (count < from + 30 || frame.width() != 640 || frame.height() != 480)
                    return false;
                const QImage image = frame.toImage();
                lastSeen_ += ", " + describe(image).toStdString();
                if (!fits(image))
                    return false;
                received = image;
                return true;
            },
            kFrameWait);
        return received;
    }

    std::string lastSeen_;
    qv::test::PulseServer sound_;
    qv::test::RoomServerProcess server_;
};

TEST_F(MeetingBackgroundBlurTest, TheEngineAskedForABlurPublishesTheRoomBlurredAndThePersonAsFilmed)
{
    // The models come from a directory fixed at build time. Without them no blur can be made, so
    // the test stops here.
    ASSERT_TRUE(VirtualBackgroundProcessors::installBackgroundBlur(QStringLiteral(QUORVANE_SEGMENTATION_MODEL_DIR)));
    MeetingNativeLiveKitEngine engine;
    const auto viewer = livekit::Room::create();
    const auto seen = filmAndWatch(engine, Option::blurStrong, *viewer);
    ASSERT_TRUE(seen);
    const QSize size(640, 480);
    const QImage filmed = qv::test::personPicture(size);
    // Two areas of the same picture are judged separately: a piece of the room, where detail
    // should drop, and the core of the person, which should stay as filmed.
    const QRect window(425, 35, 180, 160), face = qv::test::personCore(size);
    // The limits are fractions of the drawing's own sharpness, so they hold whatever the picture
    // looks like.
    const double sharp = qv::test::sharpness(filmed, window);
    const auto measures = [&](const QImage &image) {
        return QStringLiteral("room sharpness %1 of the filmed %2, face off by %3")
            .arg(qv::test::sharpness(image, window))
            .arg(sharp)
            .arg(qv::test::meanDifference(image, filmed, face));
    };
    // Strong first (chosen before the camera started), then light, then off.
    const auto strong = receive(
        *seen,
        [&](const QImage &image) {
            // Both halves are needed: a camera without blur fails the first, and a blur over the
            // whole picture fails the second.
            return qv::test::sharpness(image, window) < sharp * kStrongDetail &&
                   qv::test::meanDifference(image, filmed, face) < kFaceTolerance;
        },
        measures);
    ASSERT_TRUE(strong) << "no frame with the room strongly blurred and the face as filmed: " << lastSeen_;
    // Kept for looking at; the test does not depend on the save succeeding.
    strong->save(QDir(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR)).filePath(QStringLiteral("MeetingBlurStrong.png")));

    // Changed while the camera is running, and still watched through the same track and renderer.
    engine.setVirtualBackground(Option::blurLight);
    const auto light = receive(
        *seen,
        [&](const QImage &image) {
            const double s = qv::test::sharpness(image, window);
            // With a filmed sharpness of 100 and a strong result of 25, the light one has to lie
            // between 28.75 and 80. An unchanged strong blur falls below that range, and an
            // unblurred room above it.
            return s > qv::test::sharpness(*strong, window) * kLightOverStrong && s < sharp * 0.8 &&
                   qv::test::meanDifference(image, filmed, face) < kFaceTolerance;
        },
        measures);
    ASSERT_TRUE(light) << "no frame with the room lightly blurred, less than the strong blur: " << lastSeen_;

    engine.setVirtualBackground(Option::off);
    // The limit of 0.8 is the one the light blur had to stay under, so no frame can pass as both.
    const auto plain = receive(
        *seen, [&](const QImage &image) { return qv::test::sharpness(image, window) > sharp * 0.8; }, measures);
    ASSERT_TRUE(plain) << "the room is sharp again without a blur: " << lastSeen_;
    viewer->disconnect();
}

TEST_F(MeetingBackgroundBlurTest, WithoutTheModelsTheBlurIsNotOfferedAndTheCameraPublishesPlainFrames)
{
    QTemporaryDir empty;
    // An empty directory makes the installation fail, which leaves "off" as the only option on
    // offer.
    EXPECT_FALSE(VirtualBackgroundProcessors::installBackgroundBlur(empty.path()));
    EXPECT_EQ(VirtualBackgroundProcessors::servedOptions(), std::vector<Option> {Option::off});
    MeetingNativeLiveKitEngine engine;
    const auto viewer = livekit::Room::create();
    // The strong blur is requested all the same. The engine has to film without it and not refuse
    // to start the camera.
    const auto seen = filmAndWatch(engine, Option::blurStrong, *viewer);
    ASSERT_TRUE(seen);
    // Checks the sending side: no processor was attached. The received frames below confirm the
    // same from the viewer's end.
    EXPECT_FALSE(engine.localCameraTrack()->processor());
    const QImage filmed = qv::test::personPicture(QSize(640, 480));
    const QRect window(425, 35, 180, 160);
    const double sharp = qv::test::sharpness(filmed, window);
    EXPECT_TRUE(receive(
        *seen, [&](const QImage &image) { return qv::test::sharpness(image, window) > sharp * 0.8; },
        [&](const QImage &image) {
            return QStringLiteral("room sharpness %1 of %2").arg(qv::test::sharpness(image, window)).arg(sharp);
        }))
        << "the room arrives sharp: " << lastSeen_;
    viewer->disconnect();
}

} // namespace
