/*
 * Captures one screen selection and hands pictures, sound chunks and window movements to the
 * sender's callbacks. startCapture() posts runStartTask(), which lists the screen, builds a
 * filter, opens the streams and publishes them in stream_; pictures then arrive in
 * handleVideoFrame() and sound in handleAudioSample(). A separate timer chain polls the shared
 * window and passes changes through windowFrameDidChange() to scheduleSettle(). Each group of
 * state has its own mutex, and callbacks are copied out under callbackLock_ and run after it is
 * released. stop() sets a flag that is not cleared again, so another share needs a new source,
 * while restartStream() swaps streams within one.
 */
#include "sdk/ScreenShare/SCKScreenSource.h"

#include "platform/audio/ShareSoundMix.h"
#include "platform/base/DebugLog.h"
#include "sdk/ScreenShare/H265ScreenShareService.h"

#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace {

using qv::capture::CaptureDisplay;
using qv::capture::CaptureWindow;
using qv::capture::ShareableContent;

// The wait before the first poll and between one firing and the next.
constexpr std::chrono::milliseconds kPollInterval {1000};
// Counted from the latest accepted frame. A change polled at 0 ms is reported at about 700 ms,
// ahead of the next poll at about 1000 ms.
constexpr std::chrono::milliseconds kSettleDelay {700};
constexpr std::int64_t kAudioStatsIntervalMs = 2000;
// A picture's pixel format as a four-character code read as a number: 'BGRA', or 'y420' for the
// planar 4:2:0 the stream delivers.
std::uint32_t pixelFormatCode(qv::PixelFormat format)
{
    // Each code packs four ASCII bytes with the first character on top: 'y' 0x79, '4' 0x34, '2'
    // 0x32, '0' 0x30 give 0x79343230. The log prints it in decimal, so planar 4:2:0 shows as
    // 2033463856.
    switch (format) {
    case qv::PixelFormat::BGRA:
        return 0x42475241;
    case qv::PixelFormat::NV12:
        return 0x34323076; // '420v'
    case qv::PixelFormat::I420:
        break;
    }
    return 0x79343230;
}

void log(const QString &text)
{
    quorvaneDebugLog(QStringLiteral("capture: ") + text);
}

QString describe(const QRectF &rect)
{
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(rect.x(), 0, 'f', 1)
        .arg(rect.y(), 0, 'f', 1)
        .arg(rect.width(), 0, 'f', 1)
        .arg(rect.height(), 0, 'f', 1);
}

// Rounds toward zero for the log, so 15.9 gives 15 and -0.5 gives 0. NaN and infinity become 0
// first, because converting them to an integer is undefined.
QString truncated(double value)
{
    return QString::number(std::isfinite(value) ? std::int64_t(std::trunc(value)) : 0);
}

// A selection id that is present but 0 counts as absent; ids beyond 32 bits name no window.
std::optional<std::uint32_t> selected(const std::optional<std::uint64_t> &id)
{
    // The empty test has to come first, as the others dereference the id. Without the upper bound,
    // 4294967297 would narrow to 1 and pick an unrelated window.
    if (!id || *id == 0 || *id > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;
    return std::uint32_t(*id);
}

bool frameClose(const QRectF &a, const QRectF &b, double tolerance)
{
    return std::abs(a.x() - b.x()) < tolerance && std::abs(a.y() - b.y()) < tolerance &&
           std::abs(a.width() - b.width()) < tolerance && std::abs(a.height() - b.height()) < tolerance;
}

// Compares in 64 bits, so a configured id beyond 32 bits matches nothing instead of being cut down
// to some other window's id.
bool contains(const std::vector<std::uint64_t> &ids, std::uint32_t id)
{
    return std::ranges::find(ids, std::uint64_t(id)) != ids.end();
}

} // namespace

// One opened capture, shared between stream_ and the start task that built it. Either side may
// stop it, so stop() can be reached twice for the same stream.
struct SCKScreenSource::ActiveStream {
    // Set from streamSerial_ before the stream opens; real serials begin at 1.
    std::uint64_t serial = 0;
    std::unique_ptr<qv::capture::CaptureStream> video;
    std::unique_ptr<qv::SharedSound::Stream> audio;

