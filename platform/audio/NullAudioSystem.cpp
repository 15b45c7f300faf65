/*
 * Refuses capture and playback alike with the stored reason, leaving the device id, the format and
 * the handler untouched.
 */
#include "platform/audio/NullAudioSystem.h"

namespace qv {

NullAudioSystem::NullAudioSystem(Error reason)
    : reason_(std::move(reason))
{}

Result<std::unique_ptr<AudioStream>> NullAudioSystem::startCapture(const QString &, AudioFormat, AudioCaptureHandler)
{
    return reason_;
}

Result<std::unique_ptr<AudioStream>> NullAudioSystem::startPlayback(const QString &, AudioFormat, AudioPlaybackHandler)
{
    return reason_;
}

} // namespace qv
