#pragma once

#include "platform/audio/AudioSystem.h"
#include "platform/media/FfmpegSound.h"
#include "platform/media/MediaClock.h"
#include "platform/media/MediaPlayer.h"

#include <memory>

namespace qv::media {

// A player of one http(s) media file on FFmpeg: libavformat reads it (seeking by byte ranges),
// libavcodec decodes on the player's own thread and libswscale turns pictures into images, which
// are shown by the shared media clock. Its sound, if any, plays through `audio` held to the same clock;
// without a sound system it plays none.
class FfmpegMediaPlayer final : public MediaPlayer {
public:
    FfmpegMediaPlayer(const QUrl &url, const MediaClock &clock, const std::shared_ptr<AudioSystem> &audio = nullptr);
    ~FfmpegMediaPlayer() override;

    MediaStatus status() const override;
    QString errorText() const override;
    MediaFailure failure() const override;
    double durationSeconds() const override;
    double currentTimeSeconds() const override;
    float rate() const override;
    void setRate(float rate) override;
    void playImmediately(float rate) override;
    void pause() override;
    void setVolume(float volume) override;
    void setMuted(bool muted) override;
    void seek(std::int64_t ms, std::function<void(bool)> completion) override;

    QImage currentPicture() const override;

    struct Worker;

private:
    std::int64_t positionMs() const;
    void reanchor(float rate);
    void follow(bool seeked);

    const MediaClock &clock_;
    std::shared_ptr<Worker> worker_;
    // Main-thread playback state: the media position at the anchor instant, and the rate.
    std::int64_t anchorMediaMs_ = 0;
    std::int64_t anchorClockMs_ = 0;
    float rate_ = 0;
    std::uint64_t seekGeneration_ = 0;
    std::unique_ptr<FfmpegSound> sound_;
};

// Makes FFmpeg players on one shared media clock.
class FfmpegMediaPlayerFactory final : public MediaPlayerFactory {
public:
    // `audio` plays the players' sound; without one they play none.
    explicit FfmpegMediaPlayerFactory(const Clock &clock, std::shared_ptr<AudioSystem> audio = nullptr)
        : clock_(clock)
        , audio_(std::move(audio))
    {}

    std::unique_ptr<MediaPlayer> open(const QUrl &url) override;

private:
    MediaClock clock_;
    std::shared_ptr<AudioSystem> audio_;
};

} // namespace qv::media