    // Sound ends by destroying its stream, while the video object is stopped but kept until the
    // last holder lets go of the ActiveStream.
    void stop()
    {
        audio.reset();
        if (video)
            video->stop();
    }
};

SCKScreenSource::Platform SCKScreenSource::Platform::live()
{
    return Platform {qv::capture::ScreenCapturer::create(), qv::SharedSound::create(), [] { return true; },
                     [](std::function<void()> task) { QThreadPool::globalInstance()->start(std::move(task)); }};
}

// The constructor is private, so sources made here are owned by a shared_ptr from the start.
// shared_from_this() and weak_from_this() depend on that.
std::shared_ptr<SCKScreenSource> SCKScreenSource::create(qv::Clock &clock, qv::Scheduler &scheduler, Platform platform)
{
    // The last reference may go on one of the source's own queues (a picture or timer holding it
    // when the sender lets go); a queue cannot join itself, so the source is then destroyed on a
    // pool thread.
    return std::shared_ptr<SCKScreenSource>(new SCKScreenSource(clock, scheduler, std::move(platform)),
                                            [](SCKScreenSource *source) {
                                                if (source->queue_.isCurrent() || source->audioQueue_.isCurrent())
                                                    QThreadPool::globalInstance()->start([source] { delete source; });
                                                else
                                                    delete source;
                                            });
}

// The statistics clock starts at construction, so the first periodic sound line waits a full
// interval instead of coming with the first chunk.
SCKScreenSource::SCKScreenSource(qv::Clock &clock, qv::Scheduler &scheduler, Platform platform)
    : clock_(clock)
    , scheduler_(scheduler)
    , platform_(std::move(platform))
    , audioStatsAtMs_(clock.monotonicMs())
{}

// Ends the stream while the queues its handlers post to still exist: they are declared last in the
// class and so are destroyed first once this body returns. The stream is moved out and stopped
// without streamLock_, which handleVideoFrame() also takes.
SCKScreenSource::~SCKScreenSource()
{
    std::shared_ptr<ActiveStream> stream;
    {
        std::lock_guard guard(streamLock_);
        stream = std::move(stream_);
    }
    log(QStringLiteral("SCKScreenSource deinit (stream=%1)").arg(stream ? "still-set" : "nil"));
    if (stream)
        stream->stop();
}

// Like the other setters, this only swaps the slot. A call already under way uses the copy made by
// callback(), so the previous function may still finish after the swap.
void SCKScreenSource::setOnPixelBuffer(PixelBufferCallback callback)
{
    std::lock_guard guard(callbackLock_);
    onPixelBuffer_ = std::move(callback);
}

void SCKScreenSource::setOnError(ErrorCallback callback)
{
    std::lock_guard guard(callbackLock_);
    onError_ = std::move(callback);
}

void SCKScreenSource::setOnAudioFrame(AudioFrameCallback callback)
{
    std::lock_guard guard(callbackLock_);
    onAudioFrame_ = std::move(callback);
}

void SCKScreenSource::setOnWindowGeometryChanged(WindowGeometryCallback callback)
{
    std::lock_guard guard(callbackLock_);
    onWindowGeometryChanged_ = std::move(callback);
}

// Relative to the display's top left corner, and set only by a window share. Whole-display starts
// clear it.
std::optional<QRectF> SCKScreenSource::currentCropRect() const
{
    std::lock_guard guard(frameLock_);
    return currentCropRect_;
}

bool SCKScreenSource::stopped() const
{
    std::lock_guard guard(stopLock_);
    return stoppedFlag_;
}

// ---- start task ----

void SCKScreenSource::startCapture(std::optional<QRectF> cropRectOverride)
{
    // The strong reference keeps the source alive until the start has run, even if the sender lets
    // go in the meantime.
    platform_.runTask([self = shared_from_this(), cropRectOverride] { self->runStartTask(cropRectOverride); });
}

// Raises the flag before the old stream is taken out, so pictures and sound arriving during the
// swap are dropped. It comes down again in runStartTask() once the new stream runs, or in
// endEarly() or startFailed().
void SCKScreenSource::restartStream(std::optional<QRectF> cropRect)
{
    isRestarting_ = true;
    std::shared_ptr<ActiveStream> old;
    {
        std::lock_guard guard(streamLock_);
        old = std::move(stream_);
    }
    // Stopped outside streamLock_, so a picture handler waiting for that lock is not held up by
    // the stop.
    if (old)
        old->stop();
    startCapture(cropRect);
}

