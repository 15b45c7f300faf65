/*
 * Runs a microphone stream and a loudspeaker stream as one unit with an optional echo canceller
 * between them. start() asks for access, returns to the main thread and enters startEngine(),
 * which opens capture, then playback, and on failure tries once more without the canceller.
 * Captured samples pass the canceller, gather in pending_ and leave through onPCM in fixed chunks.
 * play() fills a locked queue that fillPlayback() drains, showing the canceller what is about to
 * be heard.
 */
#include "app/Meeting/Media/MeetingAudio.h"

#include "platform/base/DebugLog.h"
#include "platform/base/Executor.h"

#include <algorithm>
#include <cstring>

namespace {

const qv::AudioFormat kFormat {MeetingAudio::kSampleRate, 1};

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

void MeetingAudio::grantMicrophone(std::function<void(bool)> answer)
{
    answer(true);
}

qv::Result<std::unique_ptr<livekit::EchoCanceller>> MeetingAudio::roomEchoCanceller()
{
    return livekit::EchoCanceller::create(kSampleRate);
}

MeetingAudio::MeetingAudio(std::shared_ptr<qv::AudioSystem> system, MicrophoneAccess access,
                           EchoCancellerFactory echoCanceller)
    : system_(std::move(system))
    , access_(std::move(access))
    , makeEchoCanceller_(std::move(echoCanceller))
{}

MeetingAudio::~MeetingAudio()
{
    stop();
}

void MeetingAudio::start()
{
    // wantsRunning_ covers the time between the request and its answer, so a second start() does
    // not ask again.
    if (started_ || wantsRunning_)
        return;
    wantsRunning_ = true;
    // The access answer runs while the audio lives.
    access_([self = qv::WeakRef<MeetingAudio>(this)](bool granted) {
        // The state is read only after the hop, since the answer may come on another thread. The
        // weak reference covers an object destroyed meanwhile, wantsRunning_ a stop() in between.
        qv::onMain([self, granted] {
            if (self && self->wantsRunning_)
                self->startEngine(granted, true);
        });
    });
}

void MeetingAudio::startEngine(bool mic, bool allowAEC)
{
    if (started_ || !wantsRunning_)
        return;
    if (mic && allowAEC) {
        auto canceller = makeEchoCanceller_();
        aecEnabled_ = canceller.ok();
        if (canceller.ok()) {
            echoCanceller_ = std::move(canceller).value();
            quorvaneDebugLog(QStringLiteral("meeting audio: 系统 AEC 已启用(voiceProcessing)"));
        } else {
            quorvaneDebugLog(QStringLiteral("meeting audio: 系统 AEC 启用失败,外放可能回音: ") +
                             canceller.error().message);
        }
    }
    qv::Result<void> opened;
    if (mic) {
        // A microphone array of more than two channels is heard through its first microphone.
        qv::AudioFormat format = kFormat;
        const auto microphones = system_->microphones();
        const auto current = std::ranges::find_if(microphones, &qv::AudioEndpoint::isDefault);
        format.firstChannelsOnly = current != microphones.end() && current->channels > 2;
        auto capture =
            system_->startCapture({}, format, [this](std::span<const std::int16_t> chunk) { captured(chunk); });
        if (capture.ok())
            capture_ = std::move(capture).value();
        else
            opened = capture.error();
    }
    // Playback is not tried after a failed capture: the engine counts as started only when every
    // stream it needs is open.
    if (opened.ok()) {
        auto playback =
            system_->startPlayback({}, kFormat, [this](std::span<std::int16_t> chunk) { fillPlayback(chunk); });
        if (playback.ok())
            playback_ = std::move(playback).value();
        else
            opened = playback.error();
    }
    if (opened.ok()) {
        // The canceller needs the time from playing a sample to hearing it again, which is both
        // latencies together: 30500 and 10000 microseconds give 40 ms, the fraction being cut off.
        const auto latency = playback_->latency() + (capture_ ? capture_->latency() : std::chrono::microseconds(0));
        echoDelayMs_ = std::chrono::duration_cast<std::chrono::milliseconds>(latency).count();
        started_ = true;
        quorvaneDebugLog(QStringLiteral("meeting audio started mic=%1 aec=%2").arg(flag(mic), flag(aecEnabled_)));
        return;
    }
    cleanupAfterStartFailure();
    // The retry passes allowAEC as false, so it happens once at most. wantsRunning_ must still be
    // set here, or the guard at the top of startEngine() would turn the retry away.
    if (allowAEC && aecEnabled_) {
        aecEnabled_ = false;
        echoCanceller_.reset();
        quorvaneDebugLog(QStringLiteral("meeting audio: AEC 启动失败,退回无 AEC 重试: ") + opened.error().message);
        startEngine(mic, false);
        return;
    }
    wantsRunning_ = false;
    quorvaneDebugLog(QStringLiteral("meeting audio start failed: ") + opened.error().message);
}

void MeetingAudio::cleanupAfterStartFailure()
{
    // The capture goes first: once it is gone no handler touches the canceller or pending_.
    capture_.reset();
    playback_.reset();
    started_ = false;
    pending_.clear();
    std::lock_guard guard(playLock_);
    toPlay_.clear();
}

void MeetingAudio::stop()
{
    // Cleared before the early return, so that a start still waiting for access finds it false.
    wantsRunning_ = false;
    if (!started_)
        return;
    cleanupAfterStartFailure();
    // Released after both streams, because the capture and playback handlers use it.
    echoCanceller_.reset();
}

void MeetingAudio::captured(std::span<const std::int16_t> chunk)
{
    // Holds 10 ms, which is 160 samples at 16 kHz. A chunk of another size skips the canceller and
    // goes on unchanged.
    std::int16_t cleaned[kSampleRate / 100];
    std::span<const std::int16_t> samples = chunk;
    if (echoCanceller_ && chunk.size() == std::size(cleaned)) {
        std::copy(chunk.begin(), chunk.end(), cleaned);
        // A frame the canceller refuses goes on as it was heard.
        if (echoCanceller_->processCapture(cleaned, std::chrono::milliseconds(echoDelayMs_.load())).ok())
            samples = cleaned;
    }
    pending_.append(reinterpret_cast<const char *>(samples.data()), qsizetype(samples.size_bytes()));
    qsizetype offset = 0;
    // Only whole chunks leave: 1500 pending bytes give two of 640 and keep 220 for the next call.
    for (; pending_.size() - offset >= kChunkBytes; offset += kChunkBytes) {
        if (onPCM)
            onPCM(pending_.mid(offset, kChunkBytes));
    }
    pending_.remove(0, offset);
}

void MeetingAudio::play(const QByteArray &pcm)
{
    if (!started_ || pcm.size() < 2)
        return;
    const qsizetype count = pcm.size() / 2;
    std::lock_guard guard(playLock_);
    for (qsizetype i = 0; i < count; ++i) {
        std::int16_t sample;
        std::memcpy(&sample, pcm.constData() + 2 * i, sizeof sample);
        toPlay_.push_back(sample);
    }
}

void MeetingAudio::fillPlayback(std::span<std::int16_t> chunk)
{
    {
        // The lock covers the queue alone, so play() does not wait while the canceller works on
        // the chunk.
        std::lock_guard guard(playLock_);
        const std::size_t count = std::min(chunk.size(), toPlay_.size());
        std::copy_n(toPlay_.begin(), count, chunk.begin());
        toPlay_.erase(toPlay_.begin(), toPlay_.begin() + std::ptrdiff_t(count));
    }
    if (echoCanceller_)
        echoCanceller_->analyzeRender(chunk); // a refused frame only weakens the cancellation
}
