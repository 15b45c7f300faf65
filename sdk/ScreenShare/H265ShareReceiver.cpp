/*
 * Units from the relay transport arrive in enqueueDecode(), wait in a bounded backlog and are
 * released by a pacer onto the decode queue. There the decoder is built or rebuilt from the
 * parameter sets in the stream, units that cannot be decoded are skipped until a random-access
 * picture, and decoded pictures go through a reorderer into display order. The newest picture is
 * then posted to the main thread for the view. A watchdog on its own queue asks the relay for the
 * current group of pictures when the screen stays stale. decodeLock_ is taken before the other
 * locks that are needed with it, and each stop() advances generation_, which makes callbacks and
 * pictures of the old run no-ops.
 */
#include "sdk/ScreenShare/H265ShareReceiver.h"

#include "platform/base/DebugLog.h"
#include "platform/base/Executor.h"
#include "sdk/ScreenShare/HevcFrameOrder.h"
#include "sdk/ScreenShare/ParameterSets.h"
#include "sdk/ScreenShare/ScreenShareTransport.h"
#include "sdk/ScreenShare/ShareReceiveView.h"
#include "sdk/ScreenShare/ShareStepStamps.h"

#include <cmath>

namespace Quorvane {

namespace {

qv::VideoCodec videoCodec(ShareCodec codec)
{
    return codec == ShareCodec::hevc ? qv::VideoCodec::H265 : qv::VideoCodec::H264;
}

// True for counts 1, 30, 60 and so on, so that a steady event is logged at once and then sparsely.
bool everyThirtieth(std::int64_t count)
{
    return count == 1 || count % 30 == 0;
}

// Units sent to a decoder and not yet out as pictures; a unit that gives none is forgotten
// once this many newer ones are waiting.
constexpr std::size_t kMaxUnitsInDecoder = 64;

// A queue cannot join its own thread: when a task on one of the receiver's queues holds the last
// reference, the receiver ends on the main thread instead.
void releaseOffQueue(std::shared_ptr<H265ShareReceiver> self)
{
    // The caller moves its own reference in, so a count of 1 means no other owner is left. Passing
    // a copy would keep the count at 2 or more and the test would not notice the last reference.
    if (self.use_count() == 1)
        qv::onMain([self = std::move(self)] {});
}

} // namespace

// The receiver has to be owned by a shared_ptr before start() or createReceiveView() runs: both
// take weak_from_this(), which would be empty for an object held any other way, and every callback
// would then do nothing.
std::shared_ptr<H265ShareReceiver> H265ShareReceiver::create(std::weak_ptr<ScreenShare> share, qv::Clock &clock,
                                                             qv::Scheduler &scheduler)
{
    return std::shared_ptr<H265ShareReceiver>(new H265ShareReceiver(std::move(share), clock, scheduler));
}

H265ShareReceiver::H265ShareReceiver(std::weak_ptr<ScreenShare> share, qv::Clock &clock, qv::Scheduler &scheduler)
    : share_(std::move(share))
    , clock_(clock)
    , scheduler_(scheduler)
{}

H265ShareReceiver::~H265ShareReceiver()
{
    // Ticks hold the receiver weakly, so one that fires after this finds nothing to lock.
    // Cancelling only spares the scheduler a pointless run.
    std::lock_guard guard(resyncLock_);
    if (resyncTimer_)
        resyncTimer_->cancel();
}

ShareReceiveView *H265ShareReceiver::createReceiveView()
{
    // Made without a parent, so the caller must own it or give it one. The receiver only observes
    // it.
    auto *view = new ShareReceiveView;
    std::uint64_t number = 0;
    {
        std::lock_guard guard(viewLock_);
        view_ = view;
        viewAlive_ = true;
        // Numbers tell views apart when they overlap. If view 1 is replaced by view 2 and
        // destroyed afterwards, its number 1 no longer equals 2, so viewAlive_ stays true for view
        // 2.
        number = ++viewNumber_;
    }
    // The view dies on the main thread; the decode queue learns it through the flag. Its number
    // tells whether it is still the current one: a widget announces its end when it is no longer a
    // ShareReceiveView, so view_ is not read here.
    QObject::connect(view, &QObject::destroyed, view, [weak = weak_from_this(), number] {
        if (auto self = weak.lock()) {
            std::lock_guard guard(self->viewLock_);
            if (self->viewNumber_ == number)
                self->viewAlive_ = false;
        }
    });
    return view;
}

bool H265ShareReceiver::viewPresent() const
{
    std::lock_guard guard(viewLock_);
    return viewAlive_;
}

// May be called from any of the receiver's threads: the view is looked up only inside the
// main-thread task, and a view that has gone by then is skipped.
void H265ShareReceiver::clearRemoteShare()
{
    qv::onMain([weak = weak_from_this()] {
        if (auto self = weak.lock())
            if (ShareReceiveView *view = self->view_.data())
                view->clearPicture();
    });
}

// Waits while a unit is being decoded, because feedDecoder() holds decodeLock_ throughout. After
// stop() it still gives the last picture's size, which is not cleared there.
QSize H265ShareReceiver::lastDecodedSize() const
{
    std::lock_guard guard(decodeLock_);
    return lastDecodedSize_;
}

std::optional<ShareCodec> H265ShareReceiver::currentCodec() const
{
    std::lock_guard guard(decodeLock_);
    return currentCodec_;
}

// The owner and its delegate are looked up when the main-thread task runs, not when it is posted.
// A report whose share or delegate has gone by then is dropped silently.
void H265ShareReceiver::report(std::function<void(ScreenShare &, ScreenShareDelegate &)> call)
{
    qv::onMain([share = share_, call = std::move(call)] {
        const auto owner = share.lock();
        if (!owner)
            return;
        if (const auto delegate = owner->delegate())
            call(*owner, *delegate);
    });
}

void H265ShareReceiver::start(const ScreenShareConfig &config)
{
    quorvaneDebugLog(QStringLiteral("receiver: startReceiver roomId=%1 connecting...").arg(config.roomId()));
    running_ = true;
    receivePacer_.reset();
    {
        std::lock_guard guard(decodeLock_);
        frameReorderer_.reset();
        // The receiver owns the reorderer, so a strong reference in its callback would form a
        // cycle and keep the receiver alive for good.
        std::weak_ptr<H265ShareReceiver> weak = weak_from_this();
        frameReorderer_.onFrame = [weak](const qv::VideoFrame &frame) {
            if (auto self = weak.lock())
                self->displayDecodedFrame(frame);
        };
    }
    const std::shared_ptr<ScreenShareTransport> transport = config.transport();
    {
        std::lock_guard guard(transportLock_);
        transport_ = transport;
    }
    if (transport) {
        std::weak_ptr<H265ShareReceiver> weak = weak_from_this();
        // The value is copied, not read later: stop() advances generation_, and the comparison in
        // live() then fails for every callback installed here.
        const std::uint64_t generation = generation_;
        // Callbacks of a stopped run do nothing, even if the transport outlives the stop.
        auto live = [weak, generation]() -> std::shared_ptr<H265ShareReceiver> {
            auto self = weak.lock();
            return self && self->generation_ == generation ? self : nullptr;
        };
        // The handlers are all installed before connect(), so that units or share events arriving
        // as soon as the connection is up already have somewhere to go.
        transport->setOnFrame([live](const QByteArray &unit) {
            if (auto self = live())
                self->enqueueDecode(unit);
        });
        // Sound is handed to the delegate on the thread the transport calls from. It does not go
        // through report(), so it neither waits for the main thread nor lines up with the other
        // delegate callbacks.
        transport->setOnAudio([live](const QByteArray &pcm) {
            const auto self = live();
            if (!self)
                return;
            const auto owner = self->share_.lock();
            if (!owner)
                return;
            if (const auto delegate = owner->delegate())
                delegate->onReceiveShareAudio(*owner, pcm, kShareAudioSampleRate, 1);
        });
        transport->setOnResize([live](std::int64_t width, std::int64_t height) {
            if (auto self = live())
                self->report([width, height](ScreenShare &share, ScreenShareDelegate &delegate) {
                    delegate.onResize(share, width, height);
                });
        });
        transport->setOnShareStarted([live](const QString &shareId) {
            const auto self = live();
            if (!self)
                return;
            {
                std::lock_guard guard(self->resyncLock_);
                // This enables the watchdog, which makes no request while peerSharing_ is false.
                // The markNeedsRedraw() that follows starts its waiting time from the moment the
                // share began.
                self->peerSharing_ = true;
            }
            self->markNeedsRedraw(QStringLiteral("对端开始共享"));
            self->report([shareId](ScreenShare &share, ScreenShareDelegate &delegate) {
                delegate.onStartRemoteShare(share, shareId);
            });
        });
        transport->setOnShareEnded([live](const QString &shareId) {
            const auto self = live();
            if (!self)
                return;
            {
                std::lock_guard guard(self->resyncLock_);
                // clearReceiverView() below raises needRedraw_ again through markNeedsRedraw().
                // What keeps the watchdog quiet between shares is peerSharing_ being false.
                self->peerSharing_ = false;
                self->needRedraw_ = false;
            }
            self->clearReceiverView();
            self->report([shareId](ScreenShare &share, ScreenShareDelegate &delegate) {
                delegate.onEndRemoteShare(share, shareId);
            });
        });
        const QString roomId = config.roomId();
        transport->connect(
            roomId, ScreenShareRole::receiver, config.sessionId, config.roomToken,
            [live, roomId] {
                if (auto self = live())
                    self->report([roomId](ScreenShare &share, ScreenShareDelegate &delegate) {
                        delegate.onConnect(share, roomId);
                    });
            },
            [live](const QuorvaneError &error) {
                if (auto self = live())
                    self->report(
                        [error](ScreenShare &share, ScreenShareDelegate &delegate) { delegate.onError(share, error); });
            });
    }
    // Nothing is requested yet: the watchdog also needs peerSharing_, which the share-started
    // callback sets.
    markNeedsRedraw(QStringLiteral("开始接收"));
    armResyncWatchdog();
}

void H265ShareReceiver::stop()
{
    // Advanced before any state is cleared, so that transport callbacks arriving from now on are
    // ignored and cannot refill the backlog, and pictures already posted to the main thread fail
    // their generation test.
    ++generation_;
    stopResyncWatchdog();
    running_ = false;
    {
        std::lock_guard guard(pendingDecodeLock_);
        // Tasks already scheduled for these units still run, but runDecode() no longer finds their
        // items in the list and returns.
        pendingDecode_.clear();
        awaitingRandomAccess_ = true;
        catchingUp_ = false;
    }
    {
        // Pictures the reorderer still holds belong to the stopped run: dropped, not shown.
        std::lock_guard guard(decodeLock_);
        decoder_.reset();
        frameReorderer_.reset();
        pocByTimestamp_.clear();
        // An empty format description is what makes the next unit go through buildDecoderLocked(),
        // so this reset is what forces the next run to start with a new decoder.
        formatDescription_.reset();
        currentSps_.reset();
        currentPps_.reset();
        referenceTracker_ = HevcReferenceTracker();
        skipping_ = false;
        unseenLoss_ = false;
    }
    std::lock_guard guard(transportLock_);
    transport_.reset();
}

// Runs on the transport's calling thread and does no decoding. The unit joins the backlog and a
// task is scheduled for its release time; the backlog, not the scheduler, decides whether the unit
// still counts when that task runs.
void H265ShareReceiver::enqueueDecode(const QByteArray &unit)
{
    if (stepStamps_)
        stepStamps_->received(unit);
    const double nowMs = double(clock_.monotonicMs());
    receivePacer_.onArrival(nowMs);
    auto item = std::make_shared<PendingDecode>();
    item->data = unit;
    // Only the backlog's bound goes by this; the decode side judges with its decoder's codec.
    item->randomAccess = ShareCodecs::isRandomAccess(unit, ShareCodecs::sniff(unit).value_or(arrivalCodec_));
    std::int64_t pending;
    {
        std::lock_guard guard(pendingDecodeLock_);
        if (item->randomAccess) {
            // Only a random-access unit that was awaited opens a catch-up. After a resync request
            // the flag is set, so the first such unit turns catchingUp_ on and clears the flag;
            // the next random-access unit finds it cleared and turns catchingUp_ off again.
            catchingUp_ = awaitingRandomAccess_;
            awaitingRandomAccess_ = false;
        } else if (catchingUp_ && pendingDecode_.empty() && !decoding_) {
            catchingUp_ = false; // the burst has been worked through
        }
        pendingDecode_.push_back(item);
        // One arrival discards at most one unit, so when a catch-up ends with a long backlog it
        // stops growing here and shrinks only as units are decoded. Both limits must be at least
        // 1, or front() below would be read on an empty list.
        if (pendingDecode_.size() > (catchingUp_ ? kMaxCatchUpPending : kMaxPendingDecode)) {
            // Every unit after the discarded one refers to it, directly or not: the decode side
            // skips to the next random-access picture from the new oldest on.
            pendingDecode_.pop_front();
            pendingDecode_.front()->afterLoss = true;
            catchingUp_ = false;
            const std::int64_t dropped = ++droppedDecodeFrames_;
            // True at 1, 31, 61 and so on, so the first loss is logged at once.
            if (dropped % 30 == 1)
                quorvaneDebugLog(QStringLiteral("receiver: 解码积压,丢最旧一帧保最新(累计 %1)").arg(dropped));
        }
        pending = std::int64_t(pendingDecode_.size());
    }
    const double releaseAtMs = receivePacer_.nextReleaseAtMs();
    receivePacer_.markScheduled(nowMs, pending);
    // A release time of 0 means at once, and one already past is clamped to no delay. Fractions
    // round up so that a unit is not released early: a release at 1000.4 with now at 990 gives
    // 10.4, hence 11 ms.
    const auto delay =
        std::chrono::milliseconds(releaseAtMs == 0 ? 0 : std::int64_t(std::ceil(std::max(releaseAtMs - nowMs, 0.0))));
    // The task owns the item, so the unit's bytes stay valid even if the backlog drops it first.
    scheduler_.after(delay, decodeQueue_, [weak = weak_from_this(), item] {
        if (auto self = weak.lock()) {
            self->runDecode(item);
            releaseOffQueue(std::move(self));
        }
    });
}

void H265ShareReceiver::runDecode(const std::shared_ptr<PendingDecode> &item)
{
    bool afterLoss;
    {
        // A unit discarded from the backlog, or waiting at a stop(), has left the list.
        std::lock_guard guard(pendingDecodeLock_);
        const auto it = std::find(pendingDecode_.begin(), pendingDecode_.end(), item);
        if (it == pendingDecode_.end())
            return;
        pendingDecode_.erase(it);
        afterLoss = item->afterLoss;
        // Covers the time when the unit has left the list but is still being decoded. Without it,
        // enqueueDecode() would see an empty list and end a catch-up while the last unit of the
        // burst was still in work.
        decoding_ = true;
    }
    if (stepStamps_)
        stepStamps_->released(item->data);
    // Called without pendingDecodeLock_, so arrivals are not held up by a decode. It must stay so:
    // beginRecoveryLocked() takes that lock while decodeLock_ is held, and holding it here would
    // reverse the order.
    onReceivedFrame(item->data, afterLoss);
    std::lock_guard guard(pendingDecodeLock_);
    decoding_ = false;
}

// Decides, under decodeLock_, whether the current decoder fits the unit or a new one must be built
// from it. The lock is released before feedDecoder(), which takes it itself, and a resync is
// requested only after that, with no lock held across the transport call.
void H265ShareReceiver::onReceivedFrame(const QByteArray &unit, bool afterLoss)
{
    if (!viewPresent()) {
        quorvaneDebugLog(QStringLiteral("receiver: 收到帧但 receiveView 为空,丢弃"));
        std::lock_guard guard(decodeLock_);
        // Without a format description there is no decoder state that the gap could spoil, so
        // nothing is recorded; the first unit shown to a view builds a new decoder anyway.
        unseenLoss_ = formatDescription_.has_value(); // the pictures after this one lack it
        return;
    }
    // The count also serves as the unit's decoder timestamp in feedDecoder(), so it has to grow
    // before each unit is fed or two units would share one timestamp.
    const std::int64_t received = ++framesReceived_;
    if (everyThirtieth(received))
        quorvaneDebugLog(QStringLiteral("receiver: 已收到帧数 %1 size=%2").arg(received).arg(unit.size()));

    bool feed = false;
    bool fresh = false;
    {
        std::unique_lock guard(decodeLock_);
        bool rebuild = !formatDescription_;
        if (formatDescription_ && currentCodec_) {
            const auto sets = parseParameterSets(unit, *currentCodec_);
            // Units without parameter sets leave the decoder alone, and so do key pictures that
            // repeat the same SPS and PPS. Only a difference in one of those two means a new
            // session; the VPS is not compared.
            if (sets && currentSps_ && currentPps_ && (sets->sps != *currentSps_ || sets->pps != *currentPps_)) {
                quorvaneDebugLog(QStringLiteral("receiver: 发送端会话切换(SPS/PPS 变化),重建解码器"));
                markNeedsRedraw(QStringLiteral("发送端会话切换"));
                resetDecoderLocked();
                rebuild = true;
            }
        }
        if (!rebuild) {
            const std::optional<ShareCodec> sniffed = currentCodec_ ? ShareCodecs::sniff(unit) : std::nullopt;
            // A unit whose codec cannot be told goes to the current decoder, since ordinary
            // pictures carry no parameter sets to judge by. Only a definite answer for the other
            // codec causes a switch.
            if (!sniffed || sniffed == currentCodec_) {
                feed = true;
            } else {
                quorvaneDebugLog(QStringLiteral("receiver: 码流制式切换(HEVC⇄H.264),复位解码器按新制式重建"));
                markNeedsRedraw(QStringLiteral("码流制式切换"));
                resetDecoderLocked();
                rebuild = true;
            }
        }
        // The unit that caused the rebuild is also the first one fed, because it carries the
        // parameter sets. If it has none, it is dropped and the next unit tries again.
        if (rebuild)
            feed = fresh = buildDecoderLocked(unit);
    }
    // A decoder built from this unit starts at it: nothing lost before it matters.
    if (feed && feedDecoder(unit, afterLoss && !fresh))
        askForResync();
}

// The caller holds decodeLock_. Nothing is stored until the parameter sets have been parsed and a
// format description made from them, so a unit that fails either step leaves the state empty for
// the next attempt.
bool H265ShareReceiver::buildDecoderLocked(const QByteArray &unit)
{
    const std::optional<ShareCodec> codec = ShareCodecs::sniff(unit);
    if (!codec) {
        quorvaneDebugLog(QStringLiteral("receiver: 首帧制式未定(无参数集),跳过 size=%1").arg(unit.size()));
        return false;
    }
    const std::optional<ParameterSets> sets = parseParameterSets(unit, *codec);
    if (!sets) {
        quorvaneDebugLog(QStringLiteral("receiver: 首帧无参数集,跳过 size=%1").arg(unit.size()));
        return false;
    }
    std::optional<ShareFormatDescription> description;
    if (*codec == ShareCodec::hevc) {
        description = ShareFormatDescription::makeHEVCFmtDesc(sets->vps, sets->sps, sets->pps);
        if (!description) {
            quorvaneDebugLog(QStringLiteral("receiver: makeHEVCFmtDesc 失败(vps=%1 sps=%2 pps=%3),跳过 size=%4")
                                 .arg(sets->vps ? sets->vps->size() : 0)
                                 .arg(sets->sps.size())
                                 .arg(sets->pps.size())
                                 .arg(unit.size()));
            return false;
        }
    } else {
        description = ShareFormatDescription::makeH264FmtDesc(sets->sps, sets->pps);
        if (!description) {
            quorvaneDebugLog(QStringLiteral("receiver: makeH264FmtDesc 失败(sps=%1 pps=%2),跳过 size=%3")
                                 .arg(sets->sps.size())
                                 .arg(sets->pps.size())
                                 .arg(unit.size()));
            return false;
        }
    }
    formatDescription_ = std::move(description);
    currentCodec_ = codec;
    currentSps_ = sets->sps;
    currentPps_ = sets->pps;
    // enqueueDecode() falls back on this value for units whose codec cannot be told from their
    // bytes.
    arrivalCodec_ = *codec;
    if (*codec == ShareCodec::hevc) {
        frameReorderer_.configure(sets->sps, sets->pps);
        if (frameReorderer_.enabled())
            quorvaneDebugLog(QStringLiteral("receiver: 该流开了帧重排序(B 帧),已启用按显示序还原(否则画面会来回抖)"));
        referenceTracker_.configure(sets->sps, sets->pps);
    }
    auto decoder = qv::VideoDecoder::create(videoCodec(*codec));
    if (!decoder) {
        quorvaneDebugLog(QStringLiteral("receiver: 解码器创建失败"));
        return false;
    }
    decoder_ = std::move(decoder).value();
    return true;
}

// The caller holds decodeLock_. Held pictures are flushed before the rest is cleared, because they
// were decoded whole under the old parameter sets and may still be shown; stop() drops them
// instead.
void H265ShareReceiver::resetDecoderLocked()
{
    if (frameReorderer_.enabled())
        frameReorderer_.flushBuffer();
    frameReorderer_.clearPendingPoc();
    decoder_.reset();
    pocByTimestamp_.clear();
    formatDescription_.reset();
    currentSps_.reset();
    currentPps_.reset();
    currentCodec_.reset();
    referenceTracker_ = HevcReferenceTracker();
    skipping_ = false;
    unseenLoss_ = false;
}

// The caller holds decodeLock_. Starts skipping and returns true when the relay should be asked
// for a resync. It returns false when a random-access unit is already in the backlog, since
// decoding will resume at that one without help.
bool H265ShareReceiver::beginRecoveryLocked(const QString &reason)
{
    ++recoveries_;
    skipping_ = true;
    skippedSince_ = 0;
    quorvaneDebugLog(QStringLiteral("receiver: %1,跳到下一个随机访问帧再解码").arg(reason));
    // Pictures decoded before the loss are whole: out with them now.
    if (frameReorderer_.enabled())
        frameReorderer_.flushBuffer();
    frameReorderer_.clearPendingPoc();
    markNeedsRedraw(QStringLiteral("丢帧,等随机访问帧"));
    std::lock_guard guard(pendingDecodeLock_);
    const bool waiting =
        std::any_of(pendingDecode_.begin(), pendingDecode_.end(), [](const auto &item) { return item->randomAccess; });
    if (waiting)
        return false;
    // The requested pictures are expected as a burst, so the next random-access unit to arrive may
    // use the catch-up limit.
    awaitingRandomAccess_ = true;
    return true;
}

void H265ShareReceiver::askForResync()
{
    {
        std::lock_guard guard(resyncLock_);
        const std::int64_t now = clock_.monotonicMs();
        // The time is shared with the watchdog, so whichever of the two asks first holds the other
        // back for kResyncSpacingMs. Repeated losses within that span lead to one request.
        if (lastResyncAtMs_ && now - *lastResyncAtMs_ < kResyncSpacingMs)
            return; // the answer to the last one is still to come
        lastResyncAtMs_ = now;
    }
    requestResync(QStringLiteral("receiver: 丢帧后立即向服务器要当前 GOP(resync)"));
}

void H265ShareReceiver::requestResync(const QString &logLine)
{
    quorvaneDebugLog(logLine);
    {
        std::lock_guard guard(pendingDecodeLock_);
        // Set before the transport is called, or a quick answer could arrive while the flag was
        // still down and be cut to the ordinary backlog limit.
        awaitingRandomAccess_ = true; // the answer comes as a burst
    }
    std::shared_ptr<ScreenShareTransport> transport;
    {
        std::lock_guard guard(transportLock_);
        // Copied under the lock and called outside it, so a slow transport does not block start()
        // or stop(), and the copy keeps it alive during the call.
        transport = transport_;
    }
    if (transport)
        transport->requestResync();
}

// Returns true when the caller should ask the relay for a resync; it cannot ask itself while
// holding decodeLock_. A unit passes the loss check, then the HEVC reference check, and only then
// reaches the decoder.
bool H265ShareReceiver::feedDecoder(const QByteArray &unit, bool afterLoss)
{
    std::lock_guard guard(decodeLock_);
    if (!formatDescription_ || !decoder_)
        return false;
    const bool randomAccess = ShareCodecs::isRandomAccess(unit, *currentCodec_);
    bool askRelay = false;
    // A loss is handled once per recovery. If the unit after the gap is a random-access picture,
    // decoding resumes with it directly; otherwise skipping begins, and the unit is dropped below
    // along with the answer on whether to ask the relay.
    if ((afterLoss || unseenLoss_) && !skipping_) {
        if (randomAccess) {
            skipping_ = true; // and resumes at this very unit
            skippedSince_ = 0;
        } else {
            askRelay = beginRecoveryLocked(afterLoss ? QStringLiteral("解码积压丢了帧")
                                                     : QStringLiteral("无接收视图时丢了帧"));
        }
    }
    // Cleared on every path, because skipping_ now carries the loss if it still matters.
    unseenLoss_ = false;
    if (skipping_) {
        if (!randomAccess) {
            ++skippedUnits_;
            ++skippedSince_;
            return askRelay;
        }
        // A new start: the decoder forgets what it held, as the reference tracker does.
        decoder_->flush();
        // The flush discards the units still inside the decoder, so their POC entries would never
        // be matched by a picture.
        pocByTimestamp_.clear();
        referenceTracker_.reset();
        skipping_ = false;
        quorvaneDebugLog(QStringLiteral("receiver: 随机访问帧到达,恢复解码(其间跳过 %1 帧)").arg(skippedSince_));
    }
    if (*currentCodec_ == ShareCodec::hevc) {
        // Checked before decoding so that a picture whose reference is lost never reaches the
        // decoder. If unit 10 is lost and unit 11 refers to it, unit 11 starts a recovery. A
        // resync may replay units already decoded; those are dropped without starting one.
        switch (referenceTracker_.admit(unit)) {
        case HevcReferenceTracker::Verdict::missingReference:
            return beginRecoveryLocked(QStringLiteral("参考帧缺失(前面丢了帧)"));
        case HevcReferenceTracker::Verdict::repeat: {
            const std::int64_t repeated = ++repeatedUnits_;
            if (everyThirtieth(repeated))
                quorvaneDebugLog(QStringLiteral("receiver: 已解码过的画面又到(重放),跳过(累计 %1)").arg(repeated));
            return false;
        }
        case HevcReferenceTracker::Verdict::leading:
            return false; // the decoder would drop it too
        case HevcReferenceTracker::Verdict::decodable:
        case HevcReferenceTracker::Verdict::unchecked:
            break;
        }
    }
    // libavcodec keeps pictures back and returns them in display order, so each unit's POC rides
    // with its timestamp and is paired with the picture that comes out with that timestamp.
    const std::int64_t timestamp = framesReceived_;
    std::optional<std::int64_t> poc;
    if (frameReorderer_.enabled() && frameReorderer_.info()) {
        const auto lsb = HevcFrameOrder::slicePocLsb(unit, *frameReorderer_.info());
        // An IDR picture carries no POC field in its slice header, so its absence is expected
        // there and only other pictures are counted as missing.
        if (!lsb && !HevcFrameOrder::hasIRAPPicture(unit)) {
            const std::int64_t missing = ++reorderPocMissing_;
            if (missing == 1 || missing % 60 == 0)
                quorvaneDebugLog(
                    QStringLiteral("receiver: 需要重排序但取不到 POC(第 %1 帧),该帧按解码序直通").arg(missing));
        }
        // The POC is taken straight back out of the reorderer. The pictures returned by the
        // decode() below may belong to earlier units, and a value left pending would be attached
        // to the wrong one.
        frameReorderer_.notePoc(lsb);
        poc = frameReorderer_.pendingPoc();
        frameReorderer_.clearPendingPoc();
    }
    pocByTimestamp_[timestamp] = poc;
    while (pocByTimestamp_.size() > kMaxUnitsInDecoder)
        pocByTimestamp_.erase(pocByTimestamp_.begin());

    // Compared after the call, because the decoder can report an error and still return normally.
    // Such errors are counted and logged, but do not start a recovery.
    const std::int64_t errorsBefore = decoder_->reportedErrors();
    auto pictures = decoder_->decode(
        {reinterpret_cast<const std::uint8_t *>(unit.constData()), std::size_t(unit.size())}, timestamp);
    // libavcodec also logs errors that spoil no picture (a parameter set it will not take), so only
    // a refused unit stops decoding; the reference tracker keeps lost references from it.
    if (!pictures || decoder_->reportedErrors() != errorsBefore) {
        const std::int64_t errors = ++decoderErrors_;
        if (everyThirtieth(errors))
            quorvaneDebugLog(QStringLiteral("receiver: 解码器报错(累计 %1): %2")
                                 .arg(errors)
                                 .arg(pictures ? decoder_->lastReportedError() : pictures.error().message));
    }
    if (!pictures)
        return beginRecoveryLocked(QStringLiteral("解码器拒绝了一帧"));
    if (stepStamps_ && !pictures->empty())
        stepStamps_->decoded(unit);
    for (const qv::VideoFrame &picture : pictures.value()) {
        std::optional<std::int64_t> picturePoc;
        // One call may return no picture, or several from earlier units. If units 7, 8 and 9 go in
        // and picture 7 comes out during unit 9, the lookup gives it the POC stored for 7. A
        // picture with no entry is offered without a POC.
        if (const auto found = pocByTimestamp_.find(picture.timestampUs()); found != pocByTimestamp_.end()) {
            picturePoc = found->second;
            pocByTimestamp_.erase(found);
        }
        if (frameReorderer_.enabled())
            frameReorderer_.setPendingPoc(picturePoc);
        frameReorderer_.offer(picture);
    }
    return false;
}

// Called by the reorderer with decodeLock_ held, which is why lastDecodedSize_ is used here
// directly; the lock must not be taken again.
void H265ShareReceiver::displayDecodedFrame(const qv::VideoFrame &frame)
{
    if (!viewPresent())
        return;
    const std::int64_t decoded = ++decodedFrames_;
    {
        std::lock_guard guard(resyncLock_);
        // A new picture ends the stale state, so the watchdog stops counting towards a request.
        needRedraw_ = false;
    }
    if (everyThirtieth(decoded))
        quorvaneDebugLog(QStringLiteral("receiver: 已渲染帧数 %1").arg(decoded));
    const QSize size(frame.width(), frame.height());
    // Compares with the previous picture, so a run of equal sizes is reported once. This also
    // catches a size change that the transport has not announced.
    if (size != lastDecodedSize_) {
        lastDecodedSize_ = size;
        report([size](ScreenShare &share, ScreenShareDelegate &delegate) {
            delegate.onResize(share, size.width(), size.height());
        });
    }
    QImage image = frame.toImage();
    if (image.isNull())
        return;
    postFrameToMain(std::move(image));
}

// Keeps one slot and at most one main-thread task. If pictures A, B and C arrive before the main
// thread gets to run, A posts the task, B and C only replace the image, and C is shown. A busy
// main thread therefore never builds up a queue of images.
void H265ShareReceiver::postFrameToMain(QImage image)
{
    bool scheduled;
    {
        std::lock_guard guard(framePostLock_);
        pendingFrameImage_ = PostedPicture {std::move(image), generation_};
        scheduled = framePostScheduled_;
        framePostScheduled_ = true;
    }
    if (scheduled)
        return;
    qv::onMain([weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self)
            return;
        std::optional<PostedPicture> picture;
        {
            std::lock_guard guard(self->framePostLock_);
            // The slot is emptied and the flag lowered under one lock. Were they separate, a
            // picture arriving in between could see the flag still up, post no task and stay
            // unshown.
            picture.swap(self->pendingFrameImage_);
            self->framePostScheduled_ = false;
        }
        // A picture decoded before a stop() is not shown after it.
        if (!picture || picture->generation != self->generation_)
            return;
        if (ShareReceiveView *view = self->view_.data())
            view->setPicture(picture->image);
    });
}

