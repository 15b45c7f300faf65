/*
 * Captures one display or one window and hands the frames to its owner while a repeating poll
 * keeps the picture right. start() lets setup() work out size, crop and filter, starts a stream
 * and then publishes it on queue_, where frames, polls and stream endings are handled. A poll
 * refreshes the windows left out of a display picture or follows the shared window, replacing the
 * stream when its filter must change. generation_ and stopping_ let late frames, polls and starts
 * notice that they are outdated. Notices to the owner go through the main thread.
 */
#include "app/Meeting/Media/MeetingScreenCapture.h"

#include "app/Meeting/MeetingNativeLogic.h"
#include "platform/base/DebugLog.h"
#include "platform/base/Executor.h"
#include "platform/capture/CaptureExclusion.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <algorithm>
#include <utility>

namespace {

qv::Error captureError(int code)
{
    // The code is the index, so it must lie between 0 and 5; the callers here pass 1, 2, 3 and 5.
    static const char *const texts[] = {
        "", "没有可共享的显示器", "窗口当前不可共享(已关闭、最小化或在其它桌面)", "共享窗口所在显示器已消失",
        "", "屏幕共享已取消"};
    return {MeetingScreenCapture::kErrorDomain, code, QString::fromUtf8(texts[code])};
}

// A window with a shorter side is refused by setup() and treated as paused by pollWindow().
constexpr int kMinWindowSide = 16;

} // namespace

std::uint32_t MeetingScreenCapture::currentPid()
{
    return std::uint32_t(QCoreApplication::applicationPid());
}

MeetingScreenCapture::MeetingScreenCapture(std::shared_ptr<qv::capture::ScreenCapturer> capturer,
                                           qv::Scheduler &scheduler, std::uint32_t ownPid)
    : capturer_(std::move(capturer))
    , scheduler_(scheduler)
    , ownPid_(ownPid)
{}

MeetingScreenCapture::~MeetingScreenCapture()
{
    // stop() must not run on queue_, so the object must not be destroyed there either.
    stop();
}

void MeetingScreenCapture::setOnPixelBuffer(PixelBufferHandler handler)
{
    // deliver() holds this lock while it calls the handler, so setting a new one waits for a frame
    // in progress. A handler must therefore not call the setters itself.
    std::lock_guard guard(handlerLock_);
    onPixelBuffer_ = std::move(handler);
}

void MeetingScreenCapture::setOnStopped(std::function<void(const QString &)> handler)
{
    std::lock_guard guard(handlerLock_);
    onStopped_ = std::move(handler);
}

void MeetingScreenCapture::setOnSourceFrameChanged(std::function<void(const std::optional<QRect> &)> handler)
{
    std::lock_guard guard(handlerLock_);
    onSourceFrameChanged_ = std::move(handler);
}

