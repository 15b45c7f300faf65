#include "livekit/CaptureDevices.h"

#include "livekit/ErrorCode.h"

#include <mutex>

namespace livekit {
namespace {

class NoCaptureDevices final : public CaptureDevices {
public:
    std::vector<CameraDevice> cameras() override { return {}; }
    qv::Result<std::unique_ptr<VideoSource>> openCamera(const CameraDevice &,
                                                        const CameraCaptureOptions &) override
    {
        return makeError(ErrorCode::DeviceUnavailable, QStringLiteral("no camera is available"));
    }
    qv::Result<std::vector<ScreenCaptureSource>> screenSources(ScreenCaptureSource::Kind, bool) override
    {
        return std::vector<ScreenCaptureSource>();
    }
    qv::Result<std::unique_ptr<VideoSource>> openScreen(const ScreenCaptureSource &,
                                                        const ScreenShareCaptureOptions &) override
    {
        return makeError(ErrorCode::DeviceUnavailable, QStringLiteral("screen capture is not available"));
    }
};

std::mutex &installedLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<CaptureDevices> &installed()
{
    static std::shared_ptr<CaptureDevices> devices = std::make_shared<NoCaptureDevices>();
    return devices;
}

} // namespace

std::shared_ptr<CaptureDevices> captureDevices()
{
    std::lock_guard guard(installedLock());
    return installed();
}

void setCaptureDevices(std::shared_ptr<CaptureDevices> devices)
{
    std::lock_guard guard(installedLock());
    installed() = devices ? std::move(devices) : std::make_shared<NoCaptureDevices>();
}

} // namespace livekit
