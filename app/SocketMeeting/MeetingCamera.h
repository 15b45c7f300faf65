#pragma once

#include "app/Meeting/Media/MeetingVideoEncoder.h"
#include "livekit/CaptureDevices.h"
#include "platform/base/Result.h"
#include "platform/base/SerialQueue.h"

#include <QImage>

#include <functional>
#include <memory>
#include <mutex>

// The socket meeting's own camera: the room library's default camera at 640x480 and 15 fps, each
// picture encoded on "com.quorvane.meeting.camera" and handed to `onFrame` there; the newest
// picture is kept for the preview, mirrored for a front camera.
class MeetingCamera {
public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;
    static constexpr int kFps = 15;
    static constexpr int kBitrate = 480'000;

    using EncoderFactory =
        std::function<std::unique_ptr<MeetingVideoEncoder>(int width, int height, int bitrate, int fps)>;
    // Errors of domain "Meeting": "没有找到摄像头" (code 1) without a camera; otherwise "打开摄像头失败:"
    // and the reason, with code 4 when the camera cannot be opened, 5 when it cannot deliver
    // pictures and 6 when the encoder cannot be made.
    static qv::Result<std::unique_ptr<MeetingCamera>>
    start(MeetingVideoEncoder::FrameHandler onFrame, const EncoderFactory &makeEncoder = MeetingVideoEncoder::create);
    ~MeetingCamera();

    void forceKey() { encoder_->setForceKey(); }
    QImage preview() const;

private:
    MeetingCamera() = default;
    void picture(const qv::VideoFrame &frame);

    bool mirrored_ = false;
    std::unique_ptr<MeetingVideoEncoder> encoder_; // driven on queue_
    std::unique_ptr<livekit::VideoSource> source_;
    mutable std::mutex previewLock_;
    QImage preview_;
    qv::SerialQueue queue_ {QStringLiteral("com.quorvane.meeting.camera")};
};