// Reduces the configured exclusions to ids that are listed now, on screen and overlapping this
// display. A window starting at x=1920 beside a display covering 0 to 1919 does not overlap it and
// is left out.
std::vector<std::uint32_t> SCKScreenSource::excludedWindows(const CaptureDisplay &display,
                                                            const ShareableContent &content) const
{
    std::vector<std::uint32_t> excluded;
    if (excludeWindowIds.empty())
        return excluded;
    for (const CaptureWindow &window : content.windows)
        if (contains(excludeWindowIds, window.id) && window.onScreen && window.frame.intersects(display.frame))
            excluded.push_back(window.id);
    return excluded;
}

// Ends a start whose selection cannot be met. The text reaches the user unchanged, with no
// permission check, unlike in startFailed().
void SCKScreenSource::endEarly(const QString &text)
{
    // A restart that ends here would otherwise leave the flag set for the rest of the share: no
    // picture delivered and no window polled.
    isRestarting_ = false;
    if (const auto report = callback(onError_))
        report(text);
}

// Ends a start that broke on a capture error. The log keeps the technical description in both
// cases, but without recording permission the user is told to grant it instead of being shown the
// description.
void SCKScreenSource::startFailed(const QString &description)
{
    log(QStringLiteral("启动失败 ") + description);
    // A platform without a permission check counts as permitted.
    const bool permitted = !platform_.screenRecordingPermitted || platform_.screenRecordingPermitted();
    if (const auto report = callback(onError_))
        report(permitted ? QStringLiteral("启动采集失败: ") + description
                         : QStringLiteral("屏幕录制权限未开启,请在系统设置中授权后重试"));
    isRestarting_ = false;
}

