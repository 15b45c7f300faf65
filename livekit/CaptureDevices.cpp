#include "livekit/CaptureDevices.h"

#include "livekit/camera/QtCameraDevices.h"
#include "livekit/synthetic/SyntheticCaptureDevices.h"
#include "platform/base/Scheduler.h"

#include <mutex>

namespace livekit {
namespace {

// The machine's cameras; synthetic ones, and the synthetic display and window, where it has none.
std::shared_ptr<CaptureDevices> machineDevices()
{
    return std::make_shared<QtCameraDevices>(std::make_shared<SyntheticCaptureDevices>(qv::QtScheduler::shared()));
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
