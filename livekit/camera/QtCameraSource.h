#pragma once

#include "livekit/CaptureDevices.h"

#include <QCameraDevice>
#include <QVideoFrame>

#include <memory>
#include <mutex>

class QCamera;
class QMediaCaptureSession;
class QVideoSink;

namespace livekit {

// The frame over a Qt video frame's pixels: NV12, YUV420P and BGRA are shared without copying
// (the frame keeps the Qt frame mapped), anything else is converted through an image. A frame
// that cannot be mapped gives a null frame.
qv::VideoFrame toVideoFrame(const QVideoFrame &frame);

// A camera opened through Qt Multimedia: QCamera in a capture session whose video sink hands
// every frame over. The Qt objects live on the main thread; frames arrive on Qt's thread.
class QtCameraSource final : public VideoSource {
public:
    QtCameraSource(QCameraDevice device, CameraCaptureOptions options);
    ~QtCameraSource() override;

    qv::Result<void> start(FrameSink sink) override;
    void stop() override;

private:
    void onFrame(const QVideoFrame &frame);

    const QCameraDevice device_;
    const CameraCaptureOptions options_;
    // Main thread only.
    std::unique_ptr<QCamera> camera_;
    std::unique_ptr<QVideoSink> videoSink_;
    std::unique_ptr<QMediaCaptureSession> session_;
    std::mutex sinkLock_; // held while a frame is delivered, so stop() can wait for it
    FrameSink sink_;
};

} // namespace livekit
