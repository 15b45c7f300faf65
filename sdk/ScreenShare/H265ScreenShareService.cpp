/*
 * Sends the local screen or one window as H.265 over a relay transport, and hands the receiving
 * role to a separate receiver object. A sender connects, works out the picture size, opens an
 * encoder and then starts the capture. Each picture passes the frame-rate governor, a one-place
 * slot and the encode queue before it reaches the transport. Start, stop and resize replace the
 * encoder while pictures are in flight, so generation counters mark late work to be dropped.
 * Delegate calls are posted to the main thread, except captured audio.
 */
#include "sdk/ScreenShare/H265ScreenShareService.h"

#include "platform/base/DebugLog.h"
#include "platform/base/Executor.h"
#include "platform/base/SerialQueue.h"
#include "platform/codec/EncoderSelector.h"
#include "sdk/ScreenShare/AdaptiveFrameRate.h"
#include "sdk/ScreenShare/AnnexB.h"
#include "sdk/ScreenShare/DisplaySleepGuard.h"
#include "sdk/ScreenShare/H265ShareReceiver.h"
#include "sdk/ScreenShare/ScreenShareTransport.h"
#include "sdk/ScreenShare/SharePreviewView.h"
#include "sdk/ScreenShare/ShareReceiveView.h"
#include "sdk/ScreenShare/ShareStepStamps.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>
#include <limits>

using Quorvane::ScreenShareDelegate;
using Quorvane::ScreenShareRole;

namespace {

using namespace std::chrono_literals;

// Presentation times count pictures in 1/600 s steps, whatever the capture time.
constexpr std::int64_t kTimeScale = 600;
// Quiet time after an encode before held pictures are pushed out. Each encode starts it again, so
// it runs out only when pictures come further apart than this.
constexpr auto kFlushDelay = 150ms;
constexpr std::int64_t kPreviewIntervalMs = 150;
// Shorter runs of failures are not reported to the delegate; one successful encode sets the count
// back to 0.
constexpr int kEncodeErrorsReported = 5;
constexpr std::int64_t kEncodeErrorReportIntervalMs = 5000;
// Window frames narrower or lower than this are ignored instead of being encoded.
constexpr double kSmallestWindowSide = 16;

// The length is given explicitly because the literal begins with zero bytes, which would otherwise
// end the string at once.
const QByteArray kStartCode("\x00\x00\x00\x01", 4);

// HEVC NAL unit types of the video, sequence and picture parameter sets.
constexpr int kVps = 32;
constexpr int kSps = 33;
constexpr int kPps = 34;

int truncated(double side)
{
    // NaN fails the first comparison and so gives 0, as do negative and too large values;
    // converting those to int would be undefined.
    return side >= 0 && side < double(std::numeric_limits<int>::max()) ? int(side) : 0;
}

// An encoded picture split into the message parts: its parameter sets in index order and its
// other units, each behind a 4-byte start code.
struct AccessUnitParts {
    QByteArray parameterSets;
    QByteArray picture;
};

// Sorts the units by NAL type, so the caller can send the parameter sets in front of keyframes
// only and keep them for a later keyframe that comes without any.
AccessUnitParts splitAccessUnit(const std::vector<std::uint8_t> &data)
{
    // Wraps the encoder's bytes without copying, so `data` must outlive it. The concatenations
    // below give the returned parts storage of their own.
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data.data()), qsizetype(data.size()));
    QByteArray sets[3];
    AccessUnitParts parts;
    Quorvane::AnnexB::forEachUnit(bytes, [&](qsizetype begin, qsizetype length) {
        const QByteArray unit = bytes.mid(begin, length);
        // The type sits in bits 1 to 6 of the first header byte: 0x40 gives 32 (VPS), 0x42 gives
        // 33 (SPS), and 0x26 gives 19, a slice that goes to the picture.
        const int type = (std::uint8_t(unit[0]) >> 1) & 0x3f;
        if (type >= kVps && type <= kPps) {
            // The last of each kind wins, so none is sent twice.
            sets[type - kVps] = kStartCode + unit;
            return;
        }
        parts.picture += kStartCode + unit;
    });
    // Puts the sets out as VPS, SPS, PPS whatever order they came in; a missing one adds nothing.
    for (const QByteArray &set : sets)
        parts.parameterSets += set;
    return parts;
}

// Where the encoder runs: its pictures, its flushes and what it gives out, up to the transport.
// Shared by every service and never joined by one: a task that holds the last reference to its
// service destroys it there. It lives as long as the process: joined by a static destructor at
// exit, after the application has gone, its thread would never end.
qv::SerialQueue &encodeQueue()
{
    static auto *const queue = new qv::SerialQueue(QStringLiteral("quorvane.h265.encode"));
    return *queue;
}

QString transportText(const Quorvane::ScreenShareTransport *transport)
{
    return transport ? QString::asprintf("ScreenShareTransport(%p)", static_cast<const void *>(transport))
                     : QStringLiteral("none");
}

QString errorText(const std::optional<Quorvane::QuorvaneError> &error)
{
    return error ? QStringLiteral("QuorvaneError(code: %1, reason: \"%2\", source: %3)")
                       .arg(error->code)
                       .arg(error->reason, Quorvane::rawValue(error->source))
                 : QStringLiteral("nil");
}

// The largest even side that survives the conversion to int.
constexpr double kMaxSide = double(std::numeric_limits<int>::max() - 1);

int evenSide(double side)
{
    // NaN and negative products become 0, and so the smallest side.
    const double clamped = side >= 0 ? std::min(side, kMaxSide) : 0.0;
    // Cuts off the fraction, then rounds down to even with 2 as the floor: 719.4 becomes 718, 3.7
    // becomes 2, and 0 becomes 2.
    int value = int(clamped);
    if (value < 3)
        value = 2;
    return value & ~1;
}

} // namespace