qv::Result<MeetingScreenCapture::Setup> MeetingScreenCapture::setup(const MeetingScreenSource &source, int maxWidth,
                                                                    int maxHeight, int fps,
                                                                    qv::PixelFormat format) const
{
    const auto snapshot = capturer_->content();
    if (!snapshot.ok()) {
        const qv::Error &error = snapshot.error();
        quorvaneDebugLog(QStringLiteral("screen-capture: start 取共享内容失败 %1 (domain=%2 code=%3)")
                             .arg(error.message, error.domain)
                             .arg(error.code));
        return error;
    }
    const auto &content = snapshot.value();
    Setup setup;
    setup.configuration.frameRate = fps;
    setup.configuration.showsCursor = true;
    setup.configuration.pixelFormat = format;
    if (source.kind == MeetingScreenSource::Kind::window) {
        const auto window = std::ranges::find(content.windows, source.id, &qv::capture::CaptureWindow::id);
        if (window == content.windows.end() || !window->onScreen || window->frame.width() < kMinWindowSide ||
            window->frame.height() < kMinWindowSide)
            return captureError(2);
        const auto display = MeetingScreenCapture::display(window->frame, content);
        // display() falls back to a display without overlap, so this fails only when the snapshot
        // lists no display at all.
        if (!display)
            return captureError(3);
        const double aspect = double(window->frame.width()) / std::max(window->frame.height(), 1);
        setup.outputSize = MeetingNativeLogic::fitSize(aspect, maxWidth, maxHeight);
        // The crop takes the proportions of the fitted output, not of the window, because the
        // stream draws this area into outputSize.
        const QRectF crop = MeetingNativeLogic::shareCropRect(QRectF(window->frame), QRectF(display->frame),
                                                              double(setup.outputSize.width()) /
                                                                  std::max(setup.outputSize.height(), 1));
        // The crop is relative to its display and is moved to desktop coordinates here: (100, 50)
        // on a display whose corner is at (1920, 0) becomes (2020, 50). toAlignedRect() rounds
        // outwards, so no part of the crop is cut.
        setup.configuration.filter =
            windowFilter(content, *display, crop.translated(display->frame.topLeft()).toAlignedRect());
        setup.display = *display;
    } else {
        auto display = std::ranges::find(content.displays, source.id, &qv::capture::CaptureDisplay::id);
        // A display that is gone gives way to the first one listed; only an empty list is an
        // error.
        if (display == content.displays.end())
            display = content.displays.begin();
        if (display == content.displays.end())
            return captureError(1);
        const double aspect = double(display->frame.width()) / std::max(display->frame.height(), 1);
        setup.outputSize = MeetingNativeLogic::fitSize(aspect, maxWidth, maxHeight);
        setup.configuration.filter = makeDisplayFilter(*display, ownNormalWindows(content, *display, ownPid_));
        setup.display = *display;
    }
    setup.configuration.size = setup.outputSize;
    return setup;
}

qv::Result<QSize> MeetingScreenCapture::start(const MeetingScreenSource &source, int maxWidth, int maxHeight, int fps,
                                              qv::PixelFormat format)
{
    // Ends an earlier capture before the new one takes its generation, so start() too must be
    // called from outside queue_.
    stop();
    const int rate = std::max(fps, 1);
    std::uint64_t generation = 0;
    // source_ has to be set before setup() runs, because windowFilter() takes the shared window's
    // id from it. The generation taken here marks everything that belongs to this start.
    queue_.sync([&] {
        source_ = source;
        stopping_ = false;
        generation = ++generation_;
    });
    auto prepared = setup(source, maxWidth, maxHeight, rate, format);
    if (!prepared.ok())
        return prepared.error();
    queue_.sync([&] { outputSize_ = prepared.value().outputSize; });
    auto opened = open(prepared.value().configuration, generation);
    if (!opened.ok())
        return opened.error();
    std::unique_ptr<qv::capture::CaptureStream> stream = std::move(opened.value());
    // This stream was not published, so streamEnded() finds another value in stream_ and reports
    // nothing; the caller learns of the failure from the result.
    if (auto started = stream->start(); !started.ok()) {
        stream->stop();
        return started.error();
    }
    bool cancelled = false;
    queue_.sync([&] {
        // Preparing and opening run outside queue_, so a stop() or another start() may have come
        // in between. If this start took generation 7 and a stop() has made it 8, the stream is
        // not published and is stopped below.
        cancelled = stopping_ || generation != generation_;
        if (cancelled)
            return;
        stream_ = std::move(stream);
        configuration_ = prepared.value().configuration;
        display_ = prepared.value().display;
        missingPolls_ = 0;
        missingReported_ = false;
        snapshotFailures_ = 0;
        windowVisible_ = true;
        lastReportedWindowFrame_.reset();
        // Polling begins only once stream_, display_ and configuration_ are in place, as the poll
        // relies on them.
        schedulePoll(generation);
    });
    if (cancelled) {
        stream->stop();
        return captureError(5);
    }
    const QSize size = prepared.value().outputSize;
    quorvaneDebugLog(QStringLiteral("meeting screen capture started %1x%2 source=%3")
                         .arg(size.width())
                         .arg(size.height())
                         .arg(MeetingScreenSource::rawValue(source.kind)));
    return size;
}

