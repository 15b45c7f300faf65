#pragma once

#include "livekit/CaptureOptions.h"
#include "platform/base/Result.h"
#include "platform/codec/VideoFrame.h"

#include <QRect>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace livekit {

// Something that produces frames once started: an opened camera or a screen capture.
class VideoSource {
public:
    using FrameSink = std::function<void(const qv::VideoFrame &)>;

    virtual ~VideoSource() = default;
    // Starts delivering frames to `sink` on the source's own thread.
    virtual qv::Result<void> start(FrameSink sink) = 0;
    // Once this returns, the sink is not being called and will not be called again.
    virtual void stop() = 0;
};

struct CameraDevice {
    QString deviceId; // stable while the device is attached
    QString name;
    CameraPosition position = CameraPosition::Unspecified;

    bool operator==(const CameraDevice &) const = default;
};

// A display or a window that can be shared.
struct ScreenCaptureSource {
    enum class Kind { Display, Window };

    Kind kind = Kind::Display;
    std::uint32_t id = 0; // display number or window id
    QString title;
    QRect frame;                 // in screen coordinates, origin at the top left of the primary display
    std::uint32_t processId = 0; // a window's process (its sound is that process's); 0 when unknown

    bool operator==(const ScreenCaptureSource &) const = default;
};

// Where cameras and screens come from. The application installs the platform's capture; tests
// install synthetic devices (livekit/synthetic). Until one is installed there are none.
class CaptureDevices {
public:
    virtual ~CaptureDevices() = default;

    virtual std::vector<CameraDevice> cameras() = 0;
    virtual qv::Result<std::unique_ptr<VideoSource>> openCamera(const CameraDevice &device,
                                                                const CameraCaptureOptions &options) = 0;
    virtual qv::Result<std::vector<ScreenCaptureSource>> screenSources(ScreenCaptureSource::Kind kind,
                                                                       bool includeCurrentApplication) = 0;
    virtual qv::Result<std::unique_ptr<VideoSource>> openScreen(const ScreenCaptureSource &source,
                                                                const ScreenShareCaptureOptions &options) = 0;
};

// The process-wide capture devices; never null. Until others are installed (and after null is)
// they are the machine's cameras through Qt Multimedia (none on a machine without any) and the
// machine's displays and windows (none without an X display); with QUORVANE_SYNTHETIC_CAMERAS=1
// in the environment cameras, displays and windows are all synthetic.
std::shared_ptr<CaptureDevices> captureDevices();
void setCaptureDevices(std::shared_ptr<CaptureDevices> devices);

} // namespace livekit
