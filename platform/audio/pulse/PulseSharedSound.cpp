/*
 * Records what applications play on the PulseAudio server and hands it on as one mixed stereo
 * stream. A sink input that fits the target gets a record stream of its own, whether the first
 * listing or a later event brings it up. Its samples queue until mix() adds the inputs together in
 * 10 ms steps and calls the handler. This runs on the thread of a loop owned by the stream, so
 * touching the inputs from another thread takes that loop's lock.
 */
#include "platform/audio/pulse/PulseSharedSound.h"

#include "platform/audio/AudioSystem.h"
#include "platform/audio/pulse/PulseAudioSystem.h"

#include <unistd.h>

#include <algorithm>
#include <deque>
#include <map>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>
#include <pulse/thread-mainloop.h>

namespace qv {
namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
// 480 frames, which is 960 interleaved samples.
constexpr std::size_t kStepFrames = kRate / 100;     // 10 ms
constexpr std::size_t kLagFrames = kStepFrames * 10; // 100 ms waiting: pad the others

// Has a connection of its own, apart from the one PulseAudioSystem keeps. The handler is called
// with the loop's lock held, so a slow one holds up every input. It must not destroy the stream,
// as the destructor joins the thread the handler runs on.
class SharedSoundStream final : public SharedSound::Stream {
public:
    SharedSoundStream(SharedSound::Target target, SharedSound::Handler handler)
        : target_(target)
        , handler_(std::move(handler))
    {}

    // Also takes down a stream that opened only in part, hence the null checks. The lock is
    // released before the stop, because the thread needs it to finish. The context goes before the
    // loop whose API it was built on.
    ~SharedSoundStream() override
    {
        if (loop_) {
            pa_threaded_mainloop_lock(loop_);
            for (auto &[index, input] : inputs_)
                release(input.stream);
            inputs_.clear();
            if (context_)
                pa_context_disconnect(context_);
            pa_threaded_mainloop_unlock(loop_);
            pa_threaded_mainloop_stop(loop_);
        }
        if (context_)
            pa_context_unref(context_);
        if (loop_)
            pa_threaded_mainloop_free(loop_);
    }

    Result<void> open(std::chrono::milliseconds bound)
    {
        loop_ = pa_threaded_mainloop_new();
        if (!loop_)
            return audioError(AudioErrorCode::NoServer, QStringLiteral("cannot create a PulseAudio loop"));
        pa_threaded_mainloop_set_name(loop_, "qv.sharedsound");
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "shared sound");
        if (!context_)
            return audioError(AudioErrorCode::NoServer, QStringLiteral("cannot create a PulseAudio context"));
        pa_context_set_state_callback(context_, &SharedSoundStream::onContextState, this);
        pa_context_set_subscribe_callback(context_, &SharedSoundStream::onEvent, this);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return audioError(AudioErrorCode::NoServer, QString::fromUtf8(pa_strerror(pa_context_errno(context_))));
        // Taken before the thread starts, so that thread runs no callback until the wait below
        // lets go of the lock.
        pa_threaded_mainloop_lock(loop_);
        if (pa_threaded_mainloop_start(loop_) < 0) {
            pa_threaded_mainloop_unlock(loop_);
            return audioError(AudioErrorCode::NoServer, QStringLiteral("cannot start the PulseAudio loop"));
        }
        // Each state change signals; a connection ends ready, failed or terminated.
        const bool answered = pulseWaitUntil(
            loop_, context_,
            [this] {
                const auto state = pa_context_get_state(context_);
                return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
            },
            pulseDeadline(bound));
        // Two failures are told apart here: no answer by the deadline, and an answer that left the
        // context failed or terminated.
        const bool ready = pa_context_get_state(context_) == PA_CONTEXT_READY;
        if (ready) {
            // Events are asked for before the list, so an application that starts playing in
            // between is not missed; if both report it, consider() skips the second. The list
            // itself is not waited for: opening succeeds even when nothing is playing.
            unref(pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr));
            unref(pa_context_get_sink_input_info_list(context_, &SharedSoundStream::onSinkInput, this));
        }
        pa_threaded_mainloop_unlock(loop_);
        if (!answered)
            return audioError(
                AudioErrorCode::NoServer,
                QStringLiteral("no sound server: the sound server did not answer within %1 ms").arg(bound.count()));
        if (!ready)
            return audioError(
                AudioErrorCode::NoServer,
                QStringLiteral("no sound server: %1").arg(QString::fromUtf8(pa_strerror(pa_context_errno(context_)))));
        return {};
    }