void MeetingScreenCapture::stop()
{
    Q_ASSERT(!queue_.isCurrent());
    std::unique_ptr<qv::capture::CaptureStream> stream;
    queue_.sync([&] {
        stopping_ = true;
        ++generation_;
        // The stream is moved out on queue_ and stopped only after the block. streamEnded() then
        // finds stream_ empty, so an ending the owner asked for is not reported as a failure.
        stream = std::move(stream_);
        source_.reset();
        display_.reset();
        windowVisible_ = true;
        lastReportedWindowFrame_.reset();
        if (exclusionTimer_)
            exclusionTimer_->cancel();
        exclusionTimer_.reset();
    });
    if (stream)
        stream->stop();
}

qv::Result<std::unique_ptr<qv::capture::CaptureStream>>
MeetingScreenCapture::open(const qv::capture::StreamConfiguration &configuration, std::uint64_t generation)
{
    // Frames are checked by generation but endings by the stream's address, because
    // replaceStream() swaps streams within one generation and the end of the replaced one must not
    // end the share.
    auto opened =
        capturer_->openStream(configuration, scheduler_, queue_,
                              [this, generation](const qv::VideoFrame &frame) { deliver(generation, frame); });
    if (opened.ok()) {
        const qv::capture::CaptureStream *stream = opened.value().get();
        opened.value()->setEndedHandler([this, stream](const qv::Error &why) { streamEnded(stream, why); });
    }
    return opened;
}

void MeetingScreenCapture::streamEnded(const qv::capture::CaptureStream *stream, const qv::Error &why)
{
    Q_ASSERT(queue_.isCurrent());
    // Only the published stream counts, and only once.
    if (stopping_ || stream_.get() != stream)
        return;
    endByItself(QStringLiteral("屏幕采集被系统终止:") + why.message, true);
}

void MeetingScreenCapture::schedulePoll(std::uint64_t generation)
{
    Q_ASSERT(queue_.isCurrent());
    // This arms a single poll; the repetition comes from poll() calling here again.
    exclusionTimer_ = scheduler_.after(kWindowPollInterval, queue_, [this, generation] { poll(generation); });
}

void MeetingScreenCapture::poll(std::uint64_t generation)
{
    Q_ASSERT(queue_.isCurrent());
    if (stopping_ || generation != generation_ || !source_)
        return;
    // The next poll is armed before the work, so that endByItself() can cancel it if this poll
    // ends the share. Armed afterwards, it would outlive the ending.
    schedulePoll(generation);
    const auto content = capturer_->content();
    // A window share is told of a failed snapshot too, since it counts them; a display share
    // simply waits for the next poll.
    if (source_->kind == MeetingScreenSource::Kind::window)
        pollWindow(content);
    else if (content.ok())
        refreshExclusion(content.value());
}

void MeetingScreenCapture::refreshExclusion(const qv::capture::ShareableContent &content)
{
    // display_ holds a value here: start() sets it before the first poll, and stop() clears it
    // together with raising stopping_, which poll() checks first.
    auto excluded = ownNormalWindows(content, *display_, ownPid_);
    if (excluded == configuration_.filter.excludedWindowIds)
        return;
    // The change is made on a copy, so configuration_ goes on describing the running stream if the
    // replacement fails.
    qv::capture::StreamConfiguration configuration = configuration_;
    configuration.filter.excludedWindowIds = std::move(excluded);
    replaceStream(std::move(configuration)); // on failure the running stream carries on; the next poll tries again
}

qv::capture::ContentFilter MeetingScreenCapture::windowFilter(const qv::capture::ShareableContent &content,
                                                              const qv::capture::CaptureDisplay &display,
                                                              const QRect &crop) const
{
    // Only the shared window and our windows that stay in the picture are drawn: other windows
    // that open later stay out too.
    std::vector<std::uint32_t> kept {source_ ? source_->id : 0};
    for (const auto &other : content.windows) {
        if (other.onScreen && other.frame.intersects(display.frame) && staysInPicture(other, ownPid_))
            kept.push_back(other.id);
    }
    qv::capture::ContentFilter filter;
    filter.area = crop;
    filter.keptWindowIds = std::move(kept);
    return filter;
}

