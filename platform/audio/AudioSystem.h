#pragma once

#include "platform/base/Result.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace qv {

// Errors of the sound system carry this domain.
inline const QString kAudioErrorDomain = QStringLiteral("AudioSystem");

enum class AudioErrorCode : std::int64_t {
    NoServer = 1,        // no sound server answered, or it went away
    NotFound = 2,        // no device has that id
    StreamFailed = 3,    // the server refused or dropped the stream
    InvalidArgument = 4, // a format or volume outside what streams carry
};

// A microphone, a speaker or a monitor as the sound server lists it.
struct AudioEndpoint {
    QString id;   // the server's stable name; streams are opened with it
    QString name; // for people
    int channels = 0;
    int sampleRate = 0;
    bool isDefault = false;

    bool operator==(const AudioEndpoint &) const = default;
};

// What streams carry: signed 16-bit native-endian samples, interleaved, handed over in frames of
// 10 ms (480 samples per channel at 48 kHz).
struct AudioFormat {
    int sampleRate = 48000;
    int channels = 1; // 1 or 2
    // A capture takes the device's first channels as they are, instead of mixing every channel
    // into the stream's (a four-channel microphone array heard through its first microphone).
    bool firstChannelsOnly = false;

    int framesPerChunk() const { return sampleRate / 100; }
    int samplesPerChunk() const { return framesPerChunk() * channels; }
    bool operator==(const AudioFormat &) const = default;
};

// One running capture or playback. Destroying it stops the stream; once the destructor has
// returned no handler of the stream runs. Its methods may be called from any thread, the stream's
// own handlers included; do not destroy a stream from inside one of its handlers.
class AudioStream {
public:
    virtual ~AudioStream() = default;

    virtual AudioFormat format() const = 0;
    // The device the stream runs on now.
    virtual QString deviceId() const = 0;
    // Moves the running stream to another device of the same kind without a gap in its handler's calls.
    virtual Result<void> moveTo(const QString &deviceId) = 0;
    // The stream's own software volume, 0 (silent) to 1 (unchanged).
    virtual Result<void> setVolume(double linear) = 0;
    // How long a sample takes between the handler and the device (either way).
    virtual std::chrono::microseconds latency() const = 0;
};

// Gets each captured 10 ms chunk (format().samplesPerChunk() samples).
using AudioCaptureHandler = std::function<void(std::span<const std::int16_t> chunk)>;
// Fills each 10 ms chunk the device is about to play; samples left untouched play as silence.
using AudioPlaybackHandler = std::function<void(std::span<std::int16_t> chunk)>;

// The machine's sound server: its microphones, speakers and the monitor of what the speakers
// play ("system audio"), and streams from and to them. Handlers run on the sound system's own
// thread, one at a time: keep them short (copy and return) and never block in them.
// Every create() opens its own connection, so one user's streams never wait behind another's.
class AudioSystem {
public:
    // PulseAudio when a server answers within `connectBound`, otherwise the null system, whose
    // error() says why. Never blocks longer than the bound and never starts a server.
    static std::shared_ptr<AudioSystem> create(std::chrono::milliseconds connectBound = std::chrono::seconds(3));

    virtual ~AudioSystem() = default;

    // False for the null system, and once the server has gone away.
    virtual bool isSupported() const = 0;
    // Why the system is not supported; an empty message while it is.
    virtual Error error() const = 0;

    // Capture devices that are not monitors, in the server's order; the server's default is marked.
    virtual std::vector<AudioEndpoint> microphones() const = 0;
    // Playback devices in the server's order; the server's default is marked.
    virtual std::vector<AudioEndpoint> speakers() const = 0;
    // The monitor of the default speaker: what the machine plays, for capturing system audio.
    virtual std::optional<AudioEndpoint> systemAudio() const = 0;

    // Called on the sound system's thread after the device lists or the defaults changed.
    virtual void setDevicesChangedHandler(std::function<void()> handler) = 0;

    // Opens a capture from a microphone or a monitor (any source id; empty: the server's default).
    virtual Result<std::unique_ptr<AudioStream>> startCapture(const QString &deviceId, AudioFormat format,
                                                              AudioCaptureHandler handler) = 0;
    // Opens a playback to a speaker (empty id: the server's default).
    virtual Result<std::unique_ptr<AudioStream>> startPlayback(const QString &deviceId, AudioFormat format,
                                                               AudioPlaybackHandler handler) = 0;
};

Error audioError(AudioErrorCode code, const QString &message);

} // namespace qv
