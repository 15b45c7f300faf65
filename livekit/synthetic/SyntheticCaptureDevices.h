#pragma once

#include "livekit/CaptureDevices.h"
#include "platform/base/Scheduler.h"

#include <mutex>

namespace livekit {

// Cameras, displays and windows for machines without them (tests, demos): each opened device
// is a SyntheticVideoSource timed by the given scheduler. The lists can be changed at any time,
// e.g. to close a window while it is shared.
class SyntheticCaptureDevices final : public CaptureDevices {
public:
    struct Window {
        ScreenCaptureSource source;
        bool ownedByCurrentApplication = false;
    };

    // Two cameras (front, back), one 1920x1080 display and one window.
    explicit SyntheticCaptureDevices(qv::Scheduler &scheduler);

    void setCameras(std::vector<CameraDevice> cameras);
    void setDisplays(std::vector<ScreenCaptureSource> displays);
    void setWindows(std::vector<Window> windows);

    std::vector<CameraDevice> cameras() override;
    qv::Result<std::unique_ptr<VideoSource>> openCamera(const CameraDevice &device,
                                                        const CameraCaptureOptions &options) override;
    qv::Result<std::vector<ScreenCaptureSource>> screenSources(ScreenCaptureSource::Kind kind,
                                                               bool includeCurrentApplication) override;
    qv::Result<std::unique_ptr<VideoSource>> openScreen(const ScreenCaptureSource &source,
                                                        const ScreenShareCaptureOptions &options) override;

private:
    qv::Scheduler &scheduler_;
    std::mutex lock_;
    std::vector<CameraDevice> cameras_;
    std::vector<ScreenCaptureSource> displays_;
    std::vector<Window> windows_;
};

} // namespace livekit
