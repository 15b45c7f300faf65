#pragma once

#include "platform/media/MediaPlayer.h"

#include <QString>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <optional>

extern "C" {
#include <libavformat/avformat.h>
}

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

namespace qv::media {

// The kind of failure a libav error code stands for.
MediaFailure ffmpegMediaFailure(int averror);

// One stream of a media file, demuxed and decoded: what the picture and the sound sides of a
// player each read, on one thread. Reads stop once `abort` is set.
class FfmpegStreamDecoder {
public:
    explicit FfmpegStreamDecoder(std::atomic<bool> &abort);
    ~FfmpegStreamDecoder();
    FfmpegStreamDecoder(const FfmpegStreamDecoder &) = delete;
    FfmpegStreamDecoder &operator=(const FfmpegStreamDecoder &) = delete;

    // Why opening failed, as a libav error code (AVERROR_DECODER_NOT_FOUND for a stream no decoder
    // reads), or none. A file without a stream of `type` opens too: hasStream() then says so.
    std::optional<int> open(const QUrl &url, AVMediaType type);

    bool hasStream() const { return codec_ != nullptr; }
    // The file's duration in seconds, 0 when it does not say.
    double durationSeconds() const;
    const AVStream *stream() const { return format_->streams[stream_]; }
    // The stream's first timestamp, in its time base.
    std::int64_t startTime() const;
    const AVCodecContext *codec() const { return codec_; }

    // Goes to the key frame at or before `ms`. Of the pictures from there up to `ms`, those that no
    // other picture refers to and that are not the last one before `ms` are not decoded: nobody sees them.
    // A seek decodes on every core so that its picture lands soon; from the next H.264 IDR picture
    // on, when no later picture refers back past it, pictures are decoded on this thread alone,
    // which takes less CPU time a picture than the threads handing pictures between them.
    void seek(std::int64_t ms);
    bool ended() const { return ended_; }
    // The next decoded frame, which the caller unrefs; none at the end of the file, on an error or
    // once aborted.
    AVFrame *next();

private:
    std::atomic<bool> &abort_;
    AVFormatContext *format_ = nullptr;
    AVCodecContext *codec_ = nullptr;
    AVCodecContext *steady_ = nullptr; // H.264 only: the single-threaded decoder of the pictures after a seek's
    AVCodecContext *active_ = nullptr; // the one packets go to
    int nalLengthSize_ = 0;            // H.264 in MP4's length-prefixed form; 0 for start codes
    AVPacket *packet_ = nullptr;
    AVPacket *handover_ = nullptr; // the IDR packet `steady_` starts with once `codec_` gave out the pictures before it
    AVFrame *frame_ = nullptr;
    int stream_ = -1;
    // The last seek's target in the stream's time base, for the pictures that need no decoding.
    std::int64_t seekTarget_ = AV_NOPTS_VALUE;
    bool draining_ = false;
    bool ended_ = false;
};

} // namespace qv::media
