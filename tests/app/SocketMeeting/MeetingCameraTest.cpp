/*
 * Starts the meeting camera against a scripted device layer and checks what comes back when a step
 * of the start fails. The fake is installed as the process-wide capture devices, its error strings
 * choose the failing step, and its counters show how far the start got and whether it cleaned up.
 * A row of the table sets these strings and names the expected code, message and number of opens.
 */
#include "app/SocketMeeting/MeetingCamera.h"

#include <gtest/gtest.h>

namespace {

// One front camera that cannot be opened, or opens and cannot deliver, as the case says.
class FailingCameras final : public livekit::CaptureDevices {
public:
    // Holds a reference to its owner and counts into it, so the FailingCameras object must outlive
    // the source. The test's own shared pointer sees to that.
    struct Source final : livekit::VideoSource {
        explicit Source(FailingCameras &owner)
            : owner(owner)
        {}
        // The sink is dropped, so even a successful start never produces a frame.
        qv::Result<void> start(FrameSink) override
        {
            if (!owner.startError.isEmpty())
                return qv::Error {QStringLiteral("Camera"), 2, owner.startError};
            return {};
        }
        void stop() override { ++owner.stops; }
        FailingCameras &owner;
    };

    std::vector<livekit::CameraDevice> cameras() override { return devices; }
    qv::Result<std::unique_ptr<livekit::VideoSource>> openCamera(const livekit::CameraDevice &,
                                                                 const livekit::CameraCaptureOptions &) override
    {
        // Counted before the error check, so a refused open still shows as one attempt.
        ++opens;
        if (!openError.isEmpty())
            return qv::Error {QStringLiteral("Camera"), 1, openError};
        return std::unique_ptr<livekit::VideoSource>(new Source(*this));
    }
    qv::Result<std::vector<livekit::ScreenCaptureSource>> screenSources(livekit::ScreenCaptureSource::Kind,
                                                                        bool) override
    {
        return std::vector<livekit::ScreenCaptureSource> {};
    }
    qv::Result<std::unique_ptr<livekit::VideoSource>> openScreen(const livekit::ScreenCaptureSource &,
                                                                 const livekit::ScreenShareCaptureOptions &) override
    {
        return qv::Error {QStringLiteral("Camera"), 3, QStringLiteral("no screens")};
    }

    std::vector<livekit::CameraDevice> devices {
        {QStringLiteral("cam0"), QStringLiteral("Front"), livekit::CameraPosition::Front}};
    // An empty string means that step succeeds.
    QString openError, startError;
    int opens = 0, stops = 0;
};

} // namespace

TEST(MeetingCameraTest, EachStartFailureHasItsOwnCodeAndLeavesNothingRunning)
{
    // A null encoder stands for one that could not be initialised.
    const MeetingCamera::EncoderFactory noEncoder = [](int, int, int, int) {
        return std::unique_ptr<MeetingVideoEncoder>();
    };
    // The device layer's own codes 1 and 2 come out as 4 and 5 in the Meeting domain, with the
    // device's text kept after a common prefix. The encoder row expects no opens although a camera
    // is listed: the encoder is tried before the device is touched.
    const struct {
        const char *name;
        bool noCamera;
        QString openError, startError;
        bool encoderFails;
        std::int64_t code;
        QString message;
        int opens;
    } cases[] = {
        {"no camera", true, {}, {}, false, 1, QStringLiteral("没有找到摄像头"), 0},
        {"camera cannot be opened",
         false,
         QStringLiteral("busy"),
         {},
         false,
         4,
         QStringLiteral("打开摄像头失败:busy"),
         1},
        {"camera delivers nothing",
         false,
         {},
         QStringLiteral("no output"),
         false,
         5,
         QStringLiteral("打开摄像头失败:no output"),
         1},
        {"encoder fails to start", false, {}, {}, true, 6, QStringLiteral("打开摄像头失败:视频编码器初始化失败"), 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new fake for each row starts the counters from zero.
        const auto devices = std::make_shared<FailingCameras>();
        if (c.noCamera)
            devices->devices.clear();
        devices->openError = c.openError;
        devices->startError = c.startError;
        livekit::setCaptureDevices(devices);
        int frames = 0;
        auto camera = c.encoderFails ? MeetingCamera::start([&](auto &&...) { ++frames; }, noEncoder)
                                     : MeetingCamera::start([&](auto &&...) { ++frames; });
        // Removed before the assertions, because a failing ASSERT leaves the test at once and
        // would otherwise keep the fake installed for later tests.
        livekit::setCaptureDevices(nullptr);
        ASSERT_FALSE(camera.ok());
        EXPECT_EQ(camera.error().domain, QStringLiteral("Meeting"));
        EXPECT_EQ(camera.error().code, c.code);
        EXPECT_EQ(camera.error().message, c.message);
        EXPECT_EQ(devices->opens, c.opens);
        // A camera that was opened is stopped again.
        EXPECT_EQ(devices->stops, c.startError.isEmpty() ? 0 : 1);
        EXPECT_EQ(frames, 0);
    }
}