// Tries a display first, then a listed window, then the main or first display; with both ids set
// the display wins. stop() may come from another thread at any moment, so the flag is tested again
// after the slow steps. The public configuration fields are read here without a lock and must not
// change while the task runs.
void SCKScreenSource::runStartTask(std::optional<QRectF> cropRectOverride)
{
    log(QStringLiteral("startCapture task begin"));
    if (stopped())
        return;
    const auto listed = platform_.screen->content();
    if (!listed) {
        startFailed(listed.error().message);
        return;
    }
    if (stopped())
        return;
    // Refers into listed, as do the iterators below, so listed has to stay in scope until the
    // function ends.
    const ShareableContent &content = listed.value();
    // Empty only when there is neither a primary display nor any listed one.
    const auto mainOrFirst = [&]() -> std::optional<CaptureDisplay> {
        if (auto main = H265ScreenShareService::primaryDisplay(content))
            return main;
        if (!content.displays.empty())
            return content.displays.front();
        return std::nullopt;
    };

    qv::capture::StreamConfiguration configuration;
    std::optional<std::uint32_t> audioProcess;
    const auto displayId = selected(shareDisplayId);
    const auto windowId = selected(shareWindowId);
    // end() stands both for no window chosen and for a chosen window that is no longer listed.
    // Either way the code falls through to sharing a whole display.
    const auto sharedWindow =
        windowId ? std::ranges::find(content.windows, *windowId, &CaptureWindow::id) : content.windows.end();
    if (displayId) {
        const auto display = std::ranges::find(content.displays, *displayId, &CaptureDisplay::id);
        if (display == content.displays.end()) {
            endEarly(QStringLiteral("找不到所选显示器"));
            return;
        }
        configuration.filter.area = display->frame;
        configuration.filter.excludedWindowIds = excludedWindows(*display, content);
        // Drops a crop left by an earlier window start, since a whole display has none.
        std::lock_guard guard(frameLock_);
        currentCropRect_.reset();
        // The number logged is the length of the configured list; the filter may hold fewer, as
        // excludedWindows() skips windows that are off screen or elsewhere.
        log(QStringLiteral("整屏共享(指定显示器) id=%1 display=%2 排除窗口数=%3")
                .arg(*displayId)
                .arg(describe(display->frame))
                .arg(excludeWindowIds.size()));
    } else if (sharedWindow != content.windows.end()) {
        const CaptureWindow &window = *sharedWindow;
        std::optional<CaptureDisplay> display;
        // Takes the first overlapping display in list order, not the one with the largest overlap.
        // A window outside every display is measured against the main or first one.
        const auto intersecting = std::ranges::find_if(
            content.displays, [&](const CaptureDisplay &d) { return d.frame.intersects(window.frame); });
        display = intersecting != content.displays.end() ? std::optional(*intersecting) : mainOrFirst();
        if (!display) {
            endEarly(QStringLiteral("没有可用屏幕"));
            return;
        }
        // Feeds only the log line below; the filter names the windows to keep instead.
        std::vector<std::uint32_t> excluded;
        for (const CaptureWindow &other : content.windows)
            if (other.id != window.id && !contains(includeWindowIds, other.id))
                excluded.push_back(other.id);
        // Also true when no exclusions are configured, since all_of over an empty list holds.
        const bool allExcluded = std::ranges::all_of(
            excludeWindowIds, [&](std::uint64_t id) { return std::ranges::find(excluded, id) != excluded.end(); });
        // Moves the window from desktop space into the display's own. A window at (2020, 100)
        // sized 800x600 on a display at (1920, 0) gives the crop (100, 100, 800, 600). A window
        // hanging over the left or top edge gives a negative origin.
        const QRectF frame(window.frame);
        const QRectF crop(frame.x() - display->frame.x(), frame.y() - display->frame.y(), frame.width(),
                          frame.height());
        // The picture is the window's own rectangle, drawn from the window and the ones kept with it.
        configuration.filter.area = window.frame;
        // The shared window goes in first and is kept even with no companions configured. Ids that
        // are 0 or too large for 32 bits are skipped.
        std::vector<std::uint32_t> kept {window.id};
        for (const std::uint64_t id : includeWindowIds)
            if (id != 0 && id <= std::numeric_limits<std::uint32_t>::max())
                kept.push_back(std::uint32_t(id));
        configuration.filter.keptWindowIds = kept;
        // Lets the sound target below be narrowed to the process owning the window.
        audioProcess = window.pid;
        {
            // lastWindowFrame_ becomes the baseline for polling, so a window that has not moved
            // since this start is not reported as changed.
            std::lock_guard guard(frameLock_);
            currentCropRect_ = crop;
            lastWindowFrame_ = frame;
        }
        // Joined rather than filled in with arg(): a title holding "%1" must stay as it is.
        log(QStringLiteral("共享窗口(排除法) id=") + QString::number(window.id) + QStringLiteral(" title=") +
            window.title.value_or(QString()) + QStringLiteral(" window=") + describe(frame) + QStringLiteral(" crop=") +
            describe(crop) + QStringLiteral(" 排除数=") + QString::number(excluded.size()) +
            QStringLiteral(" 叠加窗口数=") + QString::number(includeWindowIds.size()) + QStringLiteral(" 含排除清单=") +
            (allExcluded ? QStringLiteral("true") : QStringLiteral("false")));
    } else {
        const auto display = mainOrFirst();
        if (!display) {
            endEarly(QStringLiteral("没有可用屏幕"));
            return;
        }
        // Exclusions are matched against the whole display even when an override narrows the area.
        // On a display at (1920, 0) the override (100.5, 50, 800, 600) becomes (2020.5, 50, 800,
        // 600), then grows to whole pixels: x 2020, width 801.
        configuration.filter.excludedWindowIds = excludedWindows(*display, content);
        // The override is in the display's own space.
        configuration.filter.area =
            cropRectOverride ? cropRectOverride->translated(display->frame.topLeft()).toAlignedRect() : display->frame;
        std::lock_guard guard(frameLock_);
        // Cleared even with an override, so currentCropRect() stays empty for this kind of share.
        currentCropRect_.reset();
        log(QStringLiteral("整屏共享 display=%1 排除窗口数=%2")
                .arg(describe(display->frame))
                .arg(excludeWindowIds.size()));
    }

    // Stream configuration.
    const double width = size.width();
    const double height = size.height();
    // Tested as doubles before the conversion to int. NaN would pass every comparison here, hence
    // isfinite(). The conversion cuts the fraction, so 1280.7 becomes 1280, and anything below 1
    // is refused because it would become 0.
    if (!std::isfinite(width) || !std::isfinite(height) || width < 1 || height < 1 ||
        width > qv::VideoFrame::kMaxSide || height > qv::VideoFrame::kMaxSide) {
        startFailed(QStringLiteral("invalid picture size %1x%2").arg(width).arg(height));
        return;
    }
    configuration.size = QSize(int(width), int(height));
    configuration.frameRate = frameRate;
    configuration.showsCursor = true;
    // The sender's encoder takes 4:2:0: converted while the screen is read, the picture is not
    // copied once more as BGRA first.
    configuration.pixelFormat = qv::PixelFormat::I420;

    auto active = std::make_shared<ActiveStream>();
    {
        // The number is needed before the stream opens, as the picture handler captures it. After
        // a restart moves from 1 to 2, a late picture from stream 1 no longer matches stream_ and
        // is dropped.
        std::lock_guard guard(streamLock_);
        active->serial = ++streamSerial_;
    }
    // The source owns the stream and the stream owns the handler, so a strong reference in the
    // handler would keep all three alive for good.
    std::weak_ptr<SCKScreenSource> weak = weak_from_this();
    auto opened = platform_.screen->openStream(configuration, scheduler_, queue_,
                                               [weak, serial = active->serial](const qv::VideoFrame &frame) {
                                                   if (const auto self = weak.lock())
                                                       self->handleVideoFrame(serial, frame);
                                               });
    if (!opened) {
        startFailed(opened.error().message);
        return;
    }
    active->video = std::move(opened).value();
    QString audioLabel = QStringLiteral("关");
    if (captureAudio) {
        // Names a process only for a window share; otherwise the target stays empty.
        const qv::SharedSound::Target target {sharedWindow != content.windows.end() && !displayId ? audioProcess
                                                                                                  : std::nullopt};
        // The handler runs on the sound system's thread and must not hold the source there: the
        // last reference going on that thread would tear the sound stream down from inside its
        // own callback. The queue outlives the stream, which the source ends before its queues.
        qv::SerialQueue *audioQueue = &audioQueue_;
        const auto handler = [weak, audioQueue](const qv::SoundSample &sample) {
            audioQueue->async([weak, sample] {
                if (const auto source = weak.lock())
                    source->handleAudioSample(sample);
            });
        };
        // A missing sound system is turned into an error value so that it takes the same path as a
        // stream that failed to start.
        auto sound = platform_.sound ? platform_.sound->start(target, handler)
                                     : qv::Result<std::unique_ptr<qv::SharedSound::Stream>>(
                                           qv::Error {QString(), 0, QStringLiteral("no sound system")});
        if (sound) {
            active->audio = std::move(sound).value();
            audioLabel = QStringLiteral("开");
        } else {
            // Sound is optional: the start carries on with pictures alone.
            logAudioProblemOnce(QStringLiteral("音频采集输出挂载失败(") + sound.error().message +
                                QStringLiteral("),本次只共享画面"));
        }
    }

    // A stop() that came while the streams were opening found nothing in stream_ to end, so this
    // task has to end them itself.
    if (stopped()) {
        active->stop();
        return;
    }
    {
        // Published before start(), because handleVideoFrame() drops pictures whose serial is not
        // that of stream_. The other order could lose the first pictures.
        std::lock_guard guard(streamLock_);
        stream_ = active;
    }
    if (const auto started = active->video->start(); !started) {
        startFailed(started.error().message);
        return;
    }
    // Covers a stop() that ran after the check above but before stream_ was set. It raises the
    // flag before looking for a stream, so the flag is visible here.
    if (stopped()) {
        active->stop();
        return;
    }
    // Only now are pictures let through after a restart; those arriving earlier were dropped.
    isRestarting_ = false;
    log(QStringLiteral("SCStream 已开始(%1x%2@%3fps 共享声音=%4)")
            .arg(configuration.size.width())
            .arg(configuration.size.height())
            .arg(frameRate)
            .arg(audioLabel));
}

