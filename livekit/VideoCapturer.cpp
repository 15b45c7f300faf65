/*
 * Runs the capture that feeds a local video track, from a camera or a screen. The base class owns
 * the on/off state and calls startSource() and stopSource() under controlLock_; the derived
 * classes open a platform source there and point its callback at deliver(). Each frame then passes
 * deliver(), which drops it when capture is off and otherwise calls the sink under deliverLock_.
 * stateLock_ covers only the source and what is reported about it.
 */
#include "livekit/VideoCapturer.h"

#include "livekit/ErrorCode.h"

#include <algorithm>

namespace livekit {

VideoCapturer::VideoCapturer(FrameSink sink, VideoDimensions dimensions, int fps)
    : sink_(std::move(sink))
    , dimensions_(dimensions)
    , fps_(fps)
{}

VideoCapturer::~VideoCapturer() = default;

qv::Result<void> VideoCapturer::startCapture()
{
    std::lock_guard guard(controlLock_);
    if (capturing_)
        return {};
    // Set before the source starts, because its first frames may arrive before startSource()
    // returns and deliver() would drop them.
    capturing_ = true;
    auto started = startSource();
    if (!started)
        capturing_ = false;
    return started;
}

void VideoCapturer::stopCapture()
{
    std::lock_guard guard(controlLock_);
    if (!capturing_)
        return;
    // The flag goes down first so that new frames are refused while the source stops. Taking
    // deliverLock_ last waits for a frame another thread is still handing to the sink.
    capturing_ = false;
    stopSource();
    std::lock_guard waitForDelivery(deliverLock_);
}

VideoDimensions VideoCapturer::dimensions() const
{
    std::lock_guard guard(formatLock_);
    return dimensions_;
}

int VideoCapturer::fps() const
{
    std::lock_guard guard(formatLock_);
    return fps_;
}

void VideoCapturer::setFormat(VideoDimensions dimensions, int fps)
{
    std::lock_guard guard(formatLock_);
    dimensions_ = dimensions;
    fps_ = fps;
}

void VideoCapturer::deliver(const qv::VideoFrame &frame)
{
    // This check spares the lock for frames that would be dropped anyway. It is repeated under the
    // lock because stopCapture() may have cleared the flag in between.
    if (!capturing_ || frame.isNull())
        return;
    std::lock_guard guard(deliverLock_);
    if (capturing_)
        sink_(frame);
}

std::vector<CameraDevice> CameraCapturer::captureDevices()
{
    // The namespace qualifier is needed: the bare name would find this static method and recurse.
    return livekit::captureDevices()->cameras();
}

CameraCapturer::CameraCapturer(FrameSink sink, CameraCaptureOptions options)
    : VideoCapturer(std::move(sink), options.dimensions, options.fps)
    , options_(std::move(options))
{}

// Stopping must happen here, not in the base destructor, where stopSource() would no longer reach
// this class and source_ would already be gone.
CameraCapturer::~CameraCapturer()
{
    stopCapture();
}

CameraCaptureOptions CameraCapturer::options() const
{
    std::lock_guard guard(stateLock_);
    return options_;
}

std::optional<CameraDevice> CameraCapturer::device() const
{
    std::lock_guard guard(stateLock_);
    return device_;
}

qv::Result<void> CameraCapturer::startSource()
{
    const CameraCaptureOptions wanted = options();
    const auto devices = livekit::captureDevices();
    const auto cameras = devices->cameras();
    auto it = cameras.end();
    // A device id is binding: if it is missing, the start fails. A position is only a preference,
    // so without a match, or with neither given, the first camera is used.
    if (wanted.deviceId) {
        it = std::ranges::find(cameras, *wanted.deviceId, &CameraDevice::deviceId);
        if (it == cameras.end())
            return makeError(ErrorCode::DeviceUnavailable,
                             QStringLiteral("no camera has the id %1").arg(*wanted.deviceId));
    } else if (wanted.position != CameraPosition::Unspecified) {
        it = std::ranges::find(cameras, wanted.position, &CameraDevice::position);
    }
    if (it == cameras.end())
        it = cameras.begin();
    if (it == cameras.end())
        return makeError(ErrorCode::DeviceUnavailable, QStringLiteral("no camera is available"));
    auto opened = devices->openCamera(*it, wanted);
    if (!opened)
        return opened.error();
    auto source = std::move(opened).value();
    if (auto started = source->start([this](const qv::VideoFrame &frame) { deliver(frame); }); !started)
        return started;
    // dimensions() and fps() report what was asked for, not a size read from the source.
    setFormat(wanted.dimensions, wanted.fps);
    std::lock_guard guard(stateLock_);
    source_ = std::move(source);
    device_ = *it;
    return {};
}

void CameraCapturer::stopSource()
{
    // The source is moved out under stateLock_ but stopped after its release, since stopping may
    // wait for a frame whose receiver calls device() or options().
    std::unique_ptr<VideoSource> source;
    {
        std::lock_guard guard(stateLock_);
        source = std::move(source_);
        device_.reset();
    }
    if (source)
        source->stop();
}

qv::Result<void> CameraCapturer::setOptions(const CameraCaptureOptions &options)
{
    // Held across the stop and restart so no other start or stop slips in; the mutex is recursive
    // because both calls lock it again. If the restart fails, the new options stay stored and
    // capture is off.
    std::lock_guard guard(controlLock_);
    {
        std::lock_guard state(stateLock_);
        options_ = options;
    }
    if (!isCapturing())
        return {};
    stopCapture();
    return startCapture();
}

qv::Result<void> CameraCapturer::switchCameraPosition()
{
    std::lock_guard guard(controlLock_);
    CameraCaptureOptions next = options();
    const auto current = device();
    // The camera in use counts before the options, which may name no position. The id found below
    // is stored too, so a later start opens exactly that camera.
    const CameraPosition facing = current ? current->position : next.position;
    const CameraPosition wanted = facing == CameraPosition::Front ? CameraPosition::Back : CameraPosition::Front;
    const auto cameras = captureDevices();
    const auto it = std::ranges::find(cameras, wanted, &CameraDevice::position);
    if (it == cameras.end())
        return makeError(ErrorCode::NotFound, QStringLiteral("no camera faces the other way"));
    next.deviceId = it->deviceId;
    next.position = wanted;
    return setOptions(next);
}

qv::Result<std::vector<ScreenCaptureSource>> ScreenCapturer::sources(ScreenCaptureSource::Kind kind,
                                                                     bool includeCurrentApplication)
{
    return captureDevices()->screenSources(kind, includeCurrentApplication);
}

ScreenCapturer::ScreenCapturer(FrameSink sink, ScreenCaptureSource source, ScreenShareCaptureOptions options)
    : VideoCapturer(std::move(sink), options.dimensions, options.fps)
    , source_(std::move(source))
    , options_(std::move(options))
{}

ScreenCapturer::~ScreenCapturer()
{
    stopCapture();
}

qv::Result<void> ScreenCapturer::startSource()
{
    auto opened = captureDevices()->openScreen(source_, options_);
    if (!opened)
        return opened.error();
    auto source = std::move(opened).value();
    if (auto started = source->start([this](const qv::VideoFrame &frame) { deliver(frame); }); !started)
        return started;
    std::lock_guard guard(stateLock_);
    running_ = std::move(source);
    return {};
}

void ScreenCapturer::stopSource()
{
    // As with the camera, the source is stopped outside stateLock_.
    std::unique_ptr<VideoSource> source;
    {
        std::lock_guard guard(stateLock_);
        source = std::move(running_);
    }
    if (source)
        source->stop();
}

} // namespace livekit
