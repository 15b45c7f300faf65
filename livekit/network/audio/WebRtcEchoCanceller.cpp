/*
 * Runs WebRTC's audio processing as a mono echo canceller. The far-end audio goes through
 * analyzeRender() so the processing learns what the speaker plays, and processCapture() then
 * removes its echo from the microphone frame in place. Both calls share one processing object and
 * one stream format, and both refuse a frame of the wrong length before the processing reads it.
 * Instances come from create(), which checks the sample rate first.
 */
#include "livekit/EchoCanceller.h"
#include "livekit/ErrorCode.h"
#include "livekit/network/RtcLogSink.h"
#include "livekit/network/media/MediaEngineDependencies.h"

#include <algorithm>
#include <vector>

namespace livekit {
namespace {

class WebRtcEchoCanceller final : public EchoCanceller {
public:
    // The base class is constructed before the members, so samplesPerFrame() already answers when
    // it sizes the render buffer.
    WebRtcEchoCanceller(int sampleRate, rtc::scoped_refptr<webrtc::AudioProcessing> processing)
        : EchoCanceller(sampleRate)
        , processing_(std::move(processing))
        , config_(sampleRate, 1)
        , renderOut_(std::size_t(samplesPerFrame()))
    {}

    qv::Result<void> analyzeRender(std::span<const std::int16_t> frame) override
    {
        if (auto checked = check(frame.size()); !checked)
            return checked;
        return status(processing_->ProcessReverseStream(frame.data(), config_, config_, renderOut_.data()));
    }

    qv::Result<void> processCapture(std::span<std::int16_t> frame, std::chrono::milliseconds delay) override
    {
        if (auto checked = check(frame.size()); !checked)
            return checked;
        // A delay outside what the processing takes is clamped by it and reported back as a warning.
        processing_->set_stream_delay_ms(int(std::clamp<std::int64_t>(delay.count(), 0, 500)));
        // Source and destination are the same buffer, so the caller's samples are overwritten. The
        // delay belongs to this one frame, which is why it is set just before each call.
        return status(processing_->ProcessStream(frame.data(), config_, config_, frame.data()));
    }

private:
    qv::Result<void> check(std::size_t samples) const
    {
        if (samples == std::size_t(samplesPerFrame()))
            return {};
        return makeError(
            ErrorCode::InvalidArgument,
            QStringLiteral("echo canceller frames hold %1 samples, not %2").arg(samplesPerFrame()).arg(samples));
    }

    // The bad-parameter warning counts as success: the frame was still processed, only with an
    // adjusted stream parameter.
    static qv::Result<void> status(int code)
    {
        if (code == webrtc::AudioProcessing::kNoError || code == webrtc::AudioProcessing::kBadStreamParameterWarning)
            return {};
        return makeError(ErrorCode::MediaFailure, QStringLiteral("audio processing failed (%1)").arg(code));
    }

    const rtc::scoped_refptr<webrtc::AudioProcessing> processing_;
    const webrtc::StreamConfig config_;
    std::vector<std::int16_t> renderOut_; // the processed render frame, which nobody plays
};

} // namespace

qv::Result<std::unique_ptr<EchoCanceller>> EchoCanceller::create(int sampleRate)
{
    // The rates the processing runs at natively.
    if (sampleRate != 16000 && sampleRate != 32000 && sampleRate != 48000)
        return makeError(ErrorCode::DeviceUnavailable,
                         QStringLiteral("echo cancellation does not run at %1 Hz").arg(sampleRate));
    // Logging is routed before the processing is built, so messages from its construction already
    // take that route.
    network::routeRtcLogging();
    auto processing = network::makeEchoCancellingAudioProcessing();
    if (!processing)
        return makeError(ErrorCode::DeviceUnavailable, QStringLiteral("audio processing could not be built"));
    return std::unique_ptr<EchoCanceller>(std::make_unique<WebRtcEchoCanceller>(sampleRate, std::move(processing)));
}

} // namespace livekit