// ---- samples ----

void SCKScreenSource::handleVideoFrame(std::uint64_t serial, const qv::VideoFrame &frame)
{
    {
        // Held just for the comparison, so the sender's callback runs without it.
        std::lock_guard guard(streamLock_);
        if (!stream_ || stream_->serial != serial)
            return;
    }
    if (isRestarting_ || frame.isNull())
        return;
    // The count runs on across restarts, so the first-picture line appears once per source. Later
    // lines come at 30, 60 and so on, about every six seconds at the default 5 pictures per
    // second.
    const std::int64_t count = ++capturedFrames_;
    if (count == 1)
        log(QStringLiteral("收到第一帧像素 %1x%2 format=%3")
                .arg(frame.width())
                .arg(frame.height())
                .arg(pixelFormatCode(frame.format())));
    else if (count % 30 == 0)
        log(QStringLiteral("已捕获帧数 %1").arg(count));
    if (const auto deliver = callback(onPixelBuffer_))
        deliver(frame);
}

// Start and conversion problems share one flag, so whichever comes first is the only one logged
// here for the life of the source.
void SCKScreenSource::logAudioProblemOnce(const QString &text)
{
    std::lock_guard guard(audioLock_);
    if (audioUnsupportedLogged_)
        return;
    audioUnsupportedLogged_ = true;
    log(text);
}

