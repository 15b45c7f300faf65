// The share HUD's texts and notice timing on virtual time, and the pre-join camera preview over
// the room client library's synthetic cameras with a permission gate the test answers.
#include "app/RoomViews/Share/MeetingShareHudView.h"

#include "app/RoomViews/MeetingCameraPreview.h"
#include "livekit/CaptureDevices.h"
#include "livekit/VideoView.h"
#include "livekit/synthetic/SyntheticCaptureDevices.h"
#include "tests/fixtures/ScriptedPermissionGate.h"
#include "tests/fixtures/VirtualTime.h"
#include "tests/fixtures/Wait.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace qv::test {
namespace {

using namespace std::chrono_literals;

// Lets the main loop run what virtual time released to it.
void drain()
{
    // The condition never holds, so the wait runs out its full 20 ms. Call this after each
    // time.advance and before reading the label, since what the advance released still has to run
    // on the main loop.
    waitUntil([] { return false; }, 20ms);
}

TEST(MeetingShareHudViewTest, UpdateWritesTheClockAndTheOnlineCount)
{
    VirtualTime time;
    MeetingShareHudView hud(time);
    EXPECT_EQ(hud.clockLabel().text(), QStringLiteral("00:00 ·"));
    EXPECT_EQ(hud.countLabel().text(), QStringLiteral("在线 0"));
    EXPECT_TRUE(hud.noticeLabel().isHidden());
    hud.update(QStringLiteral("12:05"), 3);
    EXPECT_EQ(hud.clockLabel().text(), QStringLiteral("12:05 ·"));
    EXPECT_EQ(hud.countLabel().text(), QStringLiteral("在线 3"));
}

TEST(MeetingShareHudViewTest, ASecondNoticeReplacesTheFirstAndRestartsItsTime)
{
    VirtualTime time;
    MeetingShareHudView hud(time);
    int layoutChanges = 0;
    hud.onLayoutChanged = [&] { ++layoutChanges; };
    hud.showNotice(QStringLiteral("第一条"), 3s);
    // The HUD itself is not shown in this test, so isVisible would be false for the label whatever
    // its state. isHidden reads the label's own flag and works without a shown parent.
    EXPECT_FALSE(hud.noticeLabel().isHidden());
    time.advance(1s);
    drain();
    hud.showNotice(QStringLiteral("第二条"), 3s);
    EXPECT_EQ(hud.noticeLabel().text(), QStringLiteral("第二条"));
    // The first notice would end at 3 s and the second, shown at 1 s, at 4 s. This step brings
    // virtual time to 3.999 s, past the first end and 1 ms short of the second, so a timer left
    // over from the first notice would already have hidden the label.
    time.advance(2999ms);
    drain();
    EXPECT_FALSE(hud.noticeLabel().isHidden()) << "the first notice's end does not hide the second";
    time.advance(1ms);
    drain();
    EXPECT_TRUE(hud.noticeLabel().isHidden()) << "3 s after the second notice";
    EXPECT_EQ(layoutChanges, 3) << "two shows and one hide";
}

class MeetingCameraPreviewTest : public ::testing::Test {
protected:
    // The devices are set for the whole process, so they go in before the test body builds a
    // preview and come out after it. The preview is a local of the body and is gone by the time
    // TearDown runs.
    void SetUp() override { livekit::setCaptureDevices(devices_); }
    void TearDown() override { livekit::setCaptureDevices(nullptr); }

    bool showsFrames(const MeetingCameraPreview &preview) const
    {
        // A frame size that is not empty means a picture has arrived, which a running preview or
        // an attached track alone would not prove. The result is false when the wait runs out.
        return waitUntil([&] { return !preview.videoView().frameSize().isEmpty(); });
    }

    std::shared_ptr<livekit::SyntheticCaptureDevices> devices_ =
        std::make_shared<livekit::SyntheticCaptureDevices>(QtScheduler::shared());
    std::shared_ptr<ScriptedPermissionGate> gate_ = std::make_shared<ScriptedPermissionGate>();
};

TEST_F(MeetingCameraPreviewTest, AGrantedStartShowsTheCameraAndStopReleasesIt)
{
    // With the permission undecided, start has to ask the gate. That makes the request count below
    // meaningful: it is 1 after the first start and must still be 1 after the second.
    gate_->setState(window::Permission::camera, window::PermissionState::notDetermined);
    MeetingCameraPreview preview(gate_);
    preview.resize(320, 180);
    preview.show();
    preview.start();
    ASSERT_TRUE(waitUntil([&] { return preview.isRunning(); }));
    EXPECT_TRUE(showsFrames(preview)) << "synthetic camera frames reach the view";
    EXPECT_TRUE(preview.videoView().isVisible());
    preview.start();
    EXPECT_EQ(gate_->requests(), 1) << "start while running does nothing";

    preview.stop();
    EXPECT_FALSE(preview.isRunning());
    EXPECT_FALSE(preview.videoView().track()) << "the camera is off the view";
    EXPECT_TRUE(preview.videoView().isHidden());
    preview.start();
    ASSERT_TRUE(waitUntil([&] { return preview.isRunning(); })) << "a later start runs again";
    EXPECT_TRUE(showsFrames(preview));
}

TEST_F(MeetingCameraPreviewTest, AStopBeforeTheAccessAnswerKeepsTheCameraOff)
{
    // Holding the answer keeps the request open, so that stop can fall between the question and
    // the answer.
    gate_->holdAnswers(true);
    MeetingCameraPreview preview(gate_);
    preview.resize(320, 180);
    preview.show();
    preview.start();
    ASSERT_TRUE(waitUntil([&] { return gate_->requests() == 1; }));
    preview.stop();
    gate_->answerPending(true);
    drain();
    // That nothing starts cannot be waited for as a condition. The fixed 200 ms give a wrongly
    // started camera time to show itself before the checks.
    waitUntil([] { return false; }, 200ms);
    EXPECT_FALSE(preview.isRunning()) << "the answer of a stopped start turns nothing on";
    EXPECT_FALSE(preview.videoView().track());

    gate_->holdAnswers(false);
    preview.start();
    EXPECT_TRUE(waitUntil([&] { return preview.isRunning(); })) << "a new start is answered";
}

TEST_F(MeetingCameraPreviewTest, RefusedAccessLeavesThePlainBackgroundAndTheNextStartAsksAgain)
{
    gate_->holdAnswers(true);
    MeetingCameraPreview preview(gate_);
    preview.start();
    ASSERT_TRUE(waitUntil([&] { return gate_->requests() == 1; }));
    gate_->answerPending(false);
    waitUntil([] { return false; }, 200ms);
    EXPECT_FALSE(preview.isRunning());
    EXPECT_TRUE(preview.videoView().isHidden());
    preview.start();
    EXPECT_TRUE(waitUntil([&] { return gate_->requests() == 2; })) << "asked again";
}

TEST_F(MeetingCameraPreviewTest, NoCameraLeavesThePreviewIdle)
{
    // Access is still asked for here, so it is the empty camera list that keeps the preview idle,
    // not a missing request.
    devices_->setCameras({});
    MeetingCameraPreview preview(gate_);
    preview.start();
    ASSERT_TRUE(waitUntil([&] { return gate_->requests() == 1; }));
    waitUntil([] { return false; }, 200ms);
    EXPECT_FALSE(preview.isRunning());
}

} // namespace
} // namespace qv::test
