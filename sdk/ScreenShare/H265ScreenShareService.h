#pragma once

#include "platform/base/Clock.h"
#include "platform/base/Scheduler.h"
#include "platform/capture/ShareableContent.h"
#include "platform/codec/EncoderRegistry.h"
#include "platform/codec/VideoFrame.h"
#include "sdk/ScreenShare/SCKScreenSource.h"
#include "sdk/ScreenShare/ScreenShare.h"

#include <QByteArray>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class AdaptiveFrameRate;
struct AdaptiveFpsSnapshot;

namespace Quorvane {
class H265ShareReceiver;
class ShareStepStamps;
} // namespace Quorvane

// The share service that carries a screen as an H.265 stream over the relay transport, as sender
// or receiver (chosen at each start). The sender connects the transport, sizes the picture, opens
// an encoder through the codec registry (hevc_vaapi, then libx265), and sends each picture the
// frame-rate governor lets through as one Annex B access unit, parameter sets in front of key
// pictures. The encoder runs off the capture queue and takes one picture at a time: a picture let
// through while it is busy waits for it, and a newer one takes the waiting one's place, so no
// picture queues behind another and the capture keeps its own cadence however long an encode
// takes. Made with std::make_shared: every callback and task holds it weakly. Delegate
// callbacks arrive on the main thread, except captured sound (on the capture source's audio
// queue). Its geometry helpers, used by everything that shares a screen, are stateless statics.
class H265ScreenShareService final : public Quorvane::ScreenShare,
                                     public std::enable_shared_from_this<H265ScreenShareService> {
public:
    // What the service stands on: time, the capture platform of each sender build (its screen
    // also answers whether an X display is open) and the encoders to try, in order.
    struct Platform {
        qv::Clock &clock;
        qv::Scheduler &scheduler;
        std::function<SCKScreenSource::Platform()> capture;
        std::vector<qv::EncoderDescriptor> encoders;

        static Platform live();
    };

    explicit H265ScreenShareService(Platform platform = Platform::live());
    ~H265ScreenShareService() override;
    H265ScreenShareService(const H265ScreenShareService &) = delete;
    H265ScreenShareService &operator=(const H265ScreenShareService &) = delete;

    std::shared_ptr<Quorvane::ScreenShareDelegate> delegate() const override;
    void setDelegate(const std::shared_ptr<Quorvane::ScreenShareDelegate> &delegate) override;
    // Stops a running share first; then connects as sender or starts the receiver.
    void start(const Quorvane::ScreenShareConfig &config) override;
    // Releases the sender, ends the receiver, closes the transport for good.
    void stop() override;
    QWidget *createReceiveView() override;
    // Held weakly; pictures show when the view is a SharePreviewView (a plain widget, like a view
    // without a layer, has nowhere to show them).
    void setLocalPreview(QWidget *view) override;
    QWidget *previewView() const { return previewView_; }
    void clearRemoteShare() override;
    // Times each step of a picture's road, sending and receiving, when set before start(); for
    // benchmarks.
    void setStepStamps(std::shared_ptr<Quorvane::ShareStepStamps> stamps);

    // The sender's state, for owners and tests.
    bool running() const { return running_; }
    std::int64_t framesEncoded() const { return framesEncoded_; }
    std::int64_t framesSent() const { return framesSent_; }
    QSizeF currentEncodedSize() const;

    // The bit rate the encoder is opened with: width x height x frame rate / 6, bits per second.
    static int averageBitRate(int width, int height, int frameRate);
    // A window-list frame (X root pixels, top-left origin) in Qt's global coordinates: the same
    // top-left form, divided by the primary screen's device pixel ratio. No y flip is needed on
    // X11. Unchanged when there are no screens.
    static QRectF appKitFrame(const QRectF &frame);
    // The same with the primary screen's device pixel ratio given (absent: no screens).
    static QRectF appKitFrame(const QRectF &frame, std::optional<double> primaryScreenScale);

    // `size` scaled to meet the box (also upwards), each side truncated, at least 2 and even; the
    // box itself when a side of `size` is not above 0. Sides that are not finite numbers or too
    // large for an integer are clamped first.
    static QSizeF fitSize(QSizeF size, QSizeF maxSize);

    // The main display of the listing (the twin of the first screen's "NSScreenNumber"); absent
    // when there is none or it is not listed.
    static std::optional<qv::capture::CaptureDisplay> primaryDisplay(const qv::capture::ShareableContent &content);

private:
    struct EncoderSession;
    using Config = std::shared_ptr<const Quorvane::ScreenShareConfig>;
    using DelegateCall = std::function<void(Quorvane::ScreenShareDelegate &, Quorvane::ScreenShare &)>;

    Config config() const;
    void post(DelegateCall call);
    void postError(std::int64_t code, const QString &reason);
    void onTransportDisconnected(const std::optional<Quorvane::QuorvaneError> &error);
    void releaseSenderResources(const QString &reason);

    // The receiver half, an H265ShareReceiver made at first use (it needs the service's weak self).
    std::shared_ptr<Quorvane::H265ShareReceiver> receiver();
    void startReceiver(const Config &config);
    void stopReceiver();

    // Sender, in the order a build runs.
    void startSender(const Config &config);
    void beginSender(const Config &config); // transport thread
    void startSenderWithSize(QSizeF size, const Config &config, SCKScreenSource::Platform capture);
    std::shared_ptr<EncoderSession> createCompressionSession(QSizeF size, int frameRate) const;
    void startCapture(const Config &config, QSizeF size, const std::shared_ptr<EncoderSession> &session,
                      SCKScreenSource::Platform capture);
    SCKScreenSource::PixelBufferCallback makePixelBufferHandler(const std::shared_ptr<AdaptiveFrameRate> &governor,
                                                                const std::shared_ptr<EncoderSession> &session);
    // On the capture queue: hands the picture to the encoder; true when it took the place of a
    // picture still waiting, which is then never encoded.
    bool submit(const qv::VideoFrame &frame, const std::shared_ptr<EncoderSession> &session);
    // On the encode queue: the waiting picture, if any, into the encoder.
    void encodeWaiting(const std::shared_ptr<EncoderSession> &session);
    void encode(const qv::VideoFrame &frame, const std::shared_ptr<EncoderSession> &session);
    void scheduleFlush(const std::shared_ptr<EncoderSession> &session);
    void flush(const std::shared_ptr<EncoderSession> &session);
    void handleOutput(const std::vector<qv::EncodedVideoFrame> &outputs, std::int64_t tag);
    void handleEncodedFrame(const qv::EncodedVideoFrame &encoded);
    void reportFrameRate(const AdaptiveFpsSnapshot &snapshot);
    void handleWindowGeometryChanged(std::optional<QRectF> frame);
    void reconfigureForResize(QSizeF newSize, const QRectF &frame, const std::shared_ptr<SCKScreenSource> &source);
    void notifyResize(int width, int height);
    void updateLocalPreview(const qv::VideoFrame &frame);

    Platform platform_;
    std::shared_ptr<Quorvane::ShareStepStamps> stepStamps_; // set before start(), then only read

    mutable std::mutex delegateLock_; // guards delegate_: sound reads it on the audio queue
    std::weak_ptr<Quorvane::ScreenShareDelegate> delegate_;

    mutable std::mutex configLock_; // guards config_
    Config config_;

    // Plain flags and counters, written from the threads of the sender's steps; across threads
    // they only turn late work into no-ops.
    std::atomic<bool> running_ {false};
    std::atomic<std::int64_t> framesEncoded_ {0};
    std::atomic<std::int64_t> encodedCallbacks_ {0};
    std::atomic<std::int64_t> sessionGeneration_ {0};
    std::atomic<std::int64_t> framesSent_ {0};
    std::atomic<int> consecutiveEncodeErrors_ {0};
    std::atomic<std::int64_t> lastEncodeErrorReportedAtMs_ {0};
    std::atomic<std::int64_t> lastPreviewAtMs_ {0};

    std::mutex partsLock_; // guards the sender's parts below; never held while calling into them
    std::shared_ptr<AdaptiveFrameRate> adaptiveFps_;
    std::shared_ptr<SCKScreenSource> source_;
    std::shared_ptr<EncoderSession> compressionSession_;
    qv::TimerHandle pendingFlush_;

    // Guards every use of an encoder: encode, flush, swap, close. Taken before senderStateLock_.
    std::mutex encodeLock_;
    mutable std::mutex senderStateLock_; // guards the four below
    std::int64_t senderGen_ = 0;
    std::int64_t senderRestartGen_ = 0;
    QSizeF currentEncodedSize_;
    QByteArray configNals_; // empty: none yet

    std::mutex receiverLock_; // guards receiver_
    std::shared_ptr<Quorvane::H265ShareReceiver> receiver_;

    QPointer<QWidget> previewView_; // main thread
    std::atomic<bool> hasPreview_ {false};
};