// Counts the sample, converts it to 16-bit mono, updates the statistics and delivers it.
// audioLock_ is taken in short sections and is free while the callback runs.
void SCKScreenSource::handleAudioSample(const qv::SoundSample &sample)
{
    if (stopped() || isRestarting_)
        return;
    bool first;
    {
        std::lock_guard guard(audioLock_);
        first = ++audioCallbacks_ == 1;
    }
    if (first) {
        const qv::SoundFormat format = sample.format.value_or(qv::SoundFormat {});
        log(QStringLiteral("首个共享声音缓冲 帧=%1 采样率=%2 声道=%3 位深=%4 浮点=%5")
                .arg(sample.frameCount)
                .arg(format.sampleRate, 0, 'f', 1)
                .arg(format.channels)
                .arg(format.bitsPerChannel)
                .arg(format.isFloat ? "true" : "false"));
    }
    const auto converted = qv::downmixToMono16(sample);
    if (const auto *failure = std::get_if<qv::DownmixFailure>(&converted)) {
        using Kind = qv::DownmixFailure::Kind;
        // These two kinds get a text of their own; any other kind shows only in the failure count
        // below.
        if (failure->kind == Kind::sampleSize)
            logAudioProblemOnce(QStringLiteral("共享声音格式不支持(位深=%1 浮点=%2),已丢弃")
                                    .arg(failure->bitsPerChannel)
                                    .arg(failure->isFloat ? "true" : "false"));
        else if (failure->kind == Kind::bufferStatus)
            logAudioProblemOnce(QStringLiteral("共享声音取音频数据失败(status=%1),已丢弃").arg(failure->status));
        std::int64_t failed;
        {
            std::lock_guard guard(audioLock_);
            failed = ++audioConvertFailed_;
        }
        // Logs failures 1, 200, 400 and so on, so a stream that keeps failing does not flood the
        // log.
        if (failed == 1 || failed % 200 == 0)
            log(QStringLiteral("共享声音转换失败 %1 次(已丢弃)").arg(failed));
        return;
    }
    const auto &chunk = std::get<qv::MonoChunk>(converted);
    {
        std::lock_guard guard(audioLock_);
        ++audioFrames_;
        const auto *samples = reinterpret_cast<const std::int16_t *>(chunk.pcm.constData());
        const qsizetype count = chunk.pcm.size() / 2;
        audioSamples_ += count;
        for (qsizetype i = 0; i < count; ++i) {
            // The magnitude of -32768 is 32768, one more than a 16-bit sample can hold, so it is
            // recorded as 32767.
            const int magnitude = samples[i] == std::numeric_limits<std::int16_t>::min() ? 32767 : std::abs(samples[i]);
            audioPeak_ = std::max<std::int16_t>(audioPeak_, std::int16_t(magnitude));
        }
    }
    // Called after the block above has released audioLock_, which this method takes itself and
    // which is not recursive.
    logAudioStats(false);
    if (const auto deliver = callback(onAudioFrame_))
        deliver(chunk.pcm, chunk.sampleRate, 1, chunk.timestampUs);
}

