#pragma once

#include "livekit/CaptureDevices.h"
#include "platform/base/Scheduler.h"
#include "platform/capture/ScreenCapturer.h"

#include <memory>

namespace livekit {

// The machine's displays and windows through the platform's screen capture (X11): what they show,
// scaled to fit the track's dimensions, at the track's rate, with or without the pointer, leaving
// out the excluded windows, the windows marked as left out of capture and, unless the track
// includes the current application, this process's own windows. No cameras.
class DesktopScreenDevices final : public CaptureDevices {
public:
    DesktopScreenDevices(std::shared_ptr<qv::capture::ScreenCapturer> screen, qv::Scheduler &scheduler);

    // The picture size for a source of `area` within `dimensions`: the aspect kept, never scaled
    // up, even sides of at least 2.
    static VideoDimensions fittedSize(QSize area, VideoDimensions dimensions);

    std::vector<CameraDevice> cameras() override { return {}; }
    qv::Result<std::unique_ptr<VideoSource>> openCamera(const CameraDevice &device,
                                                        const CameraCaptureOptions &options) override;
    qv::Result<std::vector<ScreenCaptureSource>> screenSources(ScreenCaptureSource::Kind kind,
                                                               bool includeCurrentApplication) override;
    qv::Result<std::unique_ptr<VideoSource>> openScreen(const ScreenCaptureSource &source,
                                                        const ScreenShareCaptureOptions &options) override;

private:
    const std::shared_ptr<qv::capture::ScreenCapturer> screen_;
    qv::Scheduler &scheduler_;
};

} // namespace livekit
