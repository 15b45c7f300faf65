/*
 * Chooses the sound system: PulseAudio if connecting succeeds, otherwise a null system built from
 * the connection's error, so callers get an object either way and learn from isSupported() whether
 * sound works.
 */
#include "platform/audio/AudioSystem.h"

#include "platform/audio/NullAudioSystem.h"
#include "platform/audio/pulse/PulseAudioSystem.h"
#include "platform/base/DebugLog.h"

namespace qv {

Error audioError(AudioErrorCode code, const QString &message)
{
    return {kAudioErrorDomain, std::int64_t(code), message};
}

std::shared_ptr<AudioSystem> AudioSystem::create(std::chrono::milliseconds connectBound)
{
    auto pulse = PulseAudioSystem::connect(connectBound);
    if (pulse)
        return std::move(pulse).value();
    quorvaneDebugLog(QStringLiteral("audio: %1").arg(pulse.error().message));
    return std::make_shared<NullAudioSystem>(pulse.error());
}

} // namespace qv
