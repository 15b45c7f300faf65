/*
 * Exercises local video tracks without a room: choosing and switching cameras, running a processor
 * and muting. The fixture installs synthetic cameras driven by virtual time, so camera frames come
 * when a test advances the clock, while buffer tracks get frames pushed in by hand. A
 * FrameRecorder attached as renderer shows what leaves the track after any processor has run.
 */
#include "livekit/LocalVideoTrack.h"
#include "livekit/synthetic/SyntheticCaptureDevices.h"
#include "tests/fixtures/VirtualTime.h"
#include "tests/fixtures/Wait.h"
#include "tests/livekit/EventLog.h"

#include <gtest/gtest.h>

namespace livekit::test {
namespace {

using namespace std::chrono_literals;

// Local tracks on their own, before any room: capture, processors and muting.
class LocalTrackTest : public ::testing::Test {
protected:
    // The capture devices are set globally, not per track, so they must be in place before a test
    // starts a camera; TearDown clears them for whatever runs next.
    void SetUp() override
    {
        devices_ = std::make_shared<SyntheticCaptureDevices>(time_);
        setCaptureDevices(devices_);
    }
    void TearDown() override { setCaptureDevices(nullptr); }

    // Declared before devices_, which is built on this clock, so that the clock is destroyed after
    // the fixture's own reference to the devices.
    qv::test::VirtualTime time_;
    std::shared_ptr<SyntheticCaptureDevices> devices_;
};

TEST_F(LocalTrackTest, CameraCapturesFromTheChosenDeviceAtItsSize)
{
    const auto track =
        LocalVideoTrack::createCameraTrack("camera", {std::nullopt, CameraPosition::Back, {320, 240}, 10});
    // The cast is unchecked and relies on the track having been made by createCameraTrack().
    const auto camera = std::static_pointer_cast<CameraCapturer>(track->capturer());
    auto preview = std::make_shared<FrameRecorder>();
    track->addRenderer(preview);
    // Creating the track does not pick a device; starting it does.
    EXPECT_FALSE(camera->device());

    ASSERT_TRUE(track->start().ok());
    EXPECT_EQ(camera->device()->deviceId, "synthetic-back");
    // At 10 frames a second one frame is due every 100 ms, so 1000 ms gives exactly 10.
    time_.advance(1000ms);
    EXPECT_EQ(preview->count(), 10) << "ten frames a second of virtual time";
    EXPECT_EQ(preview->last().width(), 320);
    EXPECT_EQ(track->dimensions(), (VideoDimensions {320, 240}));

    // Changes device and size while the track runs, with no stop or restart by the caller. One
    // frame interval, 100 ms, is then enough to see the new width.
    ASSERT_TRUE(camera->setOptions({std::nullopt, CameraPosition::Front, {160, 120}, 10}).ok());
    EXPECT_EQ(camera->device()->deviceId, "synthetic-front");
    time_.advance(100ms);
    EXPECT_EQ(preview->last().width(), 160);

    track->stop();
    const int stopped = preview->count();
    time_.advance(500ms);
    EXPECT_EQ(preview->count(), stopped);
    EXPECT_EQ(time_.pendingTasks(), 0u) << "a stopped camera leaves no timer behind";
}

TEST_F(LocalTrackTest, SwitchingNeedsACameraFacingTheOtherWay)
{
    const auto track = LocalVideoTrack::createCameraTrack();
    const auto camera = std::static_pointer_cast<CameraCapturer>(track->capturer());
    ASSERT_TRUE(track->start().ok());
    EXPECT_EQ(camera->device()->position, CameraPosition::Front);
    ASSERT_TRUE(camera->switchCameraPosition().ok());
    EXPECT_EQ(camera->device()->position, CameraPosition::Back);

    // The camera in use faces back and is gone from the new list. The next switch looks for a
    // front camera and finds "only"; the one after needs a back camera and finds none.
    devices_->setCameras({{"only", "Only camera", CameraPosition::Front}});
    EXPECT_EQ(CameraCapturer::captureDevices().size(), 1u);
    ASSERT_TRUE(camera->switchCameraPosition().ok());
    EXPECT_EQ(camera->device()->deviceId, "only");
    const auto stuck = camera->switchCameraPosition();
    ASSERT_FALSE(stuck.ok());
    EXPECT_EQ(errorCode(stuck.error()), ErrorCode::NotFound);
    EXPECT_EQ(camera->device()->deviceId, "only") << "a failed switch keeps the camera running";

    devices_->setCameras({});
    const auto none = LocalVideoTrack::createCameraTrack();
    EXPECT_EQ(errorCode(none->start().error()), ErrorCode::DeviceUnavailable);
    EXPECT_FALSE(none->isStarted());
}

// Passes the first, third and later odd frames with their first sample set to 1, and drops the
// even ones by returning an empty frame. It writes to a copy because the input is const.
class Tint final : public VideoProcessor {
public:
    qv::VideoFrame process(const qv::VideoFrame &frame) override
    {
        if (++seen_ % 2 == 0)
            return {}; // every second frame is dropped
        qv::VideoFrame tinted = frame;
        tinted.mutablePlane(0)[0] = 1;
        return tinted;
    }

private:
    int seen_ = 0;
};

TEST_F(LocalTrackTest, ProcessorChangesOrDropsFramesBeforeAnyoneSeesThem)
{
    const auto track = LocalVideoTrack::createBufferTrack("feed", TrackSource::Camera, {8, 8}, 30);
    const auto buffer = std::static_pointer_cast<BufferCapturer>(track->capturer());
    auto seen = std::make_shared<FrameRecorder>();
    track->addRenderer(seen);

    buffer->capture(qv::VideoFrame::create(qv::PixelFormat::I420, 8, 8));
    EXPECT_EQ(seen->count(), 0) << "frames before start are dropped";
    ASSERT_TRUE(track->start().ok());
    track->setProcessor(std::make_shared<Tint>());
    // Of the four frames, the first and third get through, which makes the count 2.
    for (int i = 0; i < 4; ++i)
        buffer->capture(qv::VideoFrame::create(qv::PixelFormat::I420, 8, 8));
    EXPECT_EQ(seen->count(), 2);
    EXPECT_EQ(seen->last().plane(0)[0], 1);

    track->setProcessor(nullptr);
    buffer->capture(qv::VideoFrame::create(qv::PixelFormat::I420, 8, 8));
    // Without the processor the sample of a new frame arrives untouched as 16, not as the 1
    // written by Tint.
    EXPECT_EQ(seen->last().plane(0)[0], 16);
    track->stop();
    buffer->capture(qv::VideoFrame::create(qv::PixelFormat::I420, 8, 8));
    // Two tinted frames plus the one after the processor was removed make 3; the frame pushed
    // after stop() is not counted.
    EXPECT_EQ(seen->count(), 3);
}

TEST_F(LocalTrackTest, MutingACameraOutsideARoomStopsItsCapture)
{
    const auto track = LocalVideoTrack::createCameraTrack();
    ASSERT_TRUE(track->start().ok());
    std::optional<qv::Result<void>> muted;
    // The result comes through a callback that writes to a local variable, so the test waits for
    // it before reading the track's state.
    track->mute([&](qv::Result<void> result) { muted = result; });
    ASSERT_TRUE(qv::test::waitUntil([&] { return muted.has_value(); }));
    EXPECT_TRUE(muted->ok());
    EXPECT_TRUE(track->isMuted());
    EXPECT_FALSE(track->isStarted());

    std::optional<qv::Result<void>> unmuted;
    track->unmute([&](qv::Result<void> result) { unmuted = result; });
    ASSERT_TRUE(qv::test::waitUntil([&] { return unmuted.has_value(); }));
    EXPECT_FALSE(track->isMuted());
    // Unmuting restarts the capture that muting stopped, with no call to start().
    EXPECT_TRUE(track->isStarted());
}

} // namespace
} // namespace livekit::test