// Prints and clears the totals gathered since the last line. The final report from stop() skips
// the interval and prints even with no frames. The duration divides by 48000, so 96000 samples
// show as 2.00s.
void SCKScreenSource::logAudioStats(bool final)
{
    if (!captureAudio)
        return;
    std::lock_guard guard(audioLock_);
    const std::int64_t now = clock_.monotonicMs();
    if (!final && now - audioStatsAtMs_ < kAudioStatsIntervalMs)
        return;
    if (!final && audioFrames_ == 0)
        return;
    log(QStringLiteral("共享声音 帧=%1 时长=%2s 峰值=%3%4")
            .arg(audioFrames_)
            .arg(audioSamples_ / 48000.0, 0, 'f', 2)
            .arg(audioPeak_)
            .arg(final ? QStringLiteral("(收尾)") : QString()));
    audioFrames_ = 0;
    audioSamples_ = 0;
    audioPeak_ = 0;
    audioStatsAtMs_ = now;
}

// ---- stop ----

void SCKScreenSource::stop()
{
    log(QStringLiteral("SCKScreenSource.stop() called"));
    {
        // Raised before anything is torn down, so start tasks, polls and sound handlers already
        // under way see it and give up.
        std::lock_guard guard(stopLock_);
        stoppedFlag_ = true;
    }
    stopGeometryMonitor();
    {
        // onError_ stays set. A picture or sound handler that copied its callback before this
        // point may still complete that one call.
        std::lock_guard guard(callbackLock_);
        onPixelBuffer_ = nullptr;
        onWindowGeometryChanged_ = nullptr;
        onAudioFrame_ = nullptr;
    }
    logAudioStats(true);
    std::shared_ptr<ActiveStream> stream;
    {
        // Copied, not moved, so stream_ stays in place while the stream is being stopped.
        std::lock_guard guard(streamLock_);
        stream = stream_;
    }
    // A start may still be running at this point; runStartTask() then finds the flag and ends its
    // own stream.
    if (!stream) {
        log(QStringLiteral("stop() 时无当前流"));
        return;
    }
    stream->stop();
    log(QStringLiteral("stopCapture 完成,旧流已停止"));
    // Cleared only if it is still the stream stopped above, as a start task may have published
    // another in between.
    std::lock_guard guard(streamLock_);
    if (stream_ == stream)
        stream_.reset();
}

// ---- window geometry ----

void SCKScreenSource::startGeometryMonitor(std::uint64_t windowId)
{
    // Has to come before the lock below, since it takes the same non-recursive mutex. It also ends
    // any earlier monitor.
    stopGeometryMonitor();
    std::lock_guard guard(geometryLock_);
    const std::uint64_t generation = ++geometryGeneration_;
    // A repeating timer: each firing polls and arms the next, until a newer monitor or a stop.
    auto fire = std::make_shared<std::function<void()>>();
    *fire = [weak = weak_from_this(), windowId, generation, next = std::weak_ptr(fire)] {
        const auto self = weak.lock();
        if (!self)
            return;
        // Runs before geometryLock_ is taken: a platform that runs tasks in place does the whole
        // listing inside this call.
        self->pollWindowFrame(windowId);
        std::lock_guard guard(self->geometryLock_);
        // The function refers to itself only weakly, because a strong reference would be a cycle.
        // The armed timer's task is what keeps it alive between firings.
        const auto again = next.lock();
        // Compared under the lock that stopGeometryMonitor() holds while advancing the number, so
        // a stop during the poll cannot be followed by a new timer.
        if (again && self->geometryGeneration_ == generation)
            self->geometryTimer_ = self->scheduler_.after(kPollInterval, self->queue_, [again] { (*again)(); });
    };
    geometryTimer_ = scheduler_.after(kPollInterval, queue_, [fire] { (*fire)(); });
}