QRectF H265ScreenShareService::appKitFrame(const QRectF &frame)
{
    // Without a GUI application there is no screen to ask for its scale, and the frame then comes
    // back unchanged.
    const QScreen *primary =
        qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::primaryScreen() : nullptr;
    return appKitFrame(frame, primary ? std::optional(primary->devicePixelRatio()) : std::nullopt);
}

QRectF H265ScreenShareService::appKitFrame(const QRectF &frame, std::optional<double> primaryScreenScale)
{
    // The negated comparison also catches NaN. With a usable scale of 2, a frame at (200, 100) of
    // 1600x900 becomes (100, 50) of 800x450.
    if (!primaryScreenScale || !(*primaryScreenScale > 0) || !std::isfinite(*primaryScreenScale))
        return frame;
    const double scale = *primaryScreenScale;
    return QRectF(frame.x() / scale, frame.y() / scale, frame.width() / scale, frame.height() / scale);
}

QSizeF H265ScreenShareService::fitSize(QSizeF size, QSizeF maxSize)
{
    if (!(size.width() > 0) || !(size.height() > 0))
        return maxSize;
    // The smaller ratio keeps both sides inside the box, and it enlarges as well as shrinks:
    // 640x480 in a 1920x1080 box has ratios 3 and 2.25, so the result is 1440x1080.
    const double scale = std::min(maxSize.width() / size.width(), maxSize.height() / size.height());
    return QSizeF(evenSide(size.width() * scale), evenSide(size.height() * scale));
}

std::optional<qv::capture::CaptureDisplay>
H265ScreenShareService::primaryDisplay(const qv::capture::ShareableContent &content)
{
    if (!content.mainDisplayId)
        return std::nullopt;
    // A main display id that is not in the list gives no display, the same as having no id.
    const auto it = std::ranges::find(content.displays, *content.mainDisplayId, &qv::capture::CaptureDisplay::id);
    return it == content.displays.end() ? std::nullopt : std::optional(*it);
}

// One encoder, the picture waiting for it and what the flush needs of it. The fields up to lastTag
// are used under the service's encodeLock_, the two after it under slotLock.
struct H265ScreenShareService::EncoderSession {
    std::unique_ptr<qv::EncoderSelector> encoder; // absent once closed
    // What the encoder was opened for. encode() drops pictures of another size.
    QSize size;
    int held = 0; // pictures submitted and not yet out
    qv::VideoFrame last;
    // The restart tag `last` was submitted under. A flush reuses it, so output pushed out late is
    // still judged by the encoder generation it belongs to.
    std::int64_t lastTag = 0;

    std::mutex slotLock;
    std::optional<qv::VideoFrame> waiting; // the newest picture handed over and not yet taken
    bool taking = false;                   // an encode-queue task is on its way to take it
};

H265ScreenShareService::Platform H265ScreenShareService::Platform::live()
{
    // The capture platform is a factory that is called when a sender begins, while the encoder
    // list is copied here once.
    const auto registry = qv::encoderRegistry();
    return Platform {qv::SystemClock::shared(), qv::QtScheduler::shared(),
                     [] { return SCKScreenSource::Platform::live(); },
                     std::vector<qv::EncoderDescriptor>(registry.begin(), registry.end())};
}

H265ScreenShareService::H265ScreenShareService(Platform platform)
    : platform_(std::move(platform))
{}

H265ScreenShareService::~H265ScreenShareService()
{
    if (pendingFlush_)
        pendingFlush_->cancel();
    if (source_)
        source_->stop();
    // The transport's own callbacks hold it: left open, a service dropped without stop() would keep
    // rejoining the relay as this share for ever.
    if (config_ && config_->transport()) {
        config_->transport()->setOnDisconnected(nullptr);
        config_->transport()->close();
    }
}

int H265ScreenShareService::averageBitRate(int width, int height, int frameRate)
{
    // The product is formed in 64 bits and clamped to int. 1920x1080 at 30 fps gives 62208000 / 6
    // = 10368000 bits per second; a zero side gives 1, not 0.
    const std::int64_t rate = std::int64_t(width) * height * frameRate / 6;
    return int(std::clamp<std::int64_t>(rate, 1, std::numeric_limits<int>::max()));
}

std::shared_ptr<ScreenShareDelegate> H265ScreenShareService::delegate() const
{
    // The lock covers only the upgrade to a strong reference. Callers use the delegate after it is
    // released, so a delegate may call setDelegate() from a callback.
    std::lock_guard guard(delegateLock_);
    return delegate_.lock();
}

void H265ScreenShareService::setDelegate(const std::shared_ptr<ScreenShareDelegate> &delegate)
{
    std::lock_guard guard(delegateLock_);
    delegate_ = delegate;
}

H265ScreenShareService::Config H265ScreenShareService::config() const
{
    // Hands out a shared reference to an immutable configuration, so a caller's copy stays valid
    // when stop() clears the field meanwhile.
    std::lock_guard guard(configLock_);
    return config_;
}

QSizeF H265ScreenShareService::currentEncodedSize() const
{
    std::lock_guard guard(senderStateLock_);
    return currentEncodedSize_;
}

void H265ScreenShareService::post(DelegateCall call)
{
    // Service and delegate are both looked up again on the main thread. If either has gone by then
    // the call is dropped, and a delegate set after the post receives it.
    qv::onMain([weak = weak_from_this(), call = std::move(call)] {
        const auto self = weak.lock();
        if (const auto delegate = self ? self->delegate() : nullptr)
            call(*delegate, *self);
    });
}

void H265ScreenShareService::postError(std::int64_t code, const QString &reason)
{
    const Quorvane::QuorvaneError error {code, reason, Quorvane::QuorvaneErrorSource::none};
    post([error](ScreenShareDelegate &d, Quorvane::ScreenShare &s) { d.onError(s, error); });
}

// ---- start and stop ----

