#pragma once

#include "app/Meeting/Media/MeetingScreenSource.h"
#include "platform/base/Result.h"
#include "platform/base/SerialQueue.h"
#include "platform/base/WeakRef.h"
#include "platform/capture/ScreenCapturer.h"

#include <QRect>
#include <QSize>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// Screen and window capture for the meetings, on the X11 capture layer: complete BGRA (or I420)
// pictures of one even-sided size that keeps the source's aspect. A display share leaves this program's
// ordinary windows out; a window share shows only that window (and our windows that stay in the
// picture), cropped to the output's aspect around it.
class MeetingScreenCapture : public qv::Trackable {
public:
    static std::uint32_t currentPid();

    // Errors of start() carry this domain.
    static inline const QString kErrorDomain = QStringLiteral("MeetingScreen");

    using PixelBufferHandler = std::function<void(const qv::VideoFrame &)>;

    // `ownPid` is the process whose windows count as ours: this program's.
    MeetingScreenCapture(std::shared_ptr<qv::capture::ScreenCapturer> capturer, qv::Scheduler &scheduler,
                         std::uint32_t ownPid = currentPid());
    ~MeetingScreenCapture();

    // Receives each picture on the capture queue; may be set while a capture runs.
    void setOnPixelBuffer(PixelBufferHandler handler);
    // The capture ended by itself, and why; on the main thread.
    void setOnStopped(std::function<void(const QString &)> handler);
    // A window share's window frame, or none while it is hidden; on the main thread.
    void setOnSourceFrameChanged(std::function<void(const std::optional<QRect> &)> handler);

    // Whether each side of two rectangles differs by less than `tolerance`.
    static bool frameClose(const QRect &a, const QRect &b, double tolerance);

    // Captures `source` at most `fps` (at least 1) pictures a second at a size that fits the
    // bounds; replaces a running capture. Returns the output size. An owner that encodes asks for
    // I420, which the capture converts into as it reads the screen, without a BGRA copy between.
    qv::Result<QSize> start(const MeetingScreenSource &source, int maxWidth, int maxHeight, int fps,
                            qv::PixelFormat format = qv::PixelFormat::BGRA);
    // Ends the capture; no picture is delivered once it returns. Not from the capture queue.
    void stop();

    // Lists the sources off the main thread and delivers them on the main thread, exactly once;
    // a failed listing is logged and delivers an empty list.
    static void loadSources(std::shared_ptr<qv::capture::ScreenCapturer> capturer,
                            std::function<void(std::vector<MeetingScreenSource>)> completion);

    // The title of the annotation overlay, which stays in every picture it lies over.
    static inline const QString kAnnotationOverlayTitle = QStringLiteral("__quorvane_annotation_overlay__");
    // Floating windows of this level and above (dialog cards, the share HUD) stay in the picture
    // unless marked left out of capture.
    static constexpr int kKeptWindowLevel = 1000;
    static constexpr std::chrono::milliseconds kWindowPollInterval {500};

    // The display a rectangle overlaps most; ties and no overlap go to the earlier display; absent
    // without displays.
    static std::optional<qv::capture::CaptureDisplay> display(const QRect &rect,
                                                              const qv::capture::ShareableContent &content);
    // Whether a window of this program stays in the picture: the annotation overlay, or a window at
    // level 1000 or more.
    static bool staysInPicture(const qv::capture::CaptureWindow &window, std::uint32_t ownPid);
    // This program's on-screen windows over the display that do not stay in the picture.
    static std::vector<std::uint32_t> ownNormalWindows(const qv::capture::ShareableContent &content,
                                                       const qv::capture::CaptureDisplay &display,
                                                       std::uint32_t ownPid);
    // Every on-screen window over the display but the kept one and this program's windows that
    // stay in the picture.
    static std::vector<std::uint32_t> otherWindows(const qv::capture::ShareableContent &content,
                                                   std::uint32_t keptWindowId,
                                                   const qv::capture::CaptureDisplay &display, std::uint32_t ownPid);
    // The display's area without the given windows.
    static qv::capture::ContentFilter makeDisplayFilter(const qv::capture::CaptureDisplay &display,
                                                        std::vector<std::uint32_t> excludedWindowIds);

private:
    struct Setup {
        qv::capture::StreamConfiguration configuration;
        QSize outputSize;
        std::optional<qv::capture::CaptureDisplay> display; // of a display share
    };
    qv::Result<Setup> setup(const MeetingScreenSource &source, int maxWidth, int maxHeight, int fps,
                            qv::PixelFormat format) const;
    void deliver(std::uint64_t generation, const qv::VideoFrame &frame);
    qv::Result<std::unique_ptr<qv::capture::CaptureStream>> open(const qv::capture::StreamConfiguration &configuration,
                                                                 std::uint64_t generation);
    // The system ended the published stream: the capture stops and tells its owner why.
    void streamEnded(const qv::capture::CaptureStream *stream, const qv::Error &why);
    // A display share's left-out windows follow ours as they open, close and move, checked at the
    // window poll interval.
    void schedulePoll(std::uint64_t generation);
    void poll(std::uint64_t generation);
    void refreshExclusion(const qv::capture::ShareableContent &content);
    // A window share follows its window: re-crops, moves displays, pauses while it is hidden and
    // ends when it is gone for four polls or the listing fails ten times.
    void pollWindow(const qv::Result<qv::capture::ShareableContent> &content);
    void windowMissing();
    void windowPaused();
    void windowFrameChanged(const QRect &frame, const qv::capture::ShareableContent &content);
    void snapshotFailed();
    qv::capture::ContentFilter windowFilter(const qv::capture::ShareableContent &content,
                                            const qv::capture::CaptureDisplay &display, const QRect &crop) const;
    qv::Result<void> replaceStream(qv::capture::StreamConfiguration configuration);
    void endByItself(const QString &reason, bool stopping);
    void notifyFrame(const std::optional<QRect> &frame);

    std::shared_ptr<qv::capture::ScreenCapturer> capturer_;
    qv::Scheduler &scheduler_;
    const std::uint32_t ownPid_;
    std::mutex handlerLock_;
    PixelBufferHandler onPixelBuffer_;                                       // guarded by handlerLock_
    std::function<void(const QString &)> onStopped_;                         // guarded by handlerLock_
    std::function<void(const std::optional<QRect> &)> onSourceFrameChanged_; // guarded by handlerLock_
    std::atomic<bool> stopping_ {false};
    // Capture queue:
    std::unique_ptr<qv::capture::CaptureStream> stream_;
    std::uint64_t generation_ = 0; // of the published stream; pictures of older ones are dropped
    std::optional<MeetingScreenSource> source_;
    std::optional<qv::capture::CaptureDisplay> display_; // of the running stream
    int missingPolls_ = 0;
    bool missingReported_ = false;
    int snapshotFailures_ = 0;
    bool windowVisible_ = true;
    std::optional<QRect> lastReportedWindowFrame_;
    qv::capture::StreamConfiguration configuration_;
    qv::TimerHandle exclusionTimer_;
    QSize outputSize_;
    qv::SerialQueue queue_ {QStringLiteral("com.quorvane.meeting.screen")};
};
