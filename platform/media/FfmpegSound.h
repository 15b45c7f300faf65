#pragma once

#include "platform/audio/AudioSystem.h"
#include "platform/media/MediaClock.h"

#include <QUrl>

#include <memory>

namespace qv::media {

// Where a player's sound is on its timeline: the media position at the anchor instant of the
// shared clock, and the rate (0 while paused).
struct SoundAnchor {
    std::int64_t mediaMs = 0;
    std::int64_t clockMs = 0;
    float rate = 0;
};

// The sound of one http(s) media file: libavformat and libavcodec on a thread of its own, then
// libavfilter's atempo in two stages at the rate's square root (0.25 to 4 keep their pitch), into a
// playback stream. Each chunk is written ahead by the stream's latency and holds to the anchor, so
// the sound is heard where the shared clock puts its pictures. A file without sound plays none.
class FfmpegSound final {
public:
    FfmpegSound(const QUrl &url, const MediaClock &clock, const std::shared_ptr<AudioSystem> &audio);
    ~FfmpegSound();
    FfmpegSound(const FfmpegSound &) = delete;
    FfmpegSound &operator=(const FfmpegSound &) = delete;

    // A new anchor; `seeked` drops what was decoded and decodes from the anchor's position.
    void follow(const SoundAnchor &anchor, bool seeked);
    void setVolume(float volume);
    void setMuted(bool muted);

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace qv::media