void H265ScreenShareService::start(const Quorvane::ScreenShareConfig &config)
{
    const bool receiver = config.role() == ScreenShareRole::receiver;
    quorvaneDebugLog(
        QStringLiteral("service start role=%1 roomId=%2 transport=%3")
            .arg(receiver ? "receiver" : "sender", config.roomId(), transportText(config.transport().get())));
    // Stopping has to come before the new configuration is stored, because stop() closes the
    // stored transport and clears the field. The delegate therefore gets onStop for the old
    // session first.
    if (this->config()) {
        quorvaneDebugLog(QStringLiteral("service start: 上一会话仍在跑,先 stop() 再起新会话(角色/会话切换)"));
        stop();
    }
    const auto copy = std::make_shared<const Quorvane::ScreenShareConfig>(config);
    {
        std::lock_guard guard(configLock_);
        config_ = copy;
    }
    // Installed after the stop() above, which removes the handler of the old session's transport;
    // the other order would lose it when both sessions use the same transport.
    if (const auto &transport = copy->transport())
        transport->setOnDisconnected([weak = weak_from_this()](const std::optional<Quorvane::QuorvaneError> &error) {
            if (const auto self = weak.lock())
                self->onTransportDisconnected(error);
        });
    if (receiver)
        startReceiver(copy);
    else
        startSender(copy);
}

void H265ScreenShareService::onTransportDisconnected(const std::optional<Quorvane::QuorvaneError> &error)
{
    const Config config = this->config();
    const bool sender = config && config->role() == ScreenShareRole::sender;
    quorvaneDebugLog(QStringLiteral("service onDisconnected role=%1 reason=%2")
                         .arg(sender ? "sender" : "receiver", errorText(error)));
    // The configuration stays: the transport's next join builds the sender again.
    if (sender)
        releaseSenderResources(QStringLiteral("transport-disconnect"));
    post([error](ScreenShareDelegate &d, Quorvane::ScreenShare &s) { d.onDisconnect(s, error); });
}

void H265ScreenShareService::stop()
{
    quorvaneDebugLog(QStringLiteral("service stop() called"));
    // The order matters: the configuration goes last because the transport is reached through it,
    // and the disconnect handler is removed before close() so that a wanted stop is not reported
    // as a lost connection. onStop is posted even if nothing was running.
    releaseSenderResources(QStringLiteral("user-stop"));
    stopReceiver();
    running_ = false;
    if (const Config config = this->config(); config && config->transport()) {
        config->transport()->setOnDisconnected(nullptr);
        config->transport()->close();
    }
    {
        std::lock_guard guard(configLock_);
        config_.reset();
    }
    post([](ScreenShareDelegate &d, Quorvane::ScreenShare &s) { d.onStop(s); });
}

// Takes the sending side down and leaves the configuration and transport alone, so both stop() and
// a lost connection can use it. Repeating it is harmless: the parts are moved out, so a second
// call finds none.
void H265ScreenShareService::releaseSenderResources(const QString &reason)
{
    quorvaneDebugLog(QStringLiteral("sender releaseSenderResources reason=") + reason);
    std::shared_ptr<SCKScreenSource> source;
    std::shared_ptr<EncoderSession> session;
    {
        std::lock_guard guard(partsLock_);
        if (pendingFlush_)
            pendingFlush_->cancel();
        pendingFlush_.reset();
    }
    // Cleared before the parts are taken away, so submit(), encode() and flush() turn back early
    // while the rest of the teardown goes on.
    running_ = false;
    DisplaySleepGuard::release();
    // A window lookup still under way compares this number before it starts the sender, so a share
    // that was stopped meanwhile does not come up late.
    ++sessionGeneration_;
    {
        std::lock_guard guard(senderStateLock_);
        // Encoded pictures tagged before this point no longer match in handleOutput() and are
        // dropped.
        ++senderRestartGen_;
    }
    {
        std::lock_guard guard(partsLock_);
        // The parts are moved out here and stopped after partsLock_ is released. encode() takes
        // partsLock_ while it holds encodeLock_, so taking encodeLock_ below with partsLock_ still
        // held could deadlock.
        source = std::move(source_);
        session = std::move(compressionSession_);
        adaptiveFps_.reset();
    }
    if (source)
        source->stop();
    if (session) {
        {
            // An encode in progress holds this lock, so the encoder is destroyed only after that
            // encode has returned.
            std::lock_guard guard(encodeLock_);
            session->encoder.reset();
            session->last = {};
        }
        std::lock_guard guard(session->slotLock);
        session->waiting.reset();
    }
    {
        std::lock_guard guard(senderStateLock_);
        configNals_.clear();
        currentEncodedSize_ = QSizeF(0, 0);
    }
    // The next session counts from 0 again, which restarts its presentation times and brings back
    // the first-frame log lines.
    framesSent_ = 0;
    framesEncoded_ = 0;
    encodedCallbacks_ = 0;
}

// ---- receiver: H265ShareReceiver does the work ----

std::shared_ptr<Quorvane::H265ShareReceiver> H265ScreenShareService::receiver()
{
    // Makes the receiver on first use and keeps it, so a receive view can be created before
    // start() and still belong to the receiver that start() runs.
    std::lock_guard guard(receiverLock_);
    if (!receiver_) {
        receiver_ = Quorvane::H265ShareReceiver::create(weak_from_this(), platform_.clock, platform_.scheduler);
        receiver_->setStepStamps(stepStamps_);
    }
    return receiver_;
}

void H265ScreenShareService::startReceiver(const Config &config)
{
    receiver()->start(*config);
    running_ = true;
}

// The transport stays open: stop() closes it after this.
void H265ScreenShareService::stopReceiver()
{
    std::shared_ptr<Quorvane::H265ShareReceiver> receiver;
    {
        // Reads the field directly because receiver() would create a receiver just to stop it.
        std::lock_guard guard(receiverLock_);
        receiver = receiver_;
    }
    if (receiver)
        receiver->stop();
}

