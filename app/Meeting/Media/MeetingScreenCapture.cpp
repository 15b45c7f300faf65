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
    static const char *const texts[] = {
        "", "没有可共享的显示器", "窗口当前不可共享(已关闭、最小化或在其它桌面)", "共享窗口所在显示器已消失",
        "", "屏幕共享已取消"};
    return {MeetingScreenCapture::kErrorDomain, code, QString::fromUtf8(texts[code])};
}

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
    stop();
}

void MeetingScreenCapture::setOnPixelBuffer(PixelBufferHandler handler)
{
    std::lock_guard guard(handlerLock_);
    onPixelBuffer_ = std::move(handler);
}

qv::Result<MeetingScreenCapture::Setup> MeetingScreenCapture::setup(const MeetingScreenSource &source, int maxWidth,
                                                                    int maxHeight, int fps) const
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
    if (source.kind == MeetingScreenSource::Kind::window) {
        const auto window = std::ranges::find(content.windows, source.id, &qv::capture::CaptureWindow::id);
        if (window == content.windows.end() || !window->onScreen || window->frame.width() < kMinWindowSide ||
            window->frame.height() < kMinWindowSide)
            return captureError(2);
        const auto display = MeetingScreenCapture::display(window->frame, content);
        if (!display)
            return captureError(3);
        const double aspect = double(window->frame.width()) / std::max(window->frame.height(), 1);
        setup.outputSize = MeetingNativeLogic::fitSize(aspect, maxWidth, maxHeight);
        const QRectF crop = MeetingNativeLogic::shareCropRect(QRectF(window->frame), QRectF(display->frame),
                                                              double(setup.outputSize.width()) /
                                                                  std::max(setup.outputSize.height(), 1));
        setup.configuration.filter.area = crop.translated(display->frame.topLeft()).toAlignedRect();
        // Only the shared window and our windows that stay in the picture are drawn: windows that
        // open later stay out too.
        std::vector<std::uint32_t> kept {source.id};
        for (const auto &other : content.windows) {
            if (other.onScreen && other.frame.intersects(display->frame) && staysInPicture(other, ownPid_))
                kept.push_back(other.id);
        }
        setup.configuration.filter.keptWindowIds = std::move(kept);
    } else {
        auto display = std::ranges::find(content.displays, source.id, &qv::capture::CaptureDisplay::id);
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

qv::Result<QSize> MeetingScreenCapture::start(const MeetingScreenSource &source, int maxWidth, int maxHeight, int fps)
{
    stop();
    const int rate = std::max(fps, 1);
    std::uint64_t generation = 0;
    queue_.sync([&] {
        source_ = source;
        stopping_ = false;
        generation = ++generation_;
    });
    auto prepared = setup(source, maxWidth, maxHeight, rate);
    if (!prepared.ok())
        return prepared.error();
    queue_.sync([&] { outputSize_ = prepared.value().outputSize; });
    auto opened =
        capturer_->openStream(prepared.value().configuration, scheduler_, queue_,
                              [this, generation](const qv::VideoFrame &frame) { deliver(generation, frame); });
    if (!opened.ok())
        return opened.error();
    std::unique_ptr<qv::capture::CaptureStream> stream = std::move(opened.value());
    if (auto started = stream->start(); !started.ok()) {
        stream->stop();
        return started.error();
    }
    bool cancelled = false;
    queue_.sync([&] {
        cancelled = stopping_ || generation != generation_;
        if (cancelled)
            return;
        stream_ = std::move(stream);
        configuration_ = prepared.value().configuration;
        display_ = prepared.value().display;
        if (display_)
            scheduleExclusionRefresh(generation);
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
        stream = std::move(stream_);
        source_.reset();
        display_.reset();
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
    return capturer_->openStream(configuration, scheduler_, queue_,
                                 [this, generation](const qv::VideoFrame &frame) { deliver(generation, frame); });
}

void MeetingScreenCapture::scheduleExclusionRefresh(std::uint64_t generation)
{
    Q_ASSERT(queue_.isCurrent());
    exclusionTimer_ =
        scheduler_.after(kWindowPollInterval, queue_, [this, generation] { refreshExclusion(generation); });
}

void MeetingScreenCapture::refreshExclusion(std::uint64_t generation)
{
    Q_ASSERT(queue_.isCurrent());
    if (stopping_ || generation != generation_ || !display_)
        return;
    scheduleExclusionRefresh(generation);
    const auto content = capturer_->content();
    if (!content.ok())
        return;
    auto excluded = ownNormalWindows(content.value(), *display_, ownPid_);
    if (excluded == configuration_.filter.excludedWindowIds)
        return;
    qv::capture::StreamConfiguration configuration = configuration_;
    configuration.filter.excludedWindowIds = std::move(excluded);
    auto opened = open(configuration, generation);
    if (!opened.ok() || !opened.value()->start().ok())
        return; // the running stream carries on; the next poll tries again
    std::unique_ptr<qv::capture::CaptureStream> replaced = std::exchange(stream_, std::move(opened.value()));
    configuration_ = std::move(configuration);
    replaced->stop();
}

void MeetingScreenCapture::deliver(std::uint64_t generation, const qv::VideoFrame &frame)
{
    Q_ASSERT(queue_.isCurrent());
    if (stopping_ || generation != generation_ || !stream_)
        return;
    std::lock_guard guard(handlerLock_);
    if (onPixelBuffer_)
        onPixelBuffer_(frame);
}

void MeetingScreenCapture::loadSources(std::shared_ptr<qv::capture::ScreenCapturer> capturer,
                                       std::function<void(std::vector<MeetingScreenSource>)> completion)
{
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
        if (!best || area > bestOverlap) {
            best = display;
            bestOverlap = area;
        }
    }
    return best;
}

bool MeetingScreenCapture::staysInPicture(const qv::capture::CaptureWindow &window, std::uint32_t ownPid)
{
    return window.pid == ownPid &&
           (window.title == kAnnotationOverlayTitle || qv::capture::recordedWindowLevel(window.id) >= kKeptWindowLevel);
}

std::vector<std::uint32_t> MeetingScreenCapture::ownNormalWindows(const qv::capture::ShareableContent &content,
                                                                  const qv::capture::CaptureDisplay &display,
                                                                  std::uint32_t ownPid)
{
    std::vector<std::uint32_t> ids;
    for (const auto &window : content.windows) {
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
    filter.area = display.frame;
    filter.excludedWindowIds = std::move(excludedWindowIds);
    return filter;
}