void SCKScreenSource::pollWindowFrame(std::uint64_t windowId)
{
    // Skips this poll only; the timer chain goes on, so polling resumes by itself after a restart.
    if (stopped() || isRestarting_)
        return;
    // Listing is handed to runTask so that on the thread pool it does not hold up pictures on
    // queue_. The capturer is held by its own pointer, so the source may go away meanwhile.
    platform_.runTask([weak = weak_from_this(), screen = platform_.screen, windowId] {
        const auto listed = screen->content();
        // Stays empty both when the listing fails and when the window is not in it; both lead to
        // reportWindowMissing().
        std::optional<QRectF> frame;
        if (listed) {
            const auto &windows = listed->windows;
            const auto it = std::ranges::find_if(
                windows, [&](const CaptureWindow &window) { return std::uint64_t(window.id) == windowId; });
            if (it != windows.end())
                frame = QRectF(it->frame);
        }
        const auto self = weak.lock();
        if (!self)
            return;
        // Returns to queue_, where the geometry callbacks are meant to run.
        self->queue_.async([weak, frame] {
            const auto source = weak.lock();
            if (!source)
                return;
            if (frame)
                source->windowFrameDidChange(*frame);
            else
                source->reportWindowMissing();
        });
    });
}

// Reports an empty frame at once, without the settle delay, and once per disappearance: the flag
// is lowered when windowFrameDidChange() next accepts a usable size.
void SCKScreenSource::reportWindowMissing()
{
    if (stopped())
        return;
    {
        std::lock_guard guard(geometryLock_);
        if (windowMissingReported_)
            return;
        windowMissingReported_ = true;
    }
    if (const auto report = callback(onWindowGeometryChanged_))
        report(std::nullopt);
}

void SCKScreenSource::windowFrameDidChange(const QRectF &frame)
{
    if (stopped() || isRestarting_)
        return;
    // Returns before any state is touched, so neither the baseline frame nor the missing flag
    // changes.
    if (frame.width() < 16 || frame.height() < 16) {
        log(QStringLiteral("窗口几何异常(%1x%2 @%3,%4),忽略(疑似显示桌面/窗口总览变换态)")
                .arg(truncated(frame.width()), truncated(frame.height()), truncated(frame.x()), truncated(frame.y())));
        return;
    }
    bool wasMissing;
    {
        std::lock_guard guard(geometryLock_);
        // A window that comes back is reported even at its old position, because the sender was
        // told it had gone.
        wasMissing = windowMissingReported_;
        windowMissingReported_ = false;
    }
    {
        std::lock_guard guard(frameLock_);
        // The baseline moves only when a change is accepted, so slow drift adds up: two steps of
        // 0.3 make 0.6 and are reported on the second.
        if (lastWindowFrame_ && frameClose(*lastWindowFrame_, frame, 0.5) && !wasMissing)
            return;
        lastWindowFrame_ = frame;
    }
    scheduleSettle(frame);
}

// Keeps only the newest frame and restarts the wait. Frames at 0 ms and 500 ms give one report at
// about 1200 ms, holding the second.
void SCKScreenSource::scheduleSettle(const QRectF &frame)
{
    std::lock_guard guard(geometryLock_);
    settlePendingFrame_ = frame;
    if (settleTimer_)
        settleTimer_->cancel();
    settleTimer_ = scheduler_.after(kSettleDelay, queue_, [weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self)
            return;
        std::optional<QRectF> pending;
        {
            std::lock_guard guard(self->geometryLock_);
            // Taking the frame out means it is delivered once. If the monitor was stopped just
            // before, it is already empty and nothing is reported.
            pending = std::exchange(self->settlePendingFrame_, std::nullopt);
            self->settleTimer_.reset();
        }
        if (!pending)
            return;
        // Runs after geometryLock_ is released, so the callback may itself start or stop the
        // monitor.
        if (const auto report = self->callback(self->onWindowGeometryChanged_))
            report(*pending);
    });
}

// Cancelling deals with timers that are waiting; advancing the generation deals with a firing
// already in progress, which would otherwise arm the next one.
void SCKScreenSource::stopGeometryMonitor()
{
    std::lock_guard guard(geometryLock_);
    ++geometryGeneration_;
    if (geometryTimer_)
        geometryTimer_->cancel();
    if (settleTimer_)
        settleTimer_->cancel();
    geometryTimer_.reset();
    settleTimer_.reset();
    settlePendingFrame_.reset();
}