QWidget *H265ScreenShareService::createReceiveView()
{
    return receiver()->createReceiveView();
}

void H265ScreenShareService::clearRemoteShare()
{
    receiver()->clearRemoteShare();
}

void H265ScreenShareService::setStepStamps(std::shared_ptr<Quorvane::ShareStepStamps> stamps)
{
    stepStamps_ = std::move(stamps);
    // Updates a receiver that already exists; one made later picks the stamps up in receiver().
    std::lock_guard guard(receiverLock_);
    if (receiver_)
        receiver_->setStepStamps(stepStamps_);
}

// ---- local preview ----

void H265ScreenShareService::setLocalPreview(QWidget *view)
{
    previewView_ = view;
    // The capture path tests only this flag. The widget itself is touched in the task that
    // updateLocalPreview() posts to the main thread.
    hasPreview_ = view != nullptr;
}

void H265ScreenShareService::updateLocalPreview(const qv::VideoFrame &frame)
{
    if (!hasPreview_)
        return;
    const std::int64_t now = platform_.clock.nowMs();
    // Limits how often a picture is converted to an image. At 30 fps the fourth picture after an
    // update comes at about 133 ms and is skipped, and the fifth at about 167 ms is shown.
    if (now - lastPreviewAtMs_ <= kPreviewIntervalMs)
        return;
    lastPreviewAtMs_ = now;
    const QImage image = frame.toImage();
    qv::onMain([weak = weak_from_this(), image] {
        const auto self = weak.lock();
        if (auto *view = self ? qobject_cast<SharePreviewView *>(self->previewView_.data()) : nullptr)
            view->setContents(image);
    });
}

// ---- sender: connect and size ----

void H265ScreenShareService::startSender(const Config &config)
{
    const auto &transport = config->transport();
    if (!transport)
        return;
    // A replaced share is only reported: capture and encoding go on until the delegate's owner
    // stops them.
    transport->setOnShareReplaced([weak = weak_from_this()](const QString &oldId, const QString &newId) {
        const auto self = weak.lock();
        if (!self)
            return;
        quorvaneDebugLog(QStringLiteral("sender: 共享被替换 old=%1 new=%2,业务层应停止本地共享").arg(oldId, newId));
        self->post(
            [oldId, newId](ScreenShareDelegate &d, Quorvane::ScreenShare &s) { d.onReplaceShare(s, oldId, newId); });
    });
    // The joined callback carries the configuration with it, so a later join of the same transport
    // can build the sender again after a disconnect has released it.
    transport->connect(
        config->roomId(), config->role(), config->sessionId, config->roomToken,
        [weak = weak_from_this(), config] {
            const auto self = weak.lock();
            if (!self)
                return;
            const QString roomId = config->roomId();
            self->post([roomId](ScreenShareDelegate &d, Quorvane::ScreenShare &s) { d.onConnect(s, roomId); });
            self->beginSender(config);
        },
        [weak = weak_from_this()](const Quorvane::QuorvaneError &error) {
            if (const auto self = weak.lock())
                self->post([error](ScreenShareDelegate &d, Quorvane::ScreenShare &s) { d.onError(s, error); });
        });
}

void H265ScreenShareService::beginSender(const Config &config)
{
    const QSizeF box(double(config->width), double(config->height));
    // Taken before the window lookup leaves this thread, to be compared when its result comes
    // back.
    const std::int64_t generation = sessionGeneration_;
    SCKScreenSource::Platform capture = platform_.capture();

    // Window id 0 counts as no window and takes the display path below.
    if (config->shareWindowId && *config->shareWindowId != 0) {
        const std::uint64_t windowId = *config->shareWindowId;
        capture.runTask([weak = weak_from_this(), config, capture, box, generation, windowId] {
            if (!weak.lock())
                return;
            // The configured box stays the size when the listing fails, the window is not in it or
            // its frame is empty.
            QSizeF size = box;
            if (const auto listed = capture.screen->content()) {
                const auto &windows = listed->windows;
                const auto window = std::ranges::find(windows, windowId, &qv::capture::CaptureWindow::id);
                if (window != windows.end()) {
                    const QSizeF frame = window->frame.size();
                    if (frame.width() > 0 && frame.height() > 0)
                        size = fitSize(frame, box);
                    quorvaneDebugLog(QStringLiteral("sender: 窗口 %1 尺寸=%2x%3 捕获=%4x%5")
                                         .arg(window->title.value_or(QString()))
                                         .arg(truncated(frame.width()))
                                         .arg(truncated(frame.height()))
                                         .arg(truncated(size.width()))
                                         .arg(truncated(size.height())));
                }
            }
            // Returns to the main thread to start the sender, and only if no release has raised
            // the generation since the lookup began.
            qv::onMain([weak, config, capture, size, generation] {
                const auto self = weak.lock();
                if (self && self->sessionGeneration_ == generation)
                    self->startSenderWithSize(size, config, capture);
            });
        });
        return;
    }

    QSizeF size = box;
    if (const auto listed = capture.screen->content()) {
        const auto &displays = listed->displays;
        // The configured display wins, then the main one. With neither, or with an id that is not
        // listed, the box itself is the encoded size.
        const std::optional<std::uint64_t> wanted =
            config->shareDisplayId
                ? config->shareDisplayId
                : (listed->mainDisplayId ? std::optional<std::uint64_t>(*listed->mainDisplayId) : std::nullopt);
        const auto display =
            wanted ? std::ranges::find_if(displays, [&](const auto &d) { return d.id == *wanted; }) : displays.end();
        if (display != displays.end() && display->frame.width() > 0 && display->frame.height() > 0)
            size = fitSize(QSizeF(display->frame.size()), box);
    }
    quorvaneDebugLog(
        QStringLiteral("sender: 整屏/显示器共享 displayId=%1 编码尺寸=%2x%3(上限 %4x%5)")
            .arg(config->shareDisplayId ? QString::number(*config->shareDisplayId) : QStringLiteral("主显示器"))
            .arg(truncated(size.width()))
            .arg(truncated(size.height()))
            .arg(truncated(box.width()))
            .arg(truncated(box.height())));
    startSenderWithSize(size, config, std::move(capture));
}

