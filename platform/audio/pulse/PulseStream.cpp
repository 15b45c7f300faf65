/*
 * Opens a PulseAudio record or playback stream and repackages its traffic so that the handler sees
 * only fixed-size chunks of 16-bit samples. Opening validates the arguments, connects under the
 * loop lock and waits there until the server has accepted or refused the stream. From then on the
 * loop thread drives the data: capture fragments are gathered in one shared buffer until it is
 * full, and playback requests are answered by having the handler fill that same buffer. The calls
 * that query, move or adjust a running stream take the loop lock, as does destruction, which
 * detaches the callbacks before disconnecting.
 */
#include "platform/audio/pulse/PulseStream.h"

#include "platform/audio/pulse/PulseAudioSystem.h"

#include <algorithm>
#include <cstring>
#include <pulse/error.h>
#include <pulse/volume.h>

namespace qv {
namespace {

// Ends the wait in connect() on failure as well as on success, so a refusal is reported at once
// rather than after the full bound. The caller has to check afterwards which of the two it was.
bool streamSettled(pa_stream *stream)
{
    const auto state = pa_stream_get_state(stream);
    return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
}

// Whether a stream of that direction can run on the device: captures on any source, monitors included.
bool knows(const PulseAudioSystem &system, PulseStream::Direction direction, const QString &deviceId)
{
    return direction == PulseStream::Direction::Capture ? system.hasSource(deviceId) : system.hasSink(deviceId);
}

Error notFound(PulseStream::Direction direction, const QString &deviceId)
{
    const QString kind = direction == PulseStream::Direction::Capture ? QStringLiteral("microphone or monitor")
                                                                      : QStringLiteral("speaker");
    return audioError(AudioErrorCode::NotFound, QStringLiteral("no %1 has the id %2").arg(kind, deviceId));
}

} // namespace

// The chunk buffer gets its size here and keeps it: read() and write() both derive their byte
// counts from it.
PulseStream::PulseStream(std::shared_ptr<PulseAudioSystem> system, Direction direction, AudioFormat format,
                         AudioCaptureHandler capture, AudioPlaybackHandler playback)
    : system_(std::move(system))
    , direction_(direction)
    , format_(format)
    , capture_(std::move(capture))
    , playback_(std::move(playback))
    , chunk_(std::size_t(format.samplesPerChunk()))
{}

Result<std::unique_ptr<AudioStream>> PulseStream::open(std::shared_ptr<PulseAudioSystem> system, Direction direction,
                                                       const QString &deviceId, AudioFormat format,
                                                       AudioCaptureHandler capture, AudioPlaybackHandler playback)
{
    // The rate must divide by 100 for 10 ms to be a whole number of frames: 44100 Hz gives 441,
    // while 11025 Hz would give 110.25 and is refused.
    if (format.channels < 1 || format.channels > 2 || format.sampleRate < 8000 || format.sampleRate > 192000 ||
        format.sampleRate % 100 != 0)
        return audioError(
            AudioErrorCode::InvalidArgument,
            QStringLiteral("streams carry 1 or 2 channels at a rate of whole 10 ms chunks, not %1 Hz x %2")
                .arg(format.sampleRate)
                .arg(format.channels));
    // Opening waits for a state change that the loop thread itself delivers, so waiting on that
    // thread could never see it arrive.
    if (pa_threaded_mainloop_in_thread(system->loop()))
        return audioError(AudioErrorCode::InvalidArgument,
                          QStringLiteral("a stream cannot be opened from a sound handler"));
    if (!system->isSupported())
        return system->error();
    // An empty id skips the lookup, as it stands for the server's default device.
    if (!deviceId.isEmpty() && !knows(*system, direction, deviceId))
        return notFound(direction, deviceId);
    std::unique_ptr<PulseStream> stream(
        new PulseStream(std::move(system), direction, format, std::move(capture), std::move(playback)));
    // On failure the returning unique_ptr destroys the half-open stream, and the destructor
    // releases whatever connect() had created. connect() has given up its lock by then, so the
    // destructor can take it.
    if (auto connected = stream->connect(deviceId); !connected)
        return connected.error();
    return std::unique_ptr<AudioStream>(std::move(stream));
}

Result<void> PulseStream::connect(const QString &deviceId)
{
    // Held through setup so that no callback runs while the stream is only partly configured.
    PulseLoopLock lock(system_->loop());
    const bool capturing = direction_ == Direction::Capture;
    const pa_sample_spec sampleFormat {PA_SAMPLE_S16NE, std::uint32_t(format_.sampleRate),
                                       std::uint8_t(format_.channels)};
    pa_channel_map map;
    pa_channel_map_init_auto(&map, unsigned(format_.channels), PA_CHANNEL_MAP_DEFAULT);
    stream_ = pa_stream_new(system_->context(), capturing ? "capture" : "playback", &sampleFormat, &map);
    if (!stream_)
        return failure(QStringLiteral("cannot create the stream"));
    pa_stream_set_state_callback(stream_, &PulseStream::onState, this);

    // Small server buffers keep the delay low: capture hands over every 10 ms, playback keeps
    // about 40 ms queued and asks for more 10 ms at a time.
    const auto chunkBytes = std::uint32_t(chunk_.size() * sizeof(std::int16_t));
    pa_buffer_attr attr;
    // The value -1 leaves a field to the server. Each direction sets only the fields that apply to
    // it: fragsize for capture, tlength and minreq for playback.
    attr.maxlength = std::uint32_t(-1);
    attr.tlength = capturing ? std::uint32_t(-1) : 4 * chunkBytes;
    attr.prebuf = std::uint32_t(-1);
    attr.minreq = capturing ? std::uint32_t(-1) : chunkBytes;
    attr.fragsize = capturing ? chunkBytes : std::uint32_t(-1);
    auto flags =
        pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
    if (capturing && format_.firstChannelsOnly) // channels are then matched by index, not by position
        flags = pa_stream_flags_t(flags | PA_STREAM_NO_REMAP_CHANNELS);
    const QByteArray device = deviceId.toUtf8();
    // A null name lets the server choose the device. Otherwise the pointer refers into the byte
    // array above, which must outlive the connect call.
    const char *name = deviceId.isEmpty() ? nullptr : device.constData();
    int connected;
    if (capturing) {
        pa_stream_set_read_callback(
            stream_, [](pa_stream *, std::size_t, void *self) { static_cast<PulseStream *>(self)->read(); }, this);
        connected = pa_stream_connect_record(stream_, name, &attr, flags);
    } else {
        pa_stream_set_write_callback(
            stream_, [](pa_stream *, std::size_t bytes, void *self) { static_cast<PulseStream *>(self)->write(bytes); },
            this);
        connected = pa_stream_connect_playback(stream_, name, &attr, flags, nullptr, nullptr);
    }
    if (connected < 0)
        return failure(QStringLiteral("cannot connect the stream"));
    // onState() wakes this wait at each state change, and the condition is then tested again.
    if (!system_->waitLocked([this] { return streamSettled(stream_); }))
        return failure(
            QStringLiteral("the server did not start the stream within %1 ms").arg(system_->bound().count()));
    if (pa_stream_get_state(stream_) != PA_STREAM_READY)
        return failure(QStringLiteral("the server refused the stream"));
    return {};
}

PulseStream::~PulseStream()
{
    PulseLoopLock lock(system_->loop());
    if (!stream_)
        return;
    // Callbacks go first, under the lock, so that neither the disconnect nor a late event can
    // reach an object being destroyed.
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
}

// Reads the connection's last error, so call it with the loop still locked and before another
// PulseAudio call can replace that error.
Error PulseStream::failure(const QString &what) const
{
    const QString reason = QString::fromUtf8(pa_strerror(pa_context_errno(system_->context())));
    return audioError(
        AudioErrorCode::StreamFailed,
        QStringLiteral("%1 %2: %3")
            .arg(direction_ == Direction::Capture ? QStringLiteral("capture") : QStringLiteral("playback"), what,
                 reason));
}

void PulseStream::onState(pa_stream *, void *self)
{
    pa_threaded_mainloop_signal(static_cast<PulseStream *>(self)->system_->loop(), 0);
}

void PulseStream::read()
{
    auto *chunk = reinterpret_cast<char *>(chunk_.data());
    const std::size_t chunkBytes = chunk_.size() * sizeof(std::int16_t);
    while (pa_stream_readable_size(stream_) > 0) {
        const void *data = nullptr;
        std::size_t bytes = 0;
        // With nothing to read there is no fragment to drop, so this returns without reaching
        // pa_stream_drop().
        if (pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0)
            return;
        // A hole (no data but a size) is a gap in the capture: it reads as silence.
        std::size_t taken = 0;
        while (taken < bytes) {
            // Takes what fits in the current chunk. With 960-byte chunks and 600 bytes gathered, a
            // 1000-byte fragment first gives 360 and completes a chunk, then leaves 640 for the
            // next read.
            const std::size_t step = std::min(bytes - taken, chunkBytes - gathered_);
            if (data)
                std::memcpy(chunk + gathered_, static_cast<const char *>(data) + taken, step);
            else
                std::memset(chunk + gathered_, 0, step);
            gathered_ += step;
            taken += step;
            if (gathered_ == chunkBytes) {
                gathered_ = 0;
                capture_(chunk_);
            }
        }
        // The fragment's memory is valid only until this call, so it comes after the copying.
        pa_stream_drop(stream_);
    }
}

void PulseStream::write(std::size_t bytes)
{
    const std::size_t chunkBytes = chunk_.size() * sizeof(std::int16_t);
    // Rounds the request up to whole chunks: 1000 bytes asked for with 960-byte chunks writes two,
    // 1920 bytes.
    for (std::size_t written = 0; written < bytes; written += chunkBytes) {
        // Cleared first so that samples the handler leaves untouched play as silence, not as the
        // previous chunk.
        std::ranges::fill(chunk_, std::int16_t(0));
        playback_(chunk_);
        // Without a free callback PulseAudio copies the data, which lets the next turn reuse the
        // buffer.
        if (pa_stream_write(stream_, chunk_.data(), chunkBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            return;
    }
}

QString PulseStream::deviceId() const
{
    PulseLoopLock lock(system_->loop());
    // Asks the stream itself, so one opened on the default device or moved since reports the
    // device it is really on.
    return QString::fromUtf8(pa_stream_get_device_name(stream_));
}

Result<void> PulseStream::moveTo(const QString &deviceId)
{
    if (!knows(*system_, direction_, deviceId))
        return notFound(direction_, deviceId);
    const bool capturing = direction_ == Direction::Capture;
    PulseLoopLock lock(system_->loop());
    const QByteArray name = deviceId.toUtf8();
    const std::uint32_t index = pa_stream_get_index(stream_);
    pa_operation *operation =
        capturing ? pa_context_move_source_output_by_name(system_->context(), index, name.constData(), nullptr, nullptr)
                  : pa_context_move_sink_input_by_name(system_->context(), index, name.constData(), nullptr, nullptr);
    if (!operation)
        return failure(QStringLiteral("cannot move the stream"));
    // Dropping the reference does not cancel the request. Nothing waits for the reply, so success
    // means only that the move was sent.
    pa_operation_unref(operation);
    return {};
}

Result<void> PulseStream::setVolume(double linear)
{
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    if (!(linear >= 0.0 && linear <= 1.0))
        return audioError(AudioErrorCode::InvalidArgument,
                          QStringLiteral("a volume lies between 0 and 1, not %1").arg(linear));
    PulseLoopLock lock(system_->loop());
    pa_cvolume volume;
    // PulseAudio's volume scale is cubic: a linear 0.125 becomes half of PA_VOLUME_NORM. All
    // channels get the same value.
    pa_cvolume_set(&volume, unsigned(format_.channels), pa_sw_volume_from_linear(linear));
    const std::uint32_t index = pa_stream_get_index(stream_);
    pa_operation *operation =
        direction_ == Direction::Capture
            ? pa_context_set_source_output_volume(system_->context(), index, &volume, nullptr, nullptr)
            : pa_context_set_sink_input_volume(system_->context(), index, &volume, nullptr, nullptr);
    if (!operation)
        return failure(QStringLiteral("cannot set the volume"));
    pa_operation_unref(operation);
    return {};
}

std::chrono::microseconds PulseStream::latency() const
{
    PulseLoopLock lock(system_->loop());
    pa_usec_t usec = 0;
    int negative = 0;
    // Zero also stands for a latency that is not yet known or is negative, so callers cannot tell
    // these apart from no delay.
    if (pa_stream_get_latency(stream_, &usec, &negative) < 0 || negative)
        return std::chrono::microseconds(0);
    return std::chrono::microseconds(usec);
}

} // namespace qv
