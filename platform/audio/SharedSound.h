#pragma once

#include "platform/audio/SoundSample.h"
#include "platform/base/Result.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace qv {

class AudioSystem;

// The sound that goes with a shared screen, at 48 kHz: for a display what the machine plays
// minus this process's own playback (so remote voices never echo back), for a window what the
// window's process plays.
class SharedSound {
public:
    // Over the sound server (PulseAudio); a system without one, or one that does not answer a start
    // within `connectBound`, fails that start.
    static std::shared_ptr<SharedSound> create(std::chrono::milliseconds connectBound = std::chrono::seconds(3));

    virtual ~SharedSound() = default;

    // Absent process: the whole machine but this process.
    struct Target {
        std::optional<std::uint32_t> processId;
    };
    // Gets each captured buffer on the sound system's thread; keep it short.
    using Handler = std::function<void(const SoundSample &)>;

    // Once the returned stream is destroyed, the handler is not called again.
    class Stream {
    public:
        virtual ~Stream() = default;
    };
    virtual Result<std::unique_ptr<Stream>> start(Target target, Handler handler) = 0;
};

} // namespace qv