// Opens an encoder for one fixed size and returns null on failure, leaving the reaction to the
// caller: a start reports an error, while a resize keeps the old encoder.
std::shared_ptr<H265ScreenShareService::EncoderSession>
H265ScreenShareService::createCompressionSession(QSizeF size, int frameRate) const
{
    qv::VideoEncoderConfig settings;
    settings.codec = qv::VideoCodec::H265;
    settings.width = truncated(size.width());
    settings.height = truncated(size.height());
    settings.frameRate = frameRate;
    // Counted in pictures, not in time: at 30 fps this is 60 pictures, which take 2 seconds at the
    // full rate but 12 seconds when the governor lets only 5 per second through.
    settings.keyframeInterval = 2 * frameRate;
    settings.bitrateBps = averageBitRate(settings.width, settings.height, frameRate);
    auto opened = qv::EncoderSelector::open(settings, platform_.encoders);
    if (!opened) {
        quorvaneDebugLog(QStringLiteral("sender: H.265 encoder did not open: ") + opened.error().message);
        return nullptr;
    }
    auto session = std::make_shared<EncoderSession>();
    session->encoder = std::move(opened).value();
    session->size = QSize(settings.width, settings.height);
    return session;
}

void H265ScreenShareService::startSenderWithSize(QSizeF size, const Config &config, SCKScreenSource::Platform capture)
{
    // Clamped while still 64 bits wide, so the conversion to int cannot overflow and the keyframe
    // interval and bit rate never start from a rate of 0.
    const int frameRate = int(std::clamp<std::int64_t>(config->effectiveMaxFrameRate(), 1, 240));
    const auto session = createCompressionSession(size, frameRate);
    if (!session) {
        quorvaneDebugLog(QStringLiteral("sender: 压缩会话创建失败"));
        postError(-1, QStringLiteral("H.265 编码器创建失败"));
        return;
    }
    std::shared_ptr<AdaptiveFrameRate> governor;
    {
        std::lock_guard guard(partsLock_);
        compressionSession_ = session;
        governor = adaptiveFps_;
    }
    if (governor)
        governor->reset();
    {
        std::lock_guard guard(senderStateLock_);
        // handleEncodedFrame() sends only while this equals sessionGeneration_, so any later
        // release cuts off the output of this start.
        senderGen_ = sessionGeneration_;
        currentEncodedSize_ = size;
    }
    // Set before the capture starts, because submit() refuses pictures while it is false.
    running_ = true;
    quorvaneDebugLog(QStringLiteral("sender: 压缩会话已创建(%1x%2), 开始采集")
                         .arg(truncated(size.width()))
                         .arg(truncated(size.height())));
    DisplaySleepGuard::acquire();
    startCapture(config, size, session, std::move(capture));
    post([](ScreenShareDelegate &d, Quorvane::ScreenShare &s) { d.onStart(s); });
}

// ---- sender: capture ----

void H265ScreenShareService::startCapture(const Config &config, QSizeF size,
                                          const std::shared_ptr<EncoderSession> &session,
                                          SCKScreenSource::Platform capture)
{
    if (!capture.screen || !capture.screen->isSupported()) {
        postError(-1, QStringLiteral("屏幕共享需要 X11 图形会话"));
        return;
    }
    auto governor = std::make_shared<AdaptiveFrameRate>(platform_.clock, int(config->effectiveMinFrameRate()),
                                                        int(config->effectiveMaxFrameRate()));
    governor->onReport = [weak = weak_from_this()](const AdaptiveFpsSnapshot &snapshot) {
        if (const auto self = weak.lock())
            self->reportFrameRate(snapshot);
    };

    const auto source = SCKScreenSource::create(platform_.clock, platform_.scheduler, std::move(capture));
    source->setOnError([weak = weak_from_this()](const QString &text) {
        if (const auto self = weak.lock())
            self->postError(-1, text);
    });
    // The handler is bound to this governor and this encoder session, so a picture cannot end up
    // in an encoder that was put in place later.
    source->setOnPixelBuffer(makePixelBufferHandler(governor, session));
    source->setOnWindowGeometryChanged([weak = weak_from_this()](std::optional<QRectF> frame) {
        if (const auto self = weak.lock())
            self->handleWindowGeometryChanged(frame);
    });
    // Audio skips the encode queue and the main thread: it is sent, and the delegate is called, on
    // whichever thread delivers it. The callback holds the transport itself, so sending does not
    // need the service.
    source->setOnAudioFrame([weak = weak_from_this(), transport = config->transport()](
                                const QByteArray &pcm, int sampleRate, int channels, std::int64_t ptsUs) {
        if (transport)
            transport->sendAudio(pcm);
        const auto self = weak.lock();
        if (const auto delegate = self ? self->delegate() : nullptr)
            delegate->onCaptureAudio(*self, pcm, sampleRate, channels, ptsUs);
    });
    {
        // Stored before the capture starts, so that a geometry change or a release that comes
        // early already finds the source.
        std::lock_guard guard(partsLock_);
        adaptiveFps_ = governor;
        source_ = source;
    }
    // The source's fields are filled in before the geometry monitor and the capture are started,
    // so that both begin with the complete settings.
    source->size = QSizeF(truncated(size.width()), truncated(size.height()));
    source->frameRate = int(config->effectiveMaxFrameRate());
    source->shareWindowId = config->shareWindowId;
    source->shareDisplayId = config->shareDisplayId;
    source->excludeWindowIds = config->excludeWindowIds;
    source->includeWindowIds = config->includeWindowIds;
    source->captureAudio = config->shareAudio;
    if (config->shareWindowId && *config->shareWindowId != 0)
        source->startGeometryMonitor(*config->shareWindowId);
    source->startCapture();
}