// Each call restarts the waiting time, so the watchdog measures from the latest reason. It is also
// called with decodeLock_ held, so it must not take that lock.
void H265ShareReceiver::markNeedsRedraw(const QString &reason)
{
    {
        std::lock_guard guard(resyncLock_);
        needRedraw_ = true;
        needRedrawSinceMs_ = clock_.monotonicMs();
    }
    quorvaneDebugLog(QStringLiteral("receiver: 需要重画 —— ") + reason);
}

// Run when the peer ends its share, while the receiver itself stays connected. Every trace of the
// old stream is dropped, so the next share has to bring its own parameter sets before anything is
// decoded.
void H265ShareReceiver::clearReceiverView()
{
    {
        std::lock_guard guard(decodeLock_);
        if (frameReorderer_.enabled()) {
            frameReorderer_.flushBuffer();
            frameReorderer_.clearPendingPoc();
            quorvaneDebugLog(QStringLiteral("receiver: 帧序还原收尾 重排=%1 帧 直通=%2 帧")
                                 .arg(frameReorderer_.reorderedFrames())
                                 .arg(frameReorderer_.passthroughFrames()));
        } else {
            frameReorderer_.clearPendingPoc();
        }
        decoder_.reset();
        pocByTimestamp_.clear();
        formatDescription_.reset();
        currentSps_.reset();
        currentPps_.reset();
        currentCodec_.reset();
        referenceTracker_ = HevcReferenceTracker();
        skipping_ = false;
        unseenLoss_ = false;
    }
    {
        std::lock_guard guard(pendingDecodeLock_);
        awaitingRandomAccess_ = true; // the next share's first group of pictures may come as a burst
    }
    // Comes after the flush, so that pictures the flush posts are queued ahead of the clearing and
    // do not reappear on the emptied view.
    clearRemoteShare();
    // Comes last, because pictures shown by the flush lower needRedraw_ in displayDecodedFrame().
    markNeedsRedraw(QStringLiteral("接收画面已清,等新会话关键帧"));
}