qv::Result<void> MeetingScreenCapture::replaceStream(qv::capture::StreamConfiguration configuration)
{
    // The new stream is opened and started before the old one is touched, so a failure leaves the
    // share running. Both may deliver for a moment, as they share a generation.
    auto opened = open(configuration, generation_);
    if (!opened.ok())
        return opened.error();
    if (auto started = opened.value()->start(); !started.ok())
        return started.error();
    // The exchange comes before the old stream is stopped, so that its ending no longer matches
    // stream_ and is ignored.
    std::unique_ptr<qv::capture::CaptureStream> replaced = std::exchange(stream_, std::move(opened.value()));
    configuration_ = std::move(configuration);
    if (replaced)
        replaced->stop();
    return {};
}

void MeetingScreenCapture::pollWindow(const qv::Result<qv::capture::ShareableContent> &content)
{
    if (!content.ok()) {
        snapshotFailed();
        return;
    }
    const auto &windows = content.value().windows;
    const auto window = std::ranges::find(windows, source_->id, &qv::capture::CaptureWindow::id);
    // A window gone from the list counts towards ending the share; one that is listed but off
    // screen or too small only pauses it; any other is followed.
    if (window == windows.end()) {
        windowMissing();
    } else if (window->onScreen && window->frame.width() >= kMinWindowSide &&
               window->frame.height() >= kMinWindowSide) {
        snapshotFailures_ = 0;
        windowFrameChanged(window->frame, content.value());
    } else {
        windowPaused();
    }
}

void MeetingScreenCapture::snapshotFailed()
{
    // Nine failed snapshots are let pass and the tenth ends the share. The count returns to zero
    // when a poll finds the window usable.
    if (++snapshotFailures_ < 10 || missingReported_)
        return;
    missingReported_ = true;
    windowVisible_ = false;
    endByItself(QStringLiteral("无法读取共享窗口状态,屏幕共享已结束"), true);
}

void MeetingScreenCapture::windowMissing()
{
    // Three polls without the window are let pass and the fourth ends the share, so a window
    // missing from a snapshot or two does no harm. missingReported_ keeps the notice to one.
    if (++missingPolls_ < 4 || missingReported_)
        return;
    missingReported_ = true;
    windowVisible_ = false;
    lastReportedWindowFrame_.reset();
    // Posted ahead of the stop notice, so the owner first learns that the window has no frame any
    // more.
    notifyFrame(std::nullopt);
    endByItself(QStringLiteral("共享窗口已关闭或最小化,屏幕共享已结束"), false);
}

void MeetingScreenCapture::windowPaused()
{
    // The window still exists, so the count towards ending starts over. While windowVisible_ is
    // false, deliver() drops the frames, and the early return below limits the owner's notice to
    // one per pause.
    missingPolls_ = 0;
    missingReported_ = false;
    if (!windowVisible_)
        return;
    windowVisible_ = false;
    lastReportedWindowFrame_.reset();
    notifyFrame(std::nullopt);
}

