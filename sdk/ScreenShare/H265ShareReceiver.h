#pragma once

#include "platform/base/Clock.h"
#include "platform/base/Scheduler.h"
#include "platform/base/SerialQueue.h"
#include "platform/codec/VideoDecoder.h"
#include "sdk/ScreenShare/HevcFrameReorderer.h"
#include "sdk/ScreenShare/HevcReferenceTracker.h"
#include "sdk/ScreenShare/ReceiveFramePacer.h"
#include "sdk/ScreenShare/ScreenShare.h"
#include "sdk/ScreenShare/ShareCodec.h"
#include "sdk/ScreenShare/ShareFormatDescription.h"

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QSize>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace Quorvane {

class ScreenShareTransport;
class ShareReceiveView;
class ShareStepStamps;

// The receiving half of the H.265 share service: takes the access units of a transport, paces
// them onto "quorvane.h265.decode", decodes them (H.265 or H.264, rebuilding the decoder when the
// sender's session or codec changes), puts pictures back in display order and shows the newest in
// its receive view. A unit that is lost (discarded from the backlog), refers to a picture the
// decoder never got, or is refused by the decoder, would leave the pictures after it built on
// missing references: the receiver then decodes nothing until the next random-access picture and
// asks the relay at once for the current group of pictures (resync). The relay's answer comes as a
// burst, which the receiver works through without the backlog bound (up to a larger one), and
// repeats of pictures it already decoded are left out. A watchdog on "quorvane.h265.resync" asks
// again while the picture stays stale. Reports go to the owning share's delegate on the main
// thread, but for share sound, which arrives on the transport's thread. Made as a shared_ptr; every
// callback it hands out holds it weakly.
class H265ShareReceiver : public std::enable_shared_from_this<H265ShareReceiver> {
public:
    static constexpr std::size_t kMaxPendingDecode = 12;
    // The bound while a burst that starts at a random-access picture is worked through: a
    // resync's answer is the sender's current group of pictures at once, up to two key-frame
    // intervals at 60 pictures a second.
    static constexpr std::size_t kMaxCatchUpPending = 240;
    static constexpr std::chrono::milliseconds kResyncTick {500};
    static constexpr std::int64_t kStaleBeforeResyncMs = 1500;
    static constexpr std::int64_t kResyncSpacingMs = 3000;
    static constexpr int kShareAudioSampleRate = 48000;

    // `share` is the service it reports for (held weakly); its delegate is read at each report.
    static std::shared_ptr<H265ShareReceiver> create(std::weak_ptr<ScreenShare> share,
                                                     qv::Clock &clock = qv::SystemClock::shared(),
                                                     qv::Scheduler &scheduler = qv::QtScheduler::shared());
    ~H265ShareReceiver();

    // A new receive view; the caller owns it, the receiver shows pictures in the newest one.
    ShareReceiveView *createReceiveView();
    // Blanks the receive view (on the main thread).
    void clearRemoteShare();
    // Told of each message's arrival and decoded picture when set, before start().
    void setStepStamps(std::shared_ptr<ShareStepStamps> stamps) { stepStamps_ = std::move(stamps); }

    // Joins the relay through the configuration's transport as a receiver and starts the watchdog.
    void start(const ScreenShareConfig &config);
    // Stops the watchdog, tears the decoder down and discards every unit still waiting, so nothing
    // received before the call is shown after it. The transport is the owner's to close.
    void stop();

    bool running() const { return running_; }
    std::int64_t framesReceived() const { return framesReceived_; }
    std::int64_t decodedFrames() const { return decodedFrames_; }
    std::int64_t droppedDecodeFrames() const { return droppedDecodeFrames_; }
    std::int64_t reorderPocMissing() const { return reorderPocMissing_; }
    // Units the decoder refused or logged an error for (libavcodec's own error lines).
    std::int64_t decoderErrors() const { return decoderErrors_; }
    // Times decoding stopped to wait for a random-access picture, and the units left out meanwhile.
    std::int64_t recoveries() const { return recoveries_; }
    std::int64_t skippedUnits() const { return skippedUnits_; }
    // Units left out as repeats of pictures already decoded.
    std::int64_t repeatedUnits() const { return repeatedUnits_; }
    QSize lastDecodedSize() const;
    // Whether a decoder configuration exists, and of which codec.
    std::optional<ShareCodec> currentCodec() const;
    const qv::SerialQueue &decodeQueue() const { return decodeQueue_; }

private:
    // A unit waiting for its decode job; it is discarded by leaving the pending list.
    struct PendingDecode {
        QByteArray data;
        bool randomAccess = false;
        bool afterLoss = false; // the unit before it was discarded; guarded by pendingDecodeLock_
    };
    struct PostedPicture {
        QImage image;
        std::uint64_t generation = 0;
    };

    H265ShareReceiver(std::weak_ptr<ScreenShare> share, qv::Clock &clock, qv::Scheduler &scheduler);

    void enqueueDecode(const QByteArray &unit);
    void runDecode(const std::shared_ptr<PendingDecode> &item);
    void onReceivedFrame(const QByteArray &unit, bool afterLoss);
    // Builds a decoder from the unit's parameter sets; true when the unit is to be fed to it.
    bool buildDecoderLocked(const QByteArray &unit);
    void resetDecoderLocked();
    // Feeds the unit unless it is to be left out; true when a loss was found that the relay is to
    // be asked about.
    bool feedDecoder(const QByteArray &unit, bool afterLoss);
    // Stops decoding until the next random-access picture; true when none is waiting already, so
    // the relay is to be asked. Call with decodeLock_ held.
    bool beginRecoveryLocked(const QString &reason);
    // The resync of a recovery, at once, but not within the resync spacing of the last one.
    void askForResync();
    // Logs the line and asks the relay for its current group of pictures.
    void requestResync(const QString &logLine);
    void displayDecodedFrame(const qv::VideoFrame &frame);
    void postFrameToMain(QImage image);
    void markNeedsRedraw(const QString &reason);
    void clearReceiverView();
    void armResyncWatchdog();
    // The next watchdog tick, 500 ms from now; call with resyncLock_ held.
    qv::TimerHandle scheduleResyncTick();
    void resyncTick();
    void stopResyncWatchdog();
    void report(std::function<void(ScreenShare &, ScreenShareDelegate &)> call);
    bool viewPresent() const;

    const std::weak_ptr<ScreenShare> share_;
    qv::Clock &clock_;
    qv::Scheduler &scheduler_;
    std::shared_ptr<ShareStepStamps> stepStamps_; // set before start(), then only read

    std::atomic<bool> running_ {false};
    std::atomic<std::uint64_t> generation_ {0};       // +1 at every stop(): late work of a stopped run is dropped
    std::shared_ptr<ScreenShareTransport> transport_; // guarded by transportLock_
    mutable std::mutex transportLock_;

    mutable std::mutex viewLock_;
    QPointer<ShareReceiveView> view_; // dereferenced on the main thread only
    bool viewAlive_ = false;          // guarded by viewLock_
    std::uint64_t viewNumber_ = 0;    // guarded by viewLock_: +1 at every view made, names the current one

    mutable std::mutex decodeLock_; // the decoder, its description, parameter sets, codec and reorderer
    std::unique_ptr<qv::VideoDecoder> decoder_;
    std::optional<ShareFormatDescription> formatDescription_;
    std::optional<QByteArray> currentSps_;
    std::optional<QByteArray> currentPps_;
    std::optional<ShareCodec> currentCodec_;
    HevcFrameReorderer frameReorderer_;
    std::map<std::int64_t, std::optional<std::int64_t>> pocByTimestamp_; // units in the decoder
    HevcReferenceTracker referenceTracker_;
    bool skipping_ = false;         // decoding waits for a random-access picture
    bool unseenLoss_ = false;       // a unit went for want of a view
    std::int64_t skippedSince_ = 0; // units left out since skipping began

    std::atomic<std::int64_t> framesReceived_ {0};
    std::atomic<std::int64_t> decodedFrames_ {0};
    std::atomic<std::int64_t> droppedDecodeFrames_ {0};
    std::atomic<std::int64_t> reorderPocMissing_ {0};
    std::atomic<std::int64_t> decoderErrors_ {0};
    std::atomic<std::int64_t> recoveries_ {0};
    std::atomic<std::int64_t> skippedUnits_ {0};
    std::atomic<std::int64_t> repeatedUnits_ {0};
    QSize lastDecodedSize_; // decode queue only, read through lastDecodedSize() under decodeLock_

    std::mutex pendingDecodeLock_;
    std::deque<std::shared_ptr<PendingDecode>> pendingDecode_;
    // The next random-access picture to arrive starts a burst (a resync's or a join's answer);
    // a burst is worked through until the next one, or until a unit arrives to an idle decoder.
    bool awaitingRandomAccess_ = true;
    bool catchingUp_ = false;
    bool decoding_ = false;                                   // a claimed unit is being decoded
    std::atomic<ShareCodec> arrivalCodec_ {ShareCodec::hevc}; // the decoder's codec, for arrivals naming none
    ReceiveFramePacer receivePacer_ {150, 1000};

    std::mutex resyncLock_;
    bool peerSharing_ = false;
    bool needRedraw_ = false;
    std::int64_t needRedrawSinceMs_ = 0;
    std::optional<std::int64_t> lastResyncAtMs_; // absent: never
    qv::TimerHandle resyncTimer_;

    std::mutex framePostLock_;
    std::optional<PostedPicture> pendingFrameImage_;
    bool framePostScheduled_ = false;

    qv::SerialQueue resyncQueue_ {QStringLiteral("quorvane.h265.resync")};
    qv::SerialQueue decodeQueue_ {QStringLiteral("quorvane.h265.decode")};
};

} // namespace Quorvane
