#pragma once

#include "platform/base/Clock.h"
#include "platform/base/Scheduler.h"
#include "platform/base/SerialQueue.h"
#include "platform/codec/VideoDecoder.h"
#include "sdk/ScreenShare/HevcFrameReorderer.h"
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

// The receiving half of the H.265 share service: takes the access units of a transport, paces
// them onto "quorvane.h265.decode", decodes them (H.265 or H.264, rebuilding the decoder when the
// sender's session or codec changes), puts pictures back in display order and shows the newest in
// its receive view. A watchdog on "quorvane.h265.resync" asks the relay for the current group of
// pictures when the picture stays stale while a share runs. Reports go to the owning share's
// delegate on the main thread, but for share sound, which arrives on the transport's thread.
// Made as a shared_ptr; every callback it hands out holds it weakly.
class H265ShareReceiver : public std::enable_shared_from_this<H265ShareReceiver> {
public:
    static constexpr std::size_t kMaxPendingDecode = 12;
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
    QSize lastDecodedSize() const;
    // Whether a decoder configuration exists, and of which codec.
    std::optional<ShareCodec> currentCodec() const;
    const qv::SerialQueue &decodeQueue() const { return decodeQueue_; }

private:
    struct PendingDecode {
        QByteArray data;
        std::uint64_t generation = 0;
        std::atomic<bool> superseded {false};
    };
    struct PostedPicture {
        QImage image;
        std::uint64_t generation = 0;
    };

    H265ShareReceiver(std::weak_ptr<ScreenShare> share, qv::Clock &clock, qv::Scheduler &scheduler);

    void enqueueDecode(const QByteArray &unit);
    void runDecode(const std::shared_ptr<PendingDecode> &item);
    void retirePending(const std::shared_ptr<PendingDecode> &item);
    void onReceivedFrame(const QByteArray &unit);
    // Builds a decoder from the unit's parameter sets; true when the unit is to be fed to it.
    bool buildDecoderLocked(const QByteArray &unit);
    void resetDecoderLocked();
    void feedDecoder(const QByteArray &unit);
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

    std::atomic<std::int64_t> framesReceived_ {0};
    std::atomic<std::int64_t> decodedFrames_ {0};
    std::atomic<std::int64_t> droppedDecodeFrames_ {0};
    std::atomic<std::int64_t> reorderPocMissing_ {0};
    std::atomic<std::int64_t> decodeFailures_ {0};
    QSize lastDecodedSize_; // decode queue only, read through lastDecodedSize() under decodeLock_

    std::mutex pendingDecodeLock_;
    std::deque<std::shared_ptr<PendingDecode>> pendingDecode_;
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