void MeetingScreenCapture::windowFrameChanged(const QRect &frame, const qv::capture::ShareableContent &content)
{
    missingPolls_ = 0;
    missingReported_ = false;
    windowVisible_ = true;
    // Pausing clears the last reported frame, so a window that comes back at the same place is
    // reported again.
    if (!lastReportedWindowFrame_ || !frameClose(*lastReportedWindowFrame_, frame, 0.5)) {
        lastReportedWindowFrame_ = frame;
        notifyFrame(MeetingScreenSource::appKitFrame(frame));
    }
    const auto under = display(frame, content);
    const bool moved = under && display_ && under->id != display_->id;
    // When the snapshot lists no display, the last known one serves; a target without width ends
    // the update below.
    const qv::capture::CaptureDisplay target = under ? *under : display_.value_or(qv::capture::CaptureDisplay {});
    if (target.frame.width() <= 0)
        return;
    // The output size stays as it was at the start even when the window is resized. Only the crop
    // follows the window, shaped by that size: 1280 by 720 asks for an aspect of about 1.78.
    const QRectF crop = MeetingNativeLogic::shareCropRect(QRectF(frame), QRectF(target.frame),
                                                          double(configuration_.size.width()) /
                                                              std::max(configuration_.size.height(), 1));
    const QRect area = crop.translated(target.frame.topLeft()).toAlignedRect();
    // Our windows that stay in the picture (the annotation overlay) may open after the share began.
    qv::capture::ContentFilter filter = windowFilter(content, target, area);
    // Each replacement opens a whole new stream, so a poll that finds the same display, crop and
    // kept windows stops here.
    if (!moved && area == configuration_.filter.area && filter.keptWindowIds == configuration_.filter.keptWindowIds)
        return;
    qv::capture::StreamConfiguration configuration = configuration_;
    configuration.filter = std::move(filter);
    const auto replaced = replaceStream(std::move(configuration));
    if (replaced.ok()) {
        // display_ changes only together with the stream, so after a failed change of display the
        // next poll still sees the window as moved.
        display_ = target;
        return;
    }
    if (!moved) {
        // The crop stays as it was; the next poll asks again.
        quorvaneDebugLog(QStringLiteral("meeting screen crop update failed: ") + replaced.error().message);
        return;
    }
    const QString reason = QStringLiteral("共享窗口换屏失败:") + replaced.error().message;
    qv::onMain([this, self = qv::WeakRef<MeetingScreenCapture>(this), reason] {
        if (!self)
            return;
        std::function<void(const QString &)> handler;
        {
            std::lock_guard guard(handlerLock_);
            handler = onStopped_;
        }
        if (handler)
            handler(reason);
    });
}

void MeetingScreenCapture::endByItself(const QString &reason, bool stopping)
{
    // With stopping set, later frames and polls are turned away just as after stop(). Without it,
    // the cancelled timer and the empty stream_ are what keep the capture quiet.
    if (stopping)
        stopping_ = true;
    if (exclusionTimer_)
        exclusionTimer_->cancel();
    exclusionTimer_.reset();
    // Taking the stream out of stream_ first makes streamEnded() ignore the ending that this stop
    // may cause.
    if (auto stream = std::move(stream_))
        stream->stop();
    qv::onMain([this, self = qv::WeakRef<MeetingScreenCapture>(this), reason, silencedByStop = !stopping] {
        // When the capture is left running, a stop() by the owner meanwhile silences the notice.
        if (!self || (silencedByStop && stopping_))
            return;
        // The handler is copied under the lock and called after its release, so it may set
        // handlers or stop the capture without meeting a lock held here.
        std::function<void(const QString &)> handler;
        {
            std::lock_guard guard(handlerLock_);
            handler = onStopped_;
        }
        if (handler)
            handler(reason);
    });
}

// An absent frame tells the owner that the shared window is paused or gone. The weak reference
// drops the notice when the capture is destroyed before the main thread gets to it.
void MeetingScreenCapture::notifyFrame(const std::optional<QRect> &frame)
{
    qv::onMain([this, self = qv::WeakRef<MeetingScreenCapture>(this), frame] {
        if (!self)
            return;
        std::function<void(const std::optional<QRect> &)> handler;
        {
            std::lock_guard guard(handlerLock_);
            handler = onSourceFrameChanged_;
        }
        if (handler)
            handler(frame);
    });
}

bool MeetingScreenCapture::frameClose(const QRect &a, const QRect &b, double tolerance)
{
    // The rectangles hold whole numbers, so with the tolerance of 0.5 used here only equal ones
    // are close: 100 and 101 already differ by 1.
    return std::abs(a.x() - b.x()) < tolerance && std::abs(a.y() - b.y()) < tolerance &&
           std::abs(a.width() - b.width()) < tolerance && std::abs(a.height() - b.height()) < tolerance;
}

void MeetingScreenCapture::deliver(std::uint64_t generation, const qv::VideoFrame &frame)
{
    Q_ASSERT(queue_.isCurrent());
    // stream_ is still empty between the start of a stream and its publication, so frames arriving
    // that early are dropped, as are those of an earlier generation and those of a paused window.
    if (stopping_ || generation != generation_ || !stream_ || !windowVisible_)
        return;
    std::lock_guard guard(handlerLock_);
    if (onPixelBuffer_)
        onPixelBuffer_(frame);
}

