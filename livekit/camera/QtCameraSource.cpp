/*
 * Captures from one camera with Qt and hands its frames on as qv::VideoFrame. start() stores the
 * sink, then builds and starts the Qt objects on the main executor; stop() clears the sink first
 * and destroys them there. Frames come in on Qt's delivery thread through onFrame(), which
 * converts each one and calls the sink under sinkLock_. Pixel formats both sides know are wrapped
 * without a copy, others go through a QImage.
 */
#include "livekit/camera/QtCameraSource.h"

#include "livekit/ErrorCode.h"
#include "platform/base/Executor.h"

#include <QCamera>
#include <QMediaCaptureSession>
#include <QVideoSink>

#include <array>
#include <cstdlib>

namespace livekit {
namespace {

std::optional<qv::PixelFormat> sharedFormat(QVideoFrameFormat::PixelFormat format)
{
    switch (format) {
    case QVideoFrameFormat::Format_NV12:
        return qv::PixelFormat::NV12;
    case QVideoFrameFormat::Format_YUV420P:
        return qv::PixelFormat::I420;
    case QVideoFrameFormat::Format_BGRA8888:
        return qv::PixelFormat::BGRA;
    default:
        return std::nullopt;
    }
}

// The format of capture closest to the options: the size nearest theirs, then the rate.
QCameraFormat closestFormat(const QCameraDevice &device, const CameraCaptureOptions &options)
{
    // Stays null when the device lists no formats; start() then leaves the camera's own format in
    // place.
    QCameraFormat best;
    long bestDistance = -1;
    for (const QCameraFormat &format : device.videoFormats()) {
        const QSize size = format.resolution();
        // Pixel counts are compared, weighted so that size outranks rate. With 640x480 at 30
        // wanted, 640x480 at 15 scores 15 and 320x240 at 30 scores 230400000. On a tie the earlier
        // format stays.
        const long distance =
            std::labs(long(size.width()) * size.height() - long(options.dimensions.width) * options.dimensions.height) *
                1000 +
            std::labs(long(format.maxFrameRate()) - options.fps);
        if (bestDistance < 0 || distance < bestDistance) {
            best = format;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace

qv::VideoFrame toVideoFrame(const QVideoFrame &frame)
{
    // Qt reports a negative start time when the frame has none; 0 is used then.
    const std::int64_t timestampUs = frame.startTime() >= 0 ? frame.startTime() : 0;
    const auto format = sharedFormat(frame.pixelFormat());
    if (!format)
        return qv::VideoFrame::fromImage(frame.toImage(), timestampUs);
    // The plane pointers hold only while the frame is mapped, so a shared copy of it is kept for
    // that long.
    auto mapped = std::make_shared<QVideoFrame>(frame);
    if (!mapped->map(QVideoFrame::ReadOnly))
        return {};
    std::array<qv::VideoFrame::PlaneRef, 3> planes;
    const int count = std::min(mapped->planeCount(), int(planes.size()));
    for (int i = 0; i < count; ++i)
        planes[std::size_t(i)] = {mapped->bits(i), mapped->bytesPerLine(i)};
    // The deleter holds `mapped`, so the buffer is unmapped when the last copy of `owner` goes and
    // not before.
    const std::shared_ptr<const void> owner(mapped.get(), [mapped](const void *) { mapped->unmap(); });
    qv::VideoFrame wrapped = qv::VideoFrame::wrap(*format, frame.width(), frame.height(), timestampUs,
                                                  std::span(planes.data(), std::size_t(count)), owner);
    // The pixels stay as captured; the turn that makes them upright travels with them.
    wrapped.setRotation(int(frame.rotationAngle()));
    return wrapped;
}

QtCameraSource::QtCameraSource(QCameraDevice device, CameraCaptureOptions options)
    : device_(std::move(device))
    , options_(std::move(options))
{}

QtCameraSource::~QtCameraSource()
{
    stop();
}

qv::Result<void> QtCameraSource::start(FrameSink sink)
{
    {
        // The sink is in place before the camera starts, so the first frame already finds it.
        std::lock_guard guard(sinkLock_);
        sink_ = std::move(sink);
    }
    bool started = false;
    // The call waits for the main executor, which is why the lambda may write the local `started`.
    qv::runSync(qv::mainExecutor(), [&] {
        // A second start() without a stop() replaces the sink and reuses the existing camera
        // objects.
        if (!camera_) {
            camera_ = std::make_unique<QCamera>(device_);
            videoSink_ = std::make_unique<QVideoSink>();
            session_ = std::make_unique<QMediaCaptureSession>();
            session_->setCamera(camera_.get());
            session_->setVideoSink(videoSink_.get());
            if (const QCameraFormat format = closestFormat(device_, options_); !format.isNull())
                camera_->setCameraFormat(format);
            // Frames are handed over on the thread Qt delivers them on.
            QObject::connect(
                videoSink_.get(), &QVideoSink::videoFrameChanged, videoSink_.get(),
                [this](const QVideoFrame &frame) { onFrame(frame); }, Qt::DirectConnection);
        }
        camera_->start();
        started = camera_->error() == QCamera::NoError;
    });
    if (!started) {
        // Drops the sink and the Qt objects, so a later start() builds them afresh.
        stop();
        return makeError(ErrorCode::DeviceUnavailable,
                         QStringLiteral("the camera %1 did not start").arg(device_.description()));
    }
    return {};
}

void QtCameraSource::stop()
{
    {
        // Taking the lock waits for a frame being handed on by another thread; later frames find
        // no sink and are dropped.
        std::lock_guard guard(sinkLock_);
        sink_ = nullptr;
    }
    qv::runSync(qv::mainExecutor(), [&] {
        if (camera_)
            camera_->stop();
        // The session goes first because it refers to the video sink and the camera. Calling
        // stop() again, as the destructor does, finds null pointers and changes nothing.
        session_.reset();
        videoSink_.reset();
        camera_.reset();
    });
}

void QtCameraSource::onFrame(const QVideoFrame &frame)
{
    std::lock_guard guard(sinkLock_);
    if (!sink_)
        return;
    // A frame that could not be mapped comes back null and is skipped.
    if (const qv::VideoFrame converted = toVideoFrame(frame); !converted.isNull())
        sink_(converted);
}

} // namespace livekit
