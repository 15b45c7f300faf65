#pragma once

#include "platform/audio/SharedSound.h"
#include "platform/base/Clock.h"
#include "platform/base/Scheduler.h"
#include "platform/base/SerialQueue.h"
#include "platform/capture/ScreenCapturer.h"
#include "platform/codec/VideoFrame.h"

#include <QByteArray>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The capture stage of the H.265 share sender: one share selection (a display, a window, or the
// main display) as a stream of pictures, the shared sound as 16-bit mono chunks, and for a window
// share the window's geometry once it has come to rest. Start failures arrive as user-facing texts.
// Held by shared_ptr: the start task holds it while it runs, timers and polls hold it weakly.
class SCKScreenSource : public std::enable_shared_from_this<SCKScreenSource> {
public:
    // What the source stands on: the screen, the shared sound, the permission check (always
    // granted on X11; tests script it) and where the start and poll tasks run (the thread pool;
    // tests run them in place).
    struct Platform {
        std::shared_ptr<qv::capture::ScreenCapturer> screen;
        std::shared_ptr<qv::SharedSound> sound;
        std::function<bool()> screenRecordingPermitted;
        std::function<void(std::function<void()>)> runTask;

        static Platform live();
    };

    static std::shared_ptr<SCKScreenSource> create(qv::Clock &clock, qv::Scheduler &scheduler,
                                                   Platform platform = Platform::live());
    ~SCKScreenSource();
    SCKScreenSource(const SCKScreenSource &) = delete;
    SCKScreenSource &operator=(const SCKScreenSource &) = delete;

    using PixelBufferCallback = std::function<void(const qv::VideoFrame &)>;
    using ErrorCallback = std::function<void(const QString &)>;
    using AudioFrameCallback = std::function<void(const QByteArray &, int sampleRate, int channels, std::int64_t)>;
    using WindowGeometryCallback = std::function<void(std::optional<QRectF>)>;

    // Set by the sender before it starts; the pixel-buffer callback may be replaced before a restart.
    void setOnPixelBuffer(PixelBufferCallback callback);
    void setOnError(ErrorCallback callback);
    void setOnAudioFrame(AudioFrameCallback callback);
    void setOnWindowGeometryChanged(WindowGeometryCallback callback);

    // The configuration, set before startCapture (size also before a restart).
    QSizeF size;
    int frameRate = 5;
    std::optional<std::uint64_t> shareWindowId;
    std::optional<std::uint64_t> shareDisplayId;
    std::vector<std::uint64_t> excludeWindowIds;
    std::vector<std::uint64_t> includeWindowIds;
    bool captureAudio = false;

    void startGeometryMonitor(std::uint64_t windowId);
    // On queue(): what a poll does with the window's listed frame (accepted changes settle first).
    void windowFrameDidChange(const QRectF &frame);
    void startCapture(std::optional<QRectF> cropRectOverride = std::nullopt);
    void restartStream(std::optional<QRectF> cropRect);
    void stop();

    std::int64_t capturedFrames() const { return capturedFrames_; }
    bool isRestarting() const { return isRestarting_; }
    std::optional<QRectF> currentCropRect() const;
    // The queues the callbacks run on.
    qv::SerialQueue &queue() { return queue_; }
    qv::SerialQueue &audioQueue() { return audioQueue_; }

private:
    SCKScreenSource(qv::Clock &clock, qv::Scheduler &scheduler, Platform platform);

    struct ActiveStream;
    void runStartTask(std::optional<QRectF> cropRectOverride);
    void startFailed(const QString &description);
    void endEarly(const QString &text);
    bool stopped() const;
    std::vector<std::uint32_t> excludedWindows(const qv::capture::CaptureDisplay &display,
                                               const qv::capture::ShareableContent &content) const;

    void handleVideoFrame(std::uint64_t serial, const qv::VideoFrame &frame); // on queue_
    void handleAudioSample(const qv::SoundSample &sample);                    // on audioQueue_
    void logAudioStats(bool final);
    void logAudioProblemOnce(const QString &text);

    void pollWindowFrame(std::uint64_t windowId);
    void reportWindowMissing();               // on queue_
    void scheduleSettle(const QRectF &frame); // on queue_
    void stopGeometryMonitor();

    template <class F> F callback(const F &slot) const
    {
        std::lock_guard guard(callbackLock_);
        return slot;
    }

    qv::Clock &clock_;
    qv::Scheduler &scheduler_;
    const Platform platform_;

    mutable std::mutex callbackLock_; // guards the four callbacks; none is called under it
    PixelBufferCallback onPixelBuffer_;
    ErrorCallback onError_;
    AudioFrameCallback onAudioFrame_;
    WindowGeometryCallback onWindowGeometryChanged_;

    std::mutex streamLock_; // guards stream_ and streamSerial_
    std::shared_ptr<ActiveStream> stream_;
    std::uint64_t streamSerial_ = 0;

    mutable std::mutex stopLock_; // guards stoppedFlag_
    bool stoppedFlag_ = false;

    std::atomic<bool> isRestarting_ {false};
    std::atomic<std::int64_t> capturedFrames_ {0};

    mutable std::mutex frameLock_; // guards currentCropRect_ and lastWindowFrame_
    std::optional<QRectF> currentCropRect_;
    std::optional<QRectF> lastWindowFrame_;

    // Geometry: on queue_, except that stopGeometryMonitor() also runs on the sender's thread.
    std::mutex geometryLock_;
    bool windowMissingReported_ = false;
    std::uint64_t geometryGeneration_ = 0; // advanced by each start and stop of the monitor
    qv::TimerHandle geometryTimer_;
    qv::TimerHandle settleTimer_;
    std::optional<QRectF> settlePendingFrame_;

    // Audio: on audioQueue_, apart from the final report in stop().
    std::mutex audioLock_;
    bool audioUnsupportedLogged_ = false;
    std::int64_t audioCallbacks_ = 0;
    std::int64_t audioConvertFailed_ = 0;
    std::int64_t audioFrames_ = 0;
    std::int64_t audioSamples_ = 0;
    std::int16_t audioPeak_ = 0;
    std::int64_t audioStatsAtMs_ = 0;

    qv::SerialQueue audioQueue_ {QStringLiteral("quorvane.screenshare.audio")};
    qv::SerialQueue queue_ {QStringLiteral("quorvane.screenshare.capture")};
};