SCKScreenSource::PixelBufferCallback
H265ScreenShareService::makePixelBufferHandler(const std::shared_ptr<AdaptiveFrameRate> &governor,
                                               const std::shared_ptr<EncoderSession> &session)
{
    // Runs for each captured picture. Sampling comes before the gate so that shouldEmit() decides
    // with this picture's motion already taken in; a picture held back reaches neither the encoder
    // nor the preview.
    return [weak = weak_from_this(), governor, session](const qv::VideoFrame &frame) {
        const auto self = weak.lock();
        if (!self)
            return;
        if (self->stepStamps_)
            self->stepStamps_->grabbed(frame);
        // The first byte of each pixel: blue of a BGRA picture, the luma of a planar one.
        if (governor && governor->active() && !frame.isNull())
            governor->sampleRaw(frame.plane(0).data(), frame.width(), frame.height(), frame.stride(0),
                                frame.format() == qv::PixelFormat::BGRA ? 4 : 1);
        if (governor && !governor->shouldEmit())
            return;
        // True means an older picture was pushed out of the slot. The governor had counted that
        // one as let through, so it is taken off again: 30 let through with 5 replaced count as
        // 25.
        if (self->submit(frame, session) && governor)
            governor->pictureNotEncoded();
        self->updateLocalPreview(frame);
    };
}

// ---- sender: encode and send ----

// A picture waits for the encoder only while it encodes the one before, and only the newest waits:
// latency stays within about one encode, and the capture's cadence is the encoder's input even
// when an encode takes longer than the frame interval (the pictures it had no time for are left
// out, not caught up on).
bool H265ScreenShareService::submit(const qv::VideoFrame &frame, const std::shared_ptr<EncoderSession> &session)
{
    if (!running_)
        return false;
    bool replaced = false;
    bool post = false;
    {
        std::lock_guard guard(session->slotLock);
        replaced = session->waiting.has_value();
        session->waiting = frame;
        // Only the first picture posts a task. If A is being encoded when B and then C arrive, B
        // is stored, C replaces it and returns true, and neither posts; the task that encoded A
        // then posts one for C.
        post = !std::exchange(session->taking, true);
    }
    if (post)
        encodeQueue().post([weak = weak_from_this(), session] {
            if (const auto self = weak.lock())
                self->encodeWaiting(session);
        });
    return replaced;
}

void H265ScreenShareService::encodeWaiting(const std::shared_ptr<EncoderSession> &session)
{
    std::optional<qv::VideoFrame> frame;
    {
        std::lock_guard guard(session->slotLock);
        // Emptying the slot before the encode lets the capture side store a newer picture
        // meanwhile. `taking` stays true, so that picture posts no second task.
        frame = std::exchange(session->waiting, std::nullopt);
        if (!frame) {
            // The slot can be empty because a release cleared it. The flag is dropped under the
            // same lock as the test, so a picture stored right afterwards sees false and posts its
            // own task.
            session->taking = false;
            return;
        }
    }
    encode(*frame, session);
    {
        std::lock_guard guard(session->slotLock);
        // Test and flag change share one lock hold; otherwise a picture stored between them would
        // neither post a task nor be seen here, and would wait until the next one came.
        if (!session->waiting) {
            session->taking = false;
            return;
        }
    }
    // What came meanwhile goes in by a task of its own, behind whatever else waits on the queue.
    encodeQueue().post([weak = weak_from_this(), session] {
        if (const auto self = weak.lock())
            self->encodeWaiting(session);
    });
}

void H265ScreenShareService::encode(const qv::VideoFrame &frame, const std::shared_ptr<EncoderSession> &session)
{
    if (!running_)
        return;
    if (framesEncoded_ == 0)
        quorvaneDebugLog(QStringLiteral("sender: 第一帧像素进入编码器 %1x%2").arg(frame.width()).arg(frame.height()));
    std::vector<qv::EncodedVideoFrame> outputs;
    std::int64_t tag = 0;
    {
        std::lock_guard guard(encodeLock_);
        // A picture of the old size still on its way after a resize is not the encoder's to refuse.
        if (!running_ || !session->encoder || QSize(frame.width(), frame.height()) != session->size)
            return;
        // The timestamp is set on a copy, so the caller's picture keeps its capture time for the
        // stamps and the preview.
        qv::VideoFrame picture = frame;
        const std::int64_t index = framesEncoded_++;
        // Computed from the running index instead of adding rounded steps, so rounding does not
        // build up: index 1 gives 1666 µs and index 3 gives exactly 5000.
        picture.setTimestampUs(index * 1'000'000 / kTimeScale);
        {
            std::lock_guard state(senderStateLock_);
            // Names the encoder generation this picture belongs to. handleOutput() compares with
            // the same + 1, and would let a tag of 0 through unchecked.
            tag = senderRestartGen_ + 1;
        }
        // Hands over both the captured picture and its new timestamp, since encoderOut() later
        // gets only a timestamp and the message.
        if (stepStamps_)
            stepStamps_->encoderIn(frame, picture.timestampUs());
        auto encoded = session->encoder->encode(picture);
        if (!encoded) {
            // Four failures in a row stay silent. From the fifth on, one report goes out whenever
            // more than 5000 ms have passed since the last, so a broken encoder does not flood the
            // delegate.
            const int failures = ++consecutiveEncodeErrors_;
            const std::int64_t now = platform_.clock.nowMs();
            if (failures >= kEncodeErrorsReported &&
                now - lastEncodeErrorReportedAtMs_ > kEncodeErrorReportIntervalMs) {
                lastEncodeErrorReportedAtMs_ = now;
                quorvaneDebugLog(QStringLiteral("sender: 编码失败 ") + encoded.error().message);
                // libavcodec's status where the codec layer has one.
                const qv::Error &error = encoded.error();
                postError(error.status != 0 ? error.status : error.code,
                          QStringLiteral("屏幕共享编码失败(连续 %1 次)").arg(failures));
            }
        } else {
            consecutiveEncodeErrors_ = 0;
            outputs = std::move(encoded).value();
            // One picture went in and some number came out: no output raises the count by 1, one
            // leaves it, two lower it by 1. A count above 0 is what gives flush() work.
            session->held += 1 - int(outputs.size());
            session->last = picture;
            session->lastTag = tag;
        }
        // Also set after a failed encode, since the encoder may still hold earlier pictures.
        scheduleFlush(session);
    }
    // Sending happens after encodeLock_ is released, so a slow transport does not hold up a resize
    // or a release that waits for the encoder.
    handleOutput(outputs, tag);
}

