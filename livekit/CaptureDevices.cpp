#include "livekit/CaptureDevices.h"

#include "livekit/camera/QtCameraDevices.h"
#include "livekit/screen/DesktopScreenDevices.h"
#include "livekit/synthetic/SyntheticCaptureDevices.h"
#include "platform/base/Scheduler.h"

#include <mutex>

namespace livekit {
namespace {

// The machine's cameras and screens, or synthetic ones when the environment asks for them (a demo
// on a machine without a camera).
std::shared_ptr<CaptureDevices> machineDevices()
{
    if (qgetenv("QUORVANE_SYNTHETIC_CAMERAS") == "1")
        return std::make_shared<SyntheticCaptureDevices>(qv::QtScheduler::shared());
    return std::make_shared<QtCameraDevices>(
        std::make_shared<DesktopScreenDevices>(qv::capture::ScreenCapturer::create(), qv::QtScheduler::shared()));
}

std::mutex &installedLock()
{
    static std::mutex lock;
    return lock;
}

std::shared_ptr<CaptureDevices> &installed()
{
    static std::shared_ptr<CaptureDevices> devices = machineDevices();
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
    installed() = devices ? std::move(devices) : machineDevices();
}

} // namespace livekit
