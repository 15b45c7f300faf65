#pragma once

#include "platform/audio/SharedSound.h"
#include "platform/base/Result.h"
#include "platform/base/SerialQueue.h"
#include "platform/capture/ShareableContent.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// The shared sound of a LiveKit-hosted share, for the room's audio relay: what one window's
// process plays, or what the machine plays apart from this process, as 16-bit mono PCM chunks at
// 48 kHz. Samples are handled on its own queue ("quorvane.livekit.screen.audio"); it must not be
// destroyed from inside its own callbacks.
class LiveKitScreenAudioCapture final {
public:
    using PcmCallback = std::function<void(const QByteArray &pcm, int sampleRate)>;
    using ErrorCallback = std::function<void(const QString &text)>;

    // `sound`: the machine's shared sound (tests hand in their own); never null.
    explicit LiveKitScreenAudioCapture(std::shared_ptr<qv::SharedSound> sound = qv::SharedSound::create());
    // Stops capturing; what the queue still holds runs into nothing.
    ~LiveKitScreenAudioCapture();
    LiveKitScreenAudioCapture(const LiveKitScreenAudioCapture &) = delete;
    LiveKitScreenAudioCapture &operator=(const LiveKitScreenAudioCapture &) = delete;

    // onPCM: one chunk per captured buffer, on the queue. onError: a failed start of the sound
    // stream and the first failed conversion, on the queue.
    void setOnPCM(PcmCallback callback);
    void setOnError(ErrorCallback callback);

    // Captures the window's sound when a window is given, else the display's; fails at once
    // without either. The sound stream opens on the queue; its failure arrives through onError.
    // A capture already running is stopped first, so its sound is not carried twice.
    qv::Result<void> start(std::optional<qv::capture::CaptureWindow> window,
                           std::optional<qv::capture::CaptureDisplay> display);
    // Stops capturing and drops both callbacks; samples still on their way are ignored.
    void stop();

    qv::SerialQueue &queue() { return queue_; }

private:
    void open(std::uint64_t generation, qv::SharedSound::Target target);        // on queue_
    void handleSample(std::uint64_t generation, const qv::SoundSample &sample); // on queue_
    void reportConversionFailure(const QString &text);                          // on queue_
    bool isCurrent(std::uint64_t generation) const;

    template <class F> F callback(const F &slot) const
    {
        std::lock_guard guard(callbackLock_);
        return slot;
    }

    const std::shared_ptr<qv::SharedSound> sound_;

    mutable std::mutex callbackLock_; // guards both callbacks; neither is called under it
    PcmCallback onPCM_;
    ErrorCallback onError_;

    mutable std::mutex lock_; // guards stream_ and generation_
    std::unique_ptr<qv::SharedSound::Stream> stream_;
    // Advanced by every start and stop: samples and openings of an earlier one are ignored.
    std::uint64_t generation_ = 0;

    int convertFailed_ = 0; // queue_: conversions failed for the sample size or the buffers

    qv::SerialQueue queue_ {QStringLiteral("quorvane.livekit.screen.audio")};
};
