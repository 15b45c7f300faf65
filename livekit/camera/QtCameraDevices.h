#pragma once

#include "livekit/CaptureDevices.h"

#include <memory>

namespace livekit {

// The machine's cameras through Qt Multimedia, device ids being Qt's: none where Qt lists none.
// Displays and windows come from `screens`.
class QtCameraDevices final : public CaptureDevices {
public:
    explicit QtCameraDevices(std::shared_ptr<CaptureDevices> screens);

    std::vector<CameraDevice> cameras() override;
    qv::Result<std::unique_ptr<VideoSource>> openCamera(const CameraDevice &device,
                                                        const CameraCaptureOptions &options) override;
    qv::Result<std::vector<ScreenCaptureSource>> screenSources(ScreenCaptureSource::Kind kind,
                                                               bool includeCurrentApplication) override;
    qv::Result<std::unique_ptr<VideoSource>> openScreen(const ScreenCaptureSource &source,
                                                        const ScreenShareCaptureOptions &options) override;

private:
    const std::shared_ptr<CaptureDevices> screens_;
};

} // namespace livekit
