#pragma once

#include "platform/base/Result.h"
#include "platform/base/Scheduler.h"
#include "platform/capture/ShareableContent.h"
#include "platform/codec/VideoFrame.h"

#include <QRect>
#include <QSize>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qv {
class Executor;
}

namespace qv::capture {

// Errors of screen capture carry this domain.
inline const QString kCaptureErrorDomain = QStringLiteral("ScreenCapture");

enum class CaptureErrorCode : std::int64_t {
    NoDisplay = 1,       // permanent: no X display, or it went away
    Failed = 2,          // temporary: one request failed (a window closed mid-grab); the next may work
    InvalidArgument = 3, // permanent for these arguments: an empty area, a size out of range
};

Error captureError(CaptureErrorCode code, const QString &message);
// Whether trying again cannot help.
bool isPermanentCaptureError(const Error &error);

// What one picture shows: an area of the root window with some windows left out, or only some
// windows kept (a window share). The windows marked with setLeftOutOfCapture are always left out.
struct ContentFilter {
    QRect area; // in root-window pixels
    std::vector<std::uint32_t> excludedWindowIds;
    // Present for a window share: only these windows, their transients and the override-redirect
    // popups of their processes are drawn, over the background.
    std::optional<std::vector<std::uint32_t>> keptWindowIds;
    // Leave out every window of this process.
    bool excludeCurrentProcess = false;

    bool operator==(const ContentFilter &) const = default;
};

struct StreamConfiguration {
    ContentFilter filter;
    QSize size;        // output picture in pixels; each side 1..VideoFrame::kMaxSide
    int frameRate = 5; // at most this many pictures a second
    bool showsCursor = true;
    // BGRA, or I420 for an encoder that takes 4:2:0 (grabI420).
    PixelFormat pixelFormat = PixelFormat::BGRA;

    bool operator==(const StreamConfiguration &) const = default;
};

// Gets each picture, on the stream's queue.
using CaptureFrameHandler = std::function<void(const VideoFrame &)>;

// Gets why a stream ended by itself (its display went away), on the stream's queue.
using CaptureEndedHandler = std::function<void(const Error &)>;

// A running series of pictures. Once stop() has returned the handler is not called again.
class CaptureStream {
public:
    virtual ~CaptureStream() = default;
    // Called at most once, for a permanent failure; never after stop(). Set before start().
    virtual void setEndedHandler(CaptureEndedHandler handler) = 0;
    virtual Result<void> start() = 0;
    virtual void stop() = 0;
};

// Displays, windows and pictures of the screen. Callable from any thread; held by shared_ptr.
class ScreenCapturer : public std::enable_shared_from_this<ScreenCapturer> {
public:
    // The X display named by $DISPLAY, else a capturer whose every call fails with the reason.
    static std::shared_ptr<ScreenCapturer> create();

    virtual ~ScreenCapturer() = default;

    virtual bool isSupported() const = 0;
    virtual Error error() const = 0;

    virtual Result<ShareableContent> content() = 0;
    // One BGRA picture of the filter's area scaled to `size`, with the pointer when `showsCursor`.
    virtual Result<VideoFrame> grab(const ContentFilter &filter, QSize size, bool showsCursor) = 0;
    // The same picture in I420 (limited-range BT.601), as the encoders take it. This converts the
    // BGRA grab; a capturer that can convert while it reads the screen does so.
    virtual Result<VideoFrame> grabI420(const ContentFilter &filter, QSize size, bool showsCursor);
    // A stream that grabs at most `frameRate` pictures a second, timed by `scheduler`, and hands
    // them to `handler` on `queue`.
    virtual Result<std::unique_ptr<CaptureStream>> openStream(const StreamConfiguration &configuration,
                                                              Scheduler &scheduler, Executor &queue,
                                                              CaptureFrameHandler handler);
};

} // namespace qv::capture