void H265ScreenShareService::scheduleFlush(const std::shared_ptr<EncoderSession> &session)
{
    std::lock_guard guard(partsLock_);
    // Replacing the timer leaves one flush pending at most. It runs on the encode queue, in line
    // with the normal encodes.
    if (pendingFlush_)
        pendingFlush_->cancel();
    pendingFlush_ = platform_.scheduler.after(kFlushDelay, encodeQueue(), [weak = weak_from_this(), session] {
        if (const auto self = weak.lock())
            self->flush(session);
    });
}

// Draining libavcodec would end the encoder for good; a picture the encoder still holds is pushed
// out by submitting the last picture again.
void H265ScreenShareService::flush(const std::shared_ptr<EncoderSession> &session)
{
    std::vector<qv::EncodedVideoFrame> outputs;
    std::int64_t tag = 0;
    {
        std::lock_guard guard(encodeLock_);
        // All conditions are tested again under the lock, because a release or resize may have
        // happened while the timer ran.
        if (!running_ || !session->encoder || session->held <= 0 || session->last.isNull())
            return;
        qv::VideoFrame again = session->last;
        // The repeated picture gets an index of its own, so presentation times keep rising even
        // though the content is the same.
        again.setTimestampUs(framesEncoded_++ * 1'000'000 / kTimeScale);
        auto encoded = session->encoder->encode(again);
        if (!encoded)
            return;
        outputs = std::move(encoded).value();
        // With an encoder that lags by one picture, the repeat goes in and the real one comes out,
        // so the count stays at 1. The flush sets no new timer, so a still screen is not encoded
        // again and again.
        session->held += 1 - int(outputs.size());
        tag = session->lastTag;
    }
    handleOutput(outputs, tag);
}

void H265ScreenShareService::handleOutput(const std::vector<qv::EncodedVideoFrame> &outputs, std::int64_t tag)
{
    for (const qv::EncodedVideoFrame &encoded : outputs) {
        if (encoded.data.empty())
            continue;
        const std::int64_t count = ++encodedCallbacks_;
        if (count % 30 == 0)
            quorvaneDebugLog(QStringLiteral("sender: 编码回调触发 %1 次").arg(count));
        {
            // Output of an encoder that a resize or a release retired.
            std::lock_guard guard(senderStateLock_);
            // Example: with senderRestartGen_ at 4 a picture is tagged 5; a resize raises the
            // counter to 5, so 6 is now expected and the old picture is dropped.
            if (tag != 0 && tag != senderRestartGen_ + 1)
                continue;
        }
        handleEncodedFrame(encoded);
    }
}

// Builds one message from an encoded picture, sends it, and feeds the transport's queue state back
// to the governor.
void H265ScreenShareService::handleEncodedFrame(const qv::EncodedVideoFrame &encoded)
{
    {
        std::lock_guard guard(senderStateLock_);
        if (!running_ || senderGen_ != sessionGeneration_)
            return;
    }
    const AccessUnitParts parts = splitAccessUnit(encoded.data);
    // Output with nothing but parameter sets, or with no start code at all, is dropped here before
    // its sets are remembered.
    if (parts.picture.isEmpty()) {
        quorvaneDebugLog(QStringLiteral("sender: 编码帧 NAL 提取失败"));
        return;
    }
    QByteArray configNals;
    {
        std::lock_guard guard(senderStateLock_);
        // Keeps the newest sets so that a keyframe that comes without its own can still be sent
        // with them. Other pictures never change them.
        if (encoded.keyframe && !parts.parameterSets.isEmpty())
            configNals_ = parts.parameterSets;
        configNals = configNals_;
    }
    const std::int64_t sent = ++framesSent_;
    if (sent % 30 == 0)
        quorvaneDebugLog(QStringLiteral("sender: 已发送帧数 %1").arg(sent));
    const Config config = this->config();
    const auto transport = config ? config->transport() : nullptr;
    if (!transport)
        return;
    // Only keyframes carry the sets, which lets a receiver begin decoding at any keyframe.
    const bool withSets = encoded.keyframe && !configNals.isEmpty();
    if (withSets && sent == 1)
        quorvaneDebugLog(QStringLiteral("sender: 会话首帧=关键帧,内联参数集(%1B)+IDR(%2B)")
                             .arg(configNals.size())
                             .arg(parts.picture.size()));
    const QByteArray message = withSets ? configNals + parts.picture : parts.picture;
    if (stepStamps_)
        stepStamps_->encoderOut(encoded.timestampUs, message);
    transport->sendFrame(message);

    // An empty queue keeps the last values: congestion ends by its own deadline.
    const std::int64_t bytes = transport->sendQueueBytes();
    const std::int64_t delayMs = transport->sendQueueDelayMs();
    // Either value alone is enough to update the governor: 0 bytes with a delay of 40 ms still
    // stores both.
    if (bytes < 1 && delayMs < 1)
        return;
    std::shared_ptr<AdaptiveFrameRate> governor;
    {
        std::lock_guard guard(partsLock_);
        governor = adaptiveFps_;
    }
    if (governor) {
        // Stored from the encode queue while the governor runs on the capture queue, which is why
        // these two fields are atomic. A negative reading counts as 0.
        governor->transportBacklogBytes = std::max<std::int64_t>(0, bytes);
        governor->transportBacklogDelayMs = std::max<std::int64_t>(0, delayMs);
    }
}

