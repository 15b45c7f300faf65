#pragma once

#include "livekit/CaptureDevices.h"
#include "livekit/MediaParameters.h"

#include <atomic>
#include <functional>
#include <mutex>

namespace livekit {

class LocalVideoTrack;

// Feeds a local video track with frames. Each local video track owns exactly one capturer;
// what kind it is (camera, screen, buffer) tells where the frames come from.
class VideoCapturer {
public:
    using FrameSink = std::function<void(const qv::VideoFrame &)>;

    virtual ~VideoCapturer();
    VideoCapturer(const VideoCapturer &) = delete;
    VideoCapturer &operator=(const VideoCapturer &) = delete;

    // Starting a running capturer does nothing.
    qv::Result<void> startCapture();
    // Once this returns no frame is being delivered.
    void stopCapture();
    bool isCapturing() const { return capturing_; }

    VideoDimensions dimensions() const;
    int fps() const;

protected:
    VideoCapturer(FrameSink sink, VideoDimensions dimensions, int fps);

    virtual qv::Result<void> startSource() = 0;
    virtual void stopSource() = 0;

    // Passes a frame to the track; frames that arrive while not capturing are dropped.
    void deliver(const qv::VideoFrame &frame);
    void setFormat(VideoDimensions dimensions, int fps);

    // Serialises starting, stopping and restarting.
    mutable std::recursive_mutex controlLock_;
    // Guards what derived capturers report about themselves (never held while waiting).
    mutable std::mutex stateLock_;

private:
    const FrameSink sink_;
    std::atomic<bool> capturing_ {false};
    // Held while a frame is handed on, so stopCapture() can wait for it.
    std::recursive_mutex deliverLock_;
    mutable std::mutex formatLock_;
    VideoDimensions dimensions_;
    int fps_;
};

// Frames from a camera of captureDevices().
class CameraCapturer final : public VideoCapturer {
public:
    static std::vector<CameraDevice> captureDevices();

    ~CameraCapturer() override;
    CameraCaptureOptions options() const;
    // The device in use; none while not capturing.
    std::optional<CameraDevice> device() const;

    // Takes new options; a running capture moves to the device and size they name.
    qv::Result<void> setOptions(const CameraCaptureOptions &options);
    // Moves to a camera facing the other way (front to back, back or unspecified to front).
    qv::Result<void> switchCameraPosition();

private:
    friend class LocalVideoTrack;
    CameraCapturer(FrameSink sink, CameraCaptureOptions options);

    qv::Result<void> startSource() override;
    void stopSource() override;

    CameraCaptureOptions options_;
    std::optional<CameraDevice> device_;
    std::unique_ptr<VideoSource> source_;
};

// Frames of a display or a window.
class ScreenCapturer final : public VideoCapturer {
public:
    static qv::Result<std::vector<ScreenCaptureSource>> sources(ScreenCaptureSource::Kind kind,
                                                                bool includeCurrentApplication);

    ~ScreenCapturer() override;
    const ScreenCaptureSource &source() const { return source_; }
    const ScreenShareCaptureOptions &options() const { return options_; }

private:
    friend class LocalVideoTrack;
    ScreenCapturer(FrameSink sink, ScreenCaptureSource source, ScreenShareCaptureOptions options);

    qv::Result<void> startSource() override;
    void stopSource() override;

    const ScreenCaptureSource source_;
    const ScreenShareCaptureOptions options_;
    std::unique_ptr<VideoSource> running_;
};

// Frames handed over by the caller, e.g. a window capture that crops the display itself.
class BufferCapturer final : public VideoCapturer {
public:
    // Any thread; the frame's timestamp is kept. Dropped while not capturing.
    void capture(const qv::VideoFrame &frame) { deliver(frame); }

private:
    friend class LocalVideoTrack;
    using VideoCapturer::VideoCapturer;

    qv::Result<void> startSource() override { return {}; }
    void stopSource() override {}
};

} // namespace livekit
