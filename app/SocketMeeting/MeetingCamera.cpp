/*
 * Captures from the first camera listed, encodes its pictures and keeps the newest for preview.
 * Pictures pass from the source to the serial queue, where picture() sizes, encodes and stores
 * them; preview() may read from another thread under the lock. The encoder is ready before the
 * source starts, and the source stops before the encoder goes.
 */
#include "app/SocketMeeting/MeetingCamera.h"

qv::Result<std::unique_ptr<MeetingCamera>> MeetingCamera::start(MeetingVideoEncoder::FrameHandler onFrame,
                                                                const EncoderFactory &makeEncoder)
{
    const auto devices = livekit::captureDevices();
    const auto cameras = devices->cameras();
    if (cameras.empty())
        return qv::Error {QStringLiteral("Meeting"), 1, QStringLiteral("没有找到摄像头")};
    enum Failure : std::int64_t { input = 4, output = 5, encoder = 6 };
    auto failed = [](Failure code, const QString &reason) {
        return qv::Error {QStringLiteral("Meeting"), code, QStringLiteral("打开摄像头失败:") + reason};
    };
    // From here an early return runs the destructor, which copes with a source that was not
    // opened.
    std::unique_ptr<MeetingCamera> camera(new MeetingCamera);
    camera->encoder_ = makeEncoder(kWidth, kHeight, kBitrate, kFps);
    if (!camera->encoder_)
        return failed(encoder, QStringLiteral("视频编码器初始化失败"));
    camera->encoder_->onFrame = std::move(onFrame);
    livekit::CameraCaptureOptions options;
    options.deviceId = cameras.front().deviceId;
    options.dimensions = {kWidth, kHeight};
    options.fps = kFps;
    auto source = devices->openCamera(cameras.front(), options);
    if (!source)
        return failed(input, source.error().message);
    camera->source_ = std::move(source).value();
    camera->mirrored_ = cameras.front().position == livekit::CameraPosition::Front;
    // The raw pointer holds because the destructor stops the source and drains the queue before
    // the members go.
    MeetingCamera *raw = camera.get();
    if (const auto started = camera->source_->start(
            [raw](const qv::VideoFrame &frame) { raw->queue_.post([raw, frame] { raw->picture(frame); }); });
        !started)
        return failed(output, started.error().message);
    return camera;
}

MeetingCamera::~MeetingCamera()
{
    if (source_)
        source_->stop();
    queue_.sync([] {}); // the pictures already handed over are encoded before the encoder goes
}

void MeetingCamera::picture(const qv::VideoFrame &frame)
{
    QImage image = frame.toImage();
    if (image.isNull())
        return;
    // The encoder was made for 640x480, so other sizes are stretched to it without keeping their
    // proportions.
    if (image.size() != QSize(kWidth, kHeight))
        image = image.scaled(kWidth, kHeight, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    encoder_->encode(qv::VideoFrame::fromImage(image, frame.timestampUs()));
    std::lock_guard guard(previewLock_);
    // Mirroring comes after encoding, so the others receive the picture unflipped.
    preview_ = mirrored_ ? image.mirrored(true, false) : image;
}

QImage MeetingCamera::preview() const
{
    std::lock_guard guard(previewLock_);
    return preview_;
}
