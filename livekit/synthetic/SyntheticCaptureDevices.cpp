/*
 * Keeps lists of made-up cameras, displays and windows and opens a SyntheticVideoSource for an
 * entry that is still listed. One mutex guards the three lists, so the setters may run on another
 * thread than the listing and opening calls. An opened source gets only the scheduler, size, rate
 * and hue, so changing a list later affects new listings and openings but does not stop a source
 * already running.
 */
#include "livekit/synthetic/SyntheticCaptureDevices.h"

#include "livekit/ErrorCode.h"
#include "livekit/synthetic/SyntheticVideoSource.h"

#include <algorithm>

namespace livekit {

SyntheticCaptureDevices::SyntheticCaptureDevices(qv::Scheduler &scheduler)
    : scheduler_(scheduler)
    , cameras_ {{QStringLiteral("synthetic-front"), QStringLiteral("Synthetic front camera"), CameraPosition::Front},
                {QStringLiteral("synthetic-back"), QStringLiteral("Synthetic back camera"), CameraPosition::Back}}
    , displays_ {{ScreenCaptureSource::Kind::Display, 1, QStringLiteral("Synthetic display"), QRect(0, 0, 1920, 1080)}}
    , windows_ {
          {{ScreenCaptureSource::Kind::Window, 101, QStringLiteral("Synthetic window"), QRect(100, 100, 1280, 720)}}}
{}

void SyntheticCaptureDevices::setCameras(std::vector<CameraDevice> cameras)
{
    std::lock_guard guard(lock_);
    cameras_ = std::move(cameras);
}

void SyntheticCaptureDevices::setDisplays(std::vector<ScreenCaptureSource> displays)
{
    std::lock_guard guard(lock_);
    displays_ = std::move(displays);
}

void SyntheticCaptureDevices::setWindows(std::vector<Window> windows)
{
    std::lock_guard guard(lock_);
    windows_ = std::move(windows);
}

std::vector<CameraDevice> SyntheticCaptureDevices::cameras()
{
    std::lock_guard guard(lock_);
    return cameras_;
}

qv::Result<std::unique_ptr<VideoSource>> SyntheticCaptureDevices::openCamera(const CameraDevice &device,
                                                                             const CameraCaptureOptions &options)
{
    std::lock_guard guard(lock_);
    // Only the id is compared, so a device whose name or position has since changed still opens.
    const auto it = std::ranges::find(cameras_, device.deviceId, &CameraDevice::deviceId);
    if (it == cameras_.end())
        return makeError(ErrorCode::DeviceUnavailable, QStringLiteral("the camera %1 is gone").arg(device.deviceId));
    // The place in the current list picks the hue, so the default front camera gets 0 and the back
    // one 1; reordering the list changes the hue of cameras opened afterwards.
    const int hue = int(it - cameras_.begin());
    return std::unique_ptr<VideoSource>(
        std::make_unique<SyntheticVideoSource>(scheduler_, options.dimensions, options.fps, hue));
}

qv::Result<std::vector<ScreenCaptureSource>> SyntheticCaptureDevices::screenSources(ScreenCaptureSource::Kind kind,
                                                                                    bool includeCurrentApplication)
{
    std::lock_guard guard(lock_);
    // The displays come back whole, as includeCurrentApplication filters windows only.
    if (kind == ScreenCaptureSource::Kind::Display)
        return displays_;
    std::vector<ScreenCaptureSource> listed;
    for (const auto &window : windows_)
        if (includeCurrentApplication || !window.ownedByCurrentApplication)
            listed.push_back(window.source);
    return listed;
}

qv::Result<std::unique_ptr<VideoSource>> SyntheticCaptureDevices::openScreen(const ScreenCaptureSource &source,
                                                                             const ScreenShareCaptureOptions &options)
{
    std::lock_guard guard(lock_);
    // A display must equal its listed entry as a whole, while a window needs only the same id, so
    // one that was renamed or moved since listing can still be opened.
    const bool listed = source.kind == ScreenCaptureSource::Kind::Display
                            ? std::ranges::find(displays_, source) != displays_.end()
                            : std::ranges::any_of(windows_, [&](const Window &w) { return w.source.id == source.id; });
    if (!listed)
        return makeError(ErrorCode::NotFound, QStringLiteral("the display or window %1 is gone").arg(source.id));
    // Screen hues run from 8 to 15 for ids from 0 up, apart from those of the first eight cameras:
    // display 1 gets 9 and window 101 gets 8 + 5 = 13.
    const int hue = 8 + int(source.id % 8);
    return std::unique_ptr<VideoSource>(
        std::make_unique<SyntheticVideoSource>(scheduler_, options.dimensions, options.fps, hue));
}

} // namespace livekit