void H265ScreenShareService::reportFrameRate(const AdaptiveFpsSnapshot &snapshot)
{
    quorvaneDebugLog(QString::asprintf("sender fps target=%d achieved=%.1f energy=%.1f congestion=%s",
                                       snapshot.targetFps, snapshot.achievedFps, snapshot.motionEnergy,
                                       snapshot.congestionHeld ? "yes" : "no"));
    post([snapshot](ScreenShareDelegate &d, Quorvane::ScreenShare &s) {
        d.onUpdateFrameRate(s, snapshot.targetFps, snapshot.achievedFps, snapshot.motionEnergy,
                            snapshot.congestionHeld);
    });
}

// ---- sender: window moves and resizes ----

void H265ScreenShareService::handleWindowGeometryChanged(std::optional<QRectF> frame)
{
    const Config config = this->config();
    std::shared_ptr<SCKScreenSource> source;
    {
        std::lock_guard guard(partsLock_);
        source = source_;
    }
    // Geometry matters only for a shared window; display shares and reports that arrive after a
    // release end here.
    if (!running_ || !config || !config->shareWindowId || *config->shareWindowId == 0 || !source)
        return;
    if (!frame) {
        // No frame tells the delegate that there is nothing to track; the stream and the encoder
        // are left as they are.
        post([](ScreenShareDelegate &d, Quorvane::ScreenShare &s) { d.onTrackWindowFrame(s, std::nullopt); });
        return;
    }
    if (frame->width() < kSmallestWindowSide || frame->height() < kSmallestWindowSide) {
        quorvaneDebugLog(QStringLiteral("sender: 忽略异常窗口几何(%1x%2 @%3,%4)")
                             .arg(truncated(frame->width()))
                             .arg(truncated(frame->height()))
                             .arg(int(std::floor(frame->left())))
                             .arg(int(std::floor(frame->top()))));
        return;
    }
    // The delegate gets the frame divided by the screen scale, while the encoder size below and
    // the capture crop use the undivided one.
    const QRect shown = appKitFrame(*frame).toRect();
    post([shown](ScreenShareDelegate &d, Quorvane::ScreenShare &s) { d.onTrackWindowFrame(s, shown); });
    const QSizeF box(double(config->width), double(config->height));
    reconfigureForResize(fitSize(frame->size(), box), *frame, source);
}

void H265ScreenShareService::reconfigureForResize(QSizeF newSize, const QRectF &frame,
                                                  const std::shared_ptr<SCKScreenSource> &source)
{
    // Compares encoded sizes, not window sizes, so a resize that keeps the proportions also lands
    // here: 640x480 and 1280x960 both fit a 1920x1080 box as 1440x1080, and only the crop has to
    // follow.
    if (currentEncodedSize() == newSize) {
        quorvaneDebugLog(QStringLiteral("sender: 窗口位置变化,仅重启采集流跟随裁剪区域"));
        source->restartStream(frame);
        return;
    }
    const Config config = this->config();
    const int frameRate = config ? int(std::clamp<std::int64_t>(config->effectiveMaxFrameRate(), 1, 240)) : 25;
    // The new encoder is opened before the old one is touched, so a failure leaves a working
    // sender at the old size.
    const auto session = createCompressionSession(newSize, frameRate);
    if (!session) {
        quorvaneDebugLog(QStringLiteral("sender: 窗口尺寸变化但编码器重建失败,保持原尺寸,仅跟随裁剪区域"));
        source->restartStream(frame);
        return;
    }
    std::shared_ptr<EncoderSession> old;
    std::shared_ptr<AdaptiveFrameRate> governor;
    {
        // The whole swap happens under encodeLock_, so no picture is encoded halfway through it.
        // The nesting order, encodeLock_ outside partsLock_ and senderStateLock_, is the same as
        // in encode().
        std::lock_guard guard(encodeLock_);
        {
            std::lock_guard parts(partsLock_);
            old = std::exchange(compressionSession_, session);
            governor = adaptiveFps_;
        }
        if (old) {
            old->encoder.reset();
            old->last = {};
        }
        std::lock_guard state(senderStateLock_);
        // The old parameter sets describe the old size and must not be put in front of a keyframe
        // of the new encoder.
        configNals_.clear();
        ++senderRestartGen_;
        currentEncodedSize_ = newSize;
    }
    source->size = newSize;
    // Sends new pictures to the new session. A picture that still goes through the old handler
    // finds its encoder gone in encode() and is dropped. The governor is carried over, so its
    // measurements go on across the resize.
    source->setOnPixelBuffer(makePixelBufferHandler(governor, session));
    notifyResize(truncated(newSize.width()), truncated(newSize.height()));
    quorvaneDebugLog(QStringLiteral("sender: 窗口尺寸变化,编码器重配为 %1x%2")
                         .arg(truncated(newSize.width()))
                         .arg(truncated(newSize.height())));
    // Comes last, so that the restarted stream already has the new size and handler, and the size
    // message has been handed to the transport.
    source->restartStream(frame);
}

void H265ScreenShareService::notifyResize(int width, int height)
{
    // The remote side learns the size through the transport and the local delegate through a
    // posted call; without a transport only the delegate is told.
    if (const Config config = this->config(); config && config->transport())
        config->transport()->sendSize(width, height);
    post([width, height](ScreenShareDelegate &d, Quorvane::ScreenShare &s) { d.onResize(s, width, height); });
}
