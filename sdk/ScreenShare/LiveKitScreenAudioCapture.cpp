/*
 * Carries sound from a qv::SharedSound stream to the PCM callback as mono chunks. start() takes a
 * new generation number and queues open(), which opens the stream; the stream's handler then
 * queues each sample for handleSample(), which converts it and hands it on. Queued work first
 * compares its number with the latest one, so whatever an earlier start left behind does nothing.
 */
#include "sdk/ScreenShare/LiveKitScreenAudioCapture.h"

#include "platform/audio/ShareSoundMix.h"

#include <variant>

LiveKitScreenAudioCapture::LiveKitScreenAudioCapture(std::shared_ptr<qv::SharedSound> sound)
    : sound_(std::move(sound))
{}

LiveKitScreenAudioCapture::~LiveKitScreenAudioCapture()
{
    stop();
}

void LiveKitScreenAudioCapture::setOnPCM(PcmCallback callback)
{
    std::lock_guard guard(callbackLock_);
    onPCM_ = std::move(callback);
}

void LiveKitScreenAudioCapture::setOnError(ErrorCallback callback)
{
    std::lock_guard guard(callbackLock_);
    onError_ = std::move(callback);
}

qv::Result<void> LiveKitScreenAudioCapture::start(std::optional<qv::capture::CaptureWindow> window,
                                                  std::optional<qv::capture::CaptureDisplay> display)
{
    if (!window && !display)
        return qv::Error {QStringLiteral("Quorvane"), -1, QStringLiteral("共享声音缺少采集源")};
    const qv::SharedSound::Target target {window ? std::optional(window->pid) : std::nullopt};
    std::unique_ptr<qv::SharedSound::Stream> earlier;
    std::uint64_t generation = 0;
    {
        std::lock_guard guard(lock_);
        // Taken out under the lock but ended after it, so ending a stream never happens while
        // lock_ is held.
        earlier = std::move(stream_);
        generation = ++generation_;
    }
    earlier.reset();
    // The number is captured by value: if a stop or another start comes before this task runs,
    // open() sees a mismatch and returns.
    queue_.async([this, generation, target] { open(generation, target); });
    return {};
}

void LiveKitScreenAudioCapture::stop()
{
    std::unique_ptr<qv::SharedSound::Stream> taken;
    {
        std::lock_guard guard(lock_);
        taken = std::move(stream_);
        // Advanced even when no stream is stored, because an open() may still be queued or in
        // progress.
        ++generation_;
    }
    {
        std::lock_guard guard(callbackLock_);
        onPCM_ = nullptr;
        onError_ = nullptr;
    }
    taken.reset();
}

bool LiveKitScreenAudioCapture::isCurrent(std::uint64_t generation) const
{
    std::lock_guard guard(lock_);
    return generation == generation_;
}

void LiveKitScreenAudioCapture::open(std::uint64_t generation, qv::SharedSound::Target target)
{
    if (!isCurrent(generation))
        return;
    // Reported only while this start is the capture's latest: an earlier one no longer matters.
    const auto failed = [this, generation](const QString &description) {
        // callback() copies the function under callbackLock_ and the call comes after, so the
        // callback may itself set callbacks without deadlocking.
        if (const auto report = isCurrent(generation) ? callback(onError_) : nullptr)
            report(QStringLiteral("共享声音启动失败:") + description);
    };
    // A window whose process is not known would capture nothing while seeming to run.
    if (target.processId == 0u) {
        failed(QStringLiteral("the window's process is unknown"));
        return;
    }
    // The handler runs on the sound system's thread; the stream ends before the queue does.
    auto opened = sound_->start(target, [this, generation](const qv::SoundSample &sample) {
        queue_.async([this, generation, sample] { handleSample(generation, sample); });
    });
    if (!opened) {
        failed(opened.error().message);
        return;
    }
    std::unique_ptr<qv::SharedSound::Stream> late = std::move(opened).value();
    {
        std::lock_guard guard(lock_);
        // Comparing and storing under one hold of the lock leaves no gap in which stop() could
        // miss the new stream. Once stored, `late` is empty and the reset below does nothing.
        if (generation == generation_)
            stream_ = std::move(late);
    }
    // A stop or another start came while it opened: this stream is not wanted.
    late.reset();
}

void LiveKitScreenAudioCapture::handleSample(std::uint64_t generation, const qv::SoundSample &sample)
{
    if (!isCurrent(generation))
        return;
    const auto converted = qv::downmixToMono16(sample);
    if (const auto *failure = std::get_if<qv::DownmixFailure>(&converted)) {
        using Kind = qv::DownmixFailure::Kind;
        // Failures of other kinds drop the sample without a report.
        if (failure->kind == Kind::sampleSize)
            reportConversionFailure(QStringLiteral("共享声音位深不支持:%1").arg(failure->bitsPerChannel));
        else if (failure->kind == Kind::bufferStatus)
            reportConversionFailure(QStringLiteral("共享声音取音频数据失败(status=%1)").arg(failure->status));
        return;
    }
    const auto &chunk = std::get<qv::MonoChunk>(converted);
    if (const auto deliver = callback(onPCM_))
        deliver(chunk.pcm, chunk.sampleRate);
}

// The count belongs to the object, not to one start, so a restart does not allow a second report.
// It also advances when no error callback is set.
void LiveKitScreenAudioCapture::reportConversionFailure(const QString &text)
{
    // Both conversion texts share one count: only the first failure of either is reported.
    if (convertFailed_++ == 0) {
        if (const auto report = callback(onError_))
            report(text);
    }
}
