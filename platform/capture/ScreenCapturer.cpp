#include "platform/capture/ScreenCapturer.h"

#include "platform/capture/NullScreenCapturer.h"
#include "platform/capture/PollingCaptureStream.h"
#include "platform/capture/x11/X11ScreenCapturer.h"
#include "platform/codec/AvFrameBridge.h"

namespace qv::capture {

Error captureError(CaptureErrorCode code, const QString &message)
{
    return Error {kCaptureErrorDomain, static_cast<std::int64_t>(code), message};
}

bool isPermanentCaptureError(const Error &error)
{
    // Failed (2) in the capture domain is the one retryable case; NoDisplay (1) and errors of
    // other domains count as permanent.
    return error.domain != kCaptureErrorDomain || error.code != static_cast<std::int64_t>(CaptureErrorCode::Failed);
}

std::shared_ptr<ScreenCapturer> ScreenCapturer::create()
{
    auto opened = X11ScreenCapturer::open();
    if (!opened)
        return std::make_shared<NullScreenCapturer>(opened.error());
    return std::move(opened).value();
}

Result<VideoFrame> ScreenCapturer::grabI420(const ContentFilter &filter, QSize size, bool showsCursor)
{
    auto grabbed = grab(filter, size, showsCursor);
    if (!grabbed)
        return grabbed.error();
    const ffmpeg::FramePtr picture = ffmpeg::wrapVideoFrame(grabbed.value());
    // Reported as Failed, hence temporary: a later picture may still convert.
    if (!picture)
        return captureError(CaptureErrorCode::Failed, QStringLiteral("out of memory converting a picture"));
    return ffmpeg::toVideoFrame(*picture, grabbed.value().timestampUs());
}

Result<std::unique_ptr<CaptureStream>> ScreenCapturer::openStream(const StreamConfiguration &configuration,
                                                                  Scheduler &scheduler, Executor &queue,
                                                                  CaptureFrameHandler handler)
{
    if (!isSupported())
        return error();
    const QSize size = configuration.size;
    // Both sides must be in 1..kMaxSide, so 0x720 is refused. The filter's area is not checked
    // here; the X11 grab checks it for each picture.
    if (size.width() < 1 || size.height() < 1 || size.width() > VideoFrame::kMaxSide ||
        size.height() > VideoFrame::kMaxSide)
        return captureError(
            CaptureErrorCode::InvalidArgument,
            QStringLiteral("the picture size %1x%2 is out of range").arg(size.width()).arg(size.height()));
    if (configuration.frameRate <= 0)
        return captureError(CaptureErrorCode::InvalidArgument, QStringLiteral("the frame rate must be above 0"));
    // The stream shares ownership of this capturer, which must already be held by a shared_ptr or
    // shared_from_this throws. It is returned unstarted, so the caller can set the ended handler
    // first.
    return std::unique_ptr<CaptureStream>(std::make_unique<PollingCaptureStream>(shared_from_this(), configuration,
                                                                                 scheduler, queue, std::move(handler)));
}

} // namespace qv::capture
