#pragma once

#include "platform/base/WeakRef.h"

#include <QImage>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>

namespace qv::media {

enum class MediaStatus { unknown, readyToPlay, failed };

// What a failed load ran into, for the words a user is shown; the player's errorText() keeps the
// library's own.
enum class MediaFailure {
    none,
    ioError,
    connectionRefused,
    connectionReset,
    timedOut,
    unreachable,
    notFound,
    forbidden,
    serverError,
    requestRejected,
    invalidData,
    unsupportedFormat,
    noDecoder,
    endOfFile,
    other,
};

// One media file opened for playback: the replay player's stand-in for a player with its item.
// Every call is made on the main thread; seek completions also arrive there, later, never inside
// the call that caused them. Reaching the end of the media pauses the player (rate 0) until it is
// played again; a seek does not start it.
class MediaPlayer {
public:
    virtual ~MediaPlayer() = default;

    virtual MediaStatus status() const = 0;
    // The reason of a failed load; empty when there is none.
    virtual QString errorText() const = 0;
    // `none` unless the load failed.
    virtual MediaFailure failure() const = 0;
    // Seconds; NaN, infinite or not positive while the length is unknown.
    virtual double durationSeconds() const = 0;
    virtual double currentTimeSeconds() const = 0;

    // 0 while paused.
    virtual float rate() const = 0;
    // Changes the speed of a running player without dropping what it has decoded.
    virtual void setRate(float rate) = 0;
    virtual void playImmediately(float rate) = 0;
    virtual void pause() = 0;
    virtual void setVolume(float volume) = 0;
    virtual void setMuted(bool muted) = 0;
    // An exact seek: the position is `ms` at once (clamped to the media), and the picture at `ms` is
    // shown before `completion(true)`; a seek overtaken by a later one, or of a failed load,
    // completes with false.
    virtual void seek(std::int64_t ms, std::function<void(bool finished)> completion) = 0;
    // The picture due at the current time, for the video layer; null while there is none.
    virtual QImage currentPicture() const = 0;
};

// Where a player's pictures are shown; the replay tile's video view implements it.
class VideoLayer : public qv::Trackable {
public:
    virtual ~VideoLayer() = default;
    // Shows `player`'s pictures from now on; nullptr shows none.
    virtual void setPlayer(MediaPlayer *player) = 0;
};

class MediaPlayerFactory {
public:
    virtual ~MediaPlayerFactory() = default;
    // Opens `url` asynchronously: the player starts with status unknown.
    virtual std::unique_ptr<MediaPlayer> open(const QUrl &url) = 0;
};

} // namespace qv::media