private:
    // One application's record stream and the samples mix() has not used yet.
    struct Input {
        pa_stream *stream = nullptr;
        std::deque<std::int16_t> samples; // interleaved stereo
    };

    static void unref(pa_operation *operation)
    {
        if (operation)
            pa_operation_unref(operation);
    }

    // The callbacks are removed first, so the disconnect cannot call back into the object. The
    // caller holds the loop's lock or runs on its thread.
    static void release(pa_stream *stream)
    {
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }

    static void onContextState(pa_context *, void *self)
    {
        pa_threaded_mainloop_signal(static_cast<SharedSoundStream *>(self)->loop_, 0);
    }

    static void onEvent(pa_context *context, pa_subscription_event_type_t type, std::uint32_t index, void *raw)
    {
        auto *self = static_cast<SharedSoundStream *>(raw);
        // The type also carries the kind of object; the mask leaves new, change or remove.
        const auto kind = type & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        if (kind == PA_SUBSCRIPTION_EVENT_REMOVE) {
            self->drop(index);
            return;
        }
        // Changes are looked up as well as new inputs, so one that was turned down before is
        // considered again.
        unref(pa_context_get_sink_input_info(context, index, &SharedSoundStream::onSinkInput, self));
    }

    static void onSinkInput(pa_context *, const pa_sink_input_info *info, int eol, void *raw)
    {
        // Ends a list, and also covers an input that vanished before its details were fetched.
        if (eol || !info)
            return;
        static_cast<SharedSoundStream *>(raw)->consider(*info);
    }

    // Starts recording an input that fits the target. An input already being recorded is skipped,
    // as change events bring up the same index again and again.
    void consider(const pa_sink_input_info &info)
    {
        if (inputs_.contains(info.index))
            return;
        const char *process = pa_proplist_gets(info.proplist, PA_PROP_APPLICATION_PROCESS_ID);
        bool parsed = false;
        const std::uint32_t pid = process ? QByteArray(process).toUInt(&parsed) : 0;
        // An input that names no process id is left out when one process is wanted, but kept when
        // the whole machine is: there only this process's own id excludes.
        const bool wanted =
            target_.processId ? parsed && pid == *target_.processId : !(parsed && pid == std::uint32_t(getpid()));
        if (!wanted)
            return;
        // The server converts each input to this one format, so mix() can add samples without
        // resampling.
        const pa_sample_spec spec {PA_SAMPLE_S16LE, kRate, kChannels};
        pa_stream *stream = pa_stream_new(context_, "shared sound", &spec, nullptr);
        if (!stream)
            return;
        // Only this application's sound: the monitor of its sink, limited to its sink input.
        if (pa_stream_set_monitor_stream(stream, info.index) < 0) {
            pa_stream_unref(stream);
            return;
        }
        // Set before connecting, so the first data already finds its reader.
        pa_stream_set_read_callback(stream, &SharedSoundStream::onRead, this);
        pa_buffer_attr attributes {};
        // The largest value leaves the buffer's maximum length to the server, while the fragment
        // size asks for 10 ms at a time: 480 * 2 * 2 = 1920 bytes.
        attributes.maxlength = std::uint32_t(-1);
        attributes.fragsize = std::uint32_t(kStepFrames * kChannels * sizeof(std::int16_t));
        if (pa_stream_connect_record(stream, nullptr, &attributes, PA_STREAM_ADJUST_LATENCY) < 0) {
            pa_stream_unref(stream);
            return;
        }
        // Entered only once the connect request was accepted; after a failure the index stays
        // free, and a later change event tries again.
        inputs_[info.index].stream = stream;
    }

    // Whatever the input still had queued is discarded. The mix runs at once because this input
    // may have been the one the others were waiting for.
    void drop(std::uint32_t index)
    {
        const auto found = inputs_.find(index);
        if (found == inputs_.end())
            return;
        release(found->second.stream);
        inputs_.erase(found);
        mix();
    }

    static void onRead(pa_stream *stream, std::size_t, void *raw)
    {
        auto *self = static_cast<SharedSoundStream *>(raw);
        const auto input =
            std::ranges::find_if(self->inputs_, [&](const auto &entry) { return entry.second.stream == stream; });
        const void *data = nullptr;
        std::size_t bytes = 0;
        // Zero bytes means there is nothing to read and nothing to drop. A hole has a length but
        // no data, and must be dropped like a real fragment.
        while (pa_stream_readable_size(stream) > 0 && pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
            if (input != self->inputs_.end()) {
                auto &samples = input->second.samples;
                const std::size_t count = bytes / sizeof(std::int16_t);
                if (data) {
                    const auto *values = static_cast<const std::int16_t *>(data);
                    samples.insert(samples.end(), values, values + count);
                } else { // a hole in the stream: silence
                    samples.insert(samples.end(), count, 0);
                }
            }
            // Moves on to the next fragment; without it the next peek would return the same one.
            pa_stream_drop(stream);
        }
        self->mix();
    }

    // Emits 10 ms steps while every input has one, or while one has waited too long.
    void mix()
    {
        while (!inputs_.empty()) {
            std::size_t most = 0;
            std::size_t least = SIZE_MAX;
            for (const auto &[index, input] : inputs_) {
                most = std::max(most, input.samples.size() / kChannels);
                least = std::min(least, input.samples.size() / kChannels);
            }
            // With 1000 frames in one input and 300 in another, nothing is sent. Once the first
            // reaches 4800, a step goes out with the 300 frames padded by silence; the first then
            // holds 4320, and the waiting starts again.
            if (least < kStepFrames && most < kLagFrames)
                return;
            // Summed as int so that loud inputs cannot wrap: 30000 + 10000 stays 40000 and is
            // clamped to 32767 below.
            std::vector<int> sum(kStepFrames * kChannels, 0);
            for (auto &[index, input] : inputs_) {
                const std::size_t take = std::min(sum.size(), input.samples.size());
                for (std::size_t i = 0; i < take; ++i)
                    sum[i] += input.samples[i];
                input.samples.erase(input.samples.begin(), input.samples.begin() + qsizetype(take));
            }
            QByteArray pcm(qsizetype(sum.size() * sizeof(std::int16_t)), '\0');
            auto *out = reinterpret_cast<std::int16_t *>(pcm.data());
            for (std::size_t i = 0; i < sum.size(); ++i)
                out[i] = std::int16_t(std::clamp(sum[i], -32768, 32767));
            SoundSample sample;
            sample.format = SoundFormat {double(kRate), kChannels, 16, false};
            sample.frameCount = int(kStepFrames);
            sample.buffers = {pcm};
            // Time is counted in frames sent, not read from a clock: the first step is at 0, the
            // third at 0.02 s. It stands still while no input is there.
            sample.presentationSeconds = double(emittedFrames_) / kRate;
            emittedFrames_ += kStepFrames;
            handler_(sample);
        }
    }

    const SharedSound::Target target_;
    const SharedSound::Handler handler_;
    pa_threaded_mainloop *loop_ = nullptr;
    pa_context *context_ = nullptr;
    std::map<std::uint32_t, Input> inputs_; // on the loop's thread, or with its lock held
    std::int64_t emittedFrames_ = 0;
};

} // namespace

// The handler may be called before this returns, since the loop already runs when open() ends. On
// failure the stream is destroyed here and only the error is passed on.
Result<std::unique_ptr<SharedSound::Stream>> PulseSharedSound::start(Target target, Handler handler)
{
    auto stream = std::make_unique<SharedSoundStream>(target, std::move(handler));
    if (auto opened = stream->open(connectBound_); !opened)
        return opened.error();
    return std::unique_ptr<Stream>(std::move(stream));
}

// Does not connect yet, so a missing server shows up only in start(), which connects afresh each
// time.
std::shared_ptr<SharedSound> SharedSound::create(std::chrono::milliseconds connectBound)
{
    return std::make_shared<PulseSharedSound>(connectBound);
}

} // namespace qv
