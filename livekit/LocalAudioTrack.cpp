#include "livekit/LocalAudioTrack.h"

namespace livekit {

LocalAudioTrack::LocalAudioTrack(const QString &name, TrackSource source, AudioCaptureOptions options)
    : Track(name, TrackKind::Audio, source)
    , options_(std::move(options))
{}

std::shared_ptr<LocalAudioTrack> LocalAudioTrack::create(const QString &name, TrackSource source,
                                                         const AudioCaptureOptions &options)
{
    return std::shared_ptr<LocalAudioTrack>(new LocalAudioTrack(name, source, options));
}

// Capture of the sound itself belongs to the backend that sends it; the track only records
// that it should run.
qv::Result<void> LocalAudioTrack::start()
{
    started_ = true;
    return {};
}

} // namespace livekit