void MeetingScreenCapture::loadSources(std::shared_ptr<qv::capture::ScreenCapturer> capturer,
                                       std::function<void(std::vector<MeetingScreenSource>)> completion)
{
    // The snapshot is taken on a pool thread, and the job's share in the capturer keeps it alive
    // until then. A failure is logged and gives an empty list, which the completion cannot tell
    // from having nothing to share.
    QThreadPool::globalInstance()->start(
        [capturer = std::move(capturer), completion = std::move(completion), ownPid = currentPid()] {
            std::vector<MeetingScreenSource> sources;
            const auto content = capturer->content();
            if (content.ok()) {
                sources = MeetingScreenSource::fromContent(content.value(), ownPid);
            } else {
                const qv::Error &error = content.error();
                quorvaneDebugLog(QStringLiteral("screen-capture: ShareableContent 失败 %1 (domain=%2 code=%3)")
                                     .arg(error.message, error.domain)
                                     .arg(error.code));
            }
            qv::onMain([completion, sources = std::move(sources)] { completion(sources); });
        });
}

std::optional<qv::capture::CaptureDisplay> MeetingScreenCapture::display(const QRect &rect,
                                                                         const qv::capture::ShareableContent &content)
{
    std::optional<qv::capture::CaptureDisplay> best;
    qint64 bestOverlap = 0;
    for (const auto &display : content.displays) {
        const QRect overlap = rect.intersected(display.frame);
        const qint64 area = overlap.isEmpty() ? 0 : qint64(overlap.width()) * overlap.height();
        // The largest overlap wins and a tie stays with the earlier display. A window from x 1800,
        // 320 wide, across two displays each 1920 wide covers 120 columns of the first and 200 of
        // the second, so the second is chosen.
        if (!best || area > bestOverlap) {
            best = display;
            bestOverlap = area;
        }
    }
    return best;
}

bool MeetingScreenCapture::staysInPicture(const qv::capture::CaptureWindow &window, std::uint32_t ownPid)
{
    // Windows of other processes fail the first test. One of ours stays by its overlay title or by
    // a recorded level of at least kKeptWindowLevel.
    return window.pid == ownPid &&
           (window.title == kAnnotationOverlayTitle || qv::capture::recordedWindowLevel(window.id) >= kKeptWindowLevel);
}

std::vector<std::uint32_t> MeetingScreenCapture::ownNormalWindows(const qv::capture::ShareableContent &content,
                                                                  const qv::capture::CaptureDisplay &display,
                                                                  std::uint32_t ownPid)
{
    std::vector<std::uint32_t> ids;
    for (const auto &window : content.windows) {
        // Takes our own visible windows on this display that staysInPicture() turns down; a
        // display share leaves them out of its picture.
        if (window.onScreen && window.frame.intersects(display.frame) && window.pid == ownPid &&
            !staysInPicture(window, ownPid))
            ids.push_back(window.id);
    }
    return ids;
}

std::vector<std::uint32_t> MeetingScreenCapture::otherWindows(const qv::capture::ShareableContent &content,
                                                              std::uint32_t keptWindowId,
                                                              const qv::capture::CaptureDisplay &display,
                                                              std::uint32_t ownPid)
{
    std::vector<std::uint32_t> ids;
    for (const auto &window : content.windows) {
        // Unlike ownNormalWindows(), this does not ask for our process, so windows of other
        // programs are listed as well; the kept window and ours that stay in the picture are not.
        if (window.onScreen && window.frame.intersects(display.frame) && window.id != keptWindowId &&
            !staysInPicture(window, ownPid))
            ids.push_back(window.id);
    }
    return ids;
}

qv::capture::ContentFilter MeetingScreenCapture::makeDisplayFilter(const qv::capture::CaptureDisplay &display,
                                                                   std::vector<std::uint32_t> excludedWindowIds)
{
    qv::capture::ContentFilter filter;
    // The whole display is the area, already in desktop coordinates, so no translation is needed
    // as it is for a window's crop.
    filter.area = display.frame;
    filter.excludedWindowIds = std::move(excludedWindowIds);
    return filter;
}