void H265ShareReceiver::armResyncWatchdog()
{
    std::lock_guard guard(resyncLock_);
    // Cancelling the earlier timer keeps a single chain of ticks, since each tick schedules its
    // own successor.
    if (resyncTimer_)
        resyncTimer_->cancel();
    resyncTimer_ = scheduleResyncTick();
}

// A one-shot timer, not a repeating one. Both callers hold resyncLock_ while storing the handle,
// so stopResyncWatchdog() cannot miss a timer that has just been made.
qv::TimerHandle H265ShareReceiver::scheduleResyncTick()
{
    return scheduler_.after(kResyncTick, resyncQueue_, [weak = weak_from_this()] {
        if (auto self = weak.lock()) {
            self->resyncTick();
            releaseOffQueue(std::move(self));
        }
    });
}

void H265ShareReceiver::resyncTick()
{
    {
        std::lock_guard guard(resyncLock_);
        // A tick may already be under way when the watchdog is stopped. Finding the handle gone or
        // cancelled, it ends here and schedules no successor.
        if (!resyncTimer_ || resyncTimer_->cancelled())
            return;
        // Scheduled before the checks below, so that their early returns skip one request without
        // ending the chain.
        resyncTimer_ = scheduleResyncTick();
    }
    if (!running_)
        return;
    {
        std::lock_guard guard(resyncLock_);
        const std::int64_t now = clock_.monotonicMs();
        // All four conditions must hold. With a redraw needed since 5000, the earliest request is
        // at 5000 + kStaleBeforeResyncMs, and later still if any resync was asked for less than
        // kResyncSpacingMs before. needRedraw_ stays up, so requests repeat at that spacing until
        // a picture is shown.
        const bool due = peerSharing_ && needRedraw_ && now - needRedrawSinceMs_ >= kStaleBeforeResyncMs &&
                         (!lastResyncAtMs_ || now - *lastResyncAtMs_ >= kResyncSpacingMs);
        if (!due)
            return;
        lastResyncAtMs_ = now;
    }
    requestResync(QStringLiteral("receiver: 画面迟迟没恢复,向服务器要当前 GOP(resync)"));
}

void H265ShareReceiver::stopResyncWatchdog()
{
    std::lock_guard guard(resyncLock_);
    if (resyncTimer_)
        resyncTimer_->cancel();
    // Dropping the handle, not only cancelling it, is what resyncTick() checks for first. The two
    // flags are lowered under the same lock, so a tick that is past that check finds nothing due.
    resyncTimer_.reset();
    peerSharing_ = false;
    needRedraw_ = false;
}

} // namespace Quorvane
