#include "platform/media/FfmpegStreamDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cerrno>

namespace qv::media {

MediaFailure ffmpegMediaFailure(int averror)
{
    switch (averror) {
    case 0:
        return MediaFailure::none;
    case AVERROR(EIO):
        return MediaFailure::ioError;
    case AVERROR(ECONNREFUSED):
        return MediaFailure::connectionRefused;
    case AVERROR(ECONNRESET):
    case AVERROR(ECONNABORTED):
    case AVERROR(EPIPE):
        return MediaFailure::connectionReset;
    case AVERROR(ETIMEDOUT):
        return MediaFailure::timedOut;
    case AVERROR(ENETUNREACH):
    case AVERROR(EHOSTUNREACH):
    case AVERROR(ENETDOWN):
        return MediaFailure::unreachable;
    case AVERROR(ENOENT):
    case AVERROR_HTTP_NOT_FOUND:
        return MediaFailure::notFound;
    case AVERROR(EACCES):
    case AVERROR(EPERM):
    case AVERROR_HTTP_FORBIDDEN:
    case AVERROR_HTTP_UNAUTHORIZED:
        return MediaFailure::forbidden;
    case AVERROR_HTTP_SERVER_ERROR:
        return MediaFailure::serverError;
    case AVERROR_HTTP_BAD_REQUEST:
    case AVERROR_HTTP_OTHER_4XX:
        return MediaFailure::requestRejected;
    case AVERROR_INVALIDDATA:
        return MediaFailure::invalidData;
    case AVERROR_DEMUXER_NOT_FOUND:
    case AVERROR_PROTOCOL_NOT_FOUND:
    case AVERROR_STREAM_NOT_FOUND:
    case AVERROR_PATCHWELCOME:
    case AVERROR(ENOSYS):
        return MediaFailure::unsupportedFormat;
    case AVERROR_DECODER_NOT_FOUND:
        return MediaFailure::noDecoder;
    case AVERROR_EOF:
        return MediaFailure::endOfFile;
    default:
        return MediaFailure::other;
    }
}

FfmpegStreamDecoder::FfmpegStreamDecoder(std::atomic<bool> &abort)
    : abort_(abort)
{}

FfmpegStreamDecoder::~FfmpegStreamDecoder()
{
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
}

std::optional<int> FfmpegStreamDecoder::open(const QUrl &url, AVMediaType type)
{
    format_ = avformat_alloc_context();
    format_->interrupt_callback = {[](void *flag) { return static_cast<std::atomic<bool> *>(flag)->load() ? 1 : 0; },
                                   &abort_};
    AVDictionary *options = nullptr;
    av_dict_set(&options, "rw_timeout", "15000000", 0);
    const int opened =
        avformat_open_input(&format_, url.toString(QUrl::FullyEncoded).toUtf8().constData(), nullptr, &options);
    av_dict_free(&options);
    if (opened < 0)
        return opened;
    if (const int found = avformat_find_stream_info(format_, nullptr); found < 0)
        return found;
    stream_ = av_find_best_stream(format_, type, -1, -1, nullptr, 0);
    if (stream_ < 0)
        return std::nullopt;
    const AVStream *stream = format_->streams[stream_];
    const AVCodec *decoder = avcodec_find_decoder(stream->codecpar->codec_id);
    if (!decoder)
        return AVERROR_DECODER_NOT_FOUND;
    codec_ = avcodec_alloc_context3(decoder);
    avcodec_parameters_to_context(codec_, stream->codecpar);
    // A seek decodes from the key frame before its target: pictures need every core to land soon.
    if (type == AVMEDIA_TYPE_VIDEO)
        codec_->thread_count = 0;
    if (const int ready = avcodec_open2(codec_, decoder, nullptr); ready < 0)
        return ready;
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    return std::nullopt;
}

double FfmpegStreamDecoder::durationSeconds() const
{
    return format_->duration == AV_NOPTS_VALUE ? 0 : static_cast<double>(format_->duration) / AV_TIME_BASE;
}

std::int64_t FfmpegStreamDecoder::startTime() const
{
    const AVStream *s = stream();
    return s->start_time == AV_NOPTS_VALUE ? 0 : s->start_time;
}

void FfmpegStreamDecoder::seek(std::int64_t ms)
{
    const std::int64_t ts = av_rescale_q(ms, AVRational {1, 1000}, stream()->time_base) + startTime();
    av_seek_frame(format_, stream_, ts, AVSEEK_FLAG_BACKWARD);
    avcodec_flush_buffers(codec_);
    draining_ = false;
    ended_ = false;
}

AVFrame *FfmpegStreamDecoder::next()
{
    while (!ended_ && !abort_) {
        const int received = avcodec_receive_frame(codec_, frame_);
        if (received == 0)
            return frame_;
        if (received == AVERROR_EOF || draining_) {
            ended_ = true;
            break;
        }
        if (av_read_frame(format_, packet_) < 0) {
            avcodec_send_packet(codec_, nullptr);
            draining_ = true;
            continue;
        }
        if (packet_->stream_index == stream_)
            avcodec_send_packet(codec_, packet_);
        av_packet_unref(packet_);
    }
    return nullptr;
}

} // namespace qv::media
