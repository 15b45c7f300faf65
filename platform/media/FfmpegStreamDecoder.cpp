/*
 * Demuxes a media file with libavformat and hands out the decoded frames of one of its streams,
 * one for each call of next(). open() comes first and sets up the demuxer and the decoders; seek()
 * and next() need it to have succeeded and hasStream() to be true. next() pulls frames from
 * whichever decoder active_ points to, reads a packet when that decoder wants more input, and
 * moves from codec_ to steady_ at an IDR picture of an H.264 stream. seek() undoes that move along
 * with the draining and ended states. The abort flag, shared by reference, stops both the loop in
 * next() and blocking libavformat reads.
 */
#include "platform/media/FfmpegStreamDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace qv::media {

namespace {

// Whether an H.264 packet holds an IDR picture: no picture after it refers to one before it.
bool holdsIdr(const AVPacket &packet, int lengthSize)
{
    const std::uint8_t *p = packet.data;
    const std::uint8_t *const end = packet.data + packet.size;
    // Start-code form: the byte after 00 00 01 carries the unit's type in its low five bits, and 5
    // is an IDR slice. A byte 0x65 gives 0x65 & 0x1f = 5.
    if (lengthSize == 0) {
        // More than three bytes must remain, because p[3] is read too.
        for (; end - p > 3; ++p)
            if (p[0] == 0 && p[1] == 0 && p[2] == 1 && (p[3] & 0x1f) == 5)
                return true;
        return false;
    }
    // Length-prefixed form: each unit follows its big-endian size. With four length bytes, 00 00
    // 01 02 gives 258.
    while (end - p > lengthSize) {
        std::size_t size = 0;
        for (int i = 0; i < lengthSize; ++i)
            size = size << 8 | p[i];
        p += lengthSize;
        // A size of zero or one that runs past the packet ends the search, so p never leaves the
        // buffer.
        if (size == 0 || size > std::size_t(end - p))
            return false;
        if ((p[0] & 0x1f) == 5)
            return true;
        p += size;
    }
    return false;
}

} // namespace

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
    // These calls accept null pointers, so an object whose open() stopped halfway, or never ran,
    // is torn down the same way.
    av_frame_free(&frame_);
    av_packet_free(&packet_);
    av_packet_free(&handover_);
    avcodec_free_context(&steady_);
    avcodec_free_context(&codec_);
    avformat_close_input(&format_);
}

std::optional<int> FfmpegStreamDecoder::open(const QUrl &url, AVMediaType type)
{
    format_ = avformat_alloc_context();
    // libavformat polls this during blocking calls; a result of 1 makes them return early. The
    // flag is held by address, so it has to outlive the demuxer.
    format_->interrupt_callback = {[](void *flag) { return static_cast<std::atomic<bool> *>(flag)->load() ? 1 : 0; },
                                   &abort_};
    AVDictionary *options = nullptr;
    // The option counts microseconds: 15000000 is 15 seconds.
    av_dict_set(&options, "rw_timeout", "15000000", 0);
    const int opened =
        avformat_open_input(&format_, url.toString(QUrl::FullyEncoded).toUtf8().constData(), nullptr, &options);
    // The dictionary now holds the options nobody consumed, and is freed whether or not the
    // opening worked.
    av_dict_free(&options);
    if (opened < 0)
        return opened;
    if (const int found = avformat_find_stream_info(format_, nullptr); found < 0)
        return found;
    stream_ = av_find_best_stream(format_, type, -1, -1, nullptr, 0);
    // Not an error: codec_ stays null, which is what hasStream() tests.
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
    if (stream->codecpar->codec_id == AV_CODEC_ID_H264) {
        // The second decoder gets the same parameters but one thread; it waits idle until next()
        // hands it an IDR packet.
        steady_ = avcodec_alloc_context3(decoder);
        avcodec_parameters_to_context(steady_, stream->codecpar);
        steady_->thread_count = 1;
        if (const int ready = avcodec_open2(steady_, decoder, nullptr); ready < 0)
            return ready;
        const AVCodecParameters *parameters = stream->codecpar;
        // In the MP4 configuration record byte 0 is the version, 1, and the low two bits of byte 4
        // are the length size minus one: 0xff & 3 is 3, so 4 bytes.
        if (parameters->extradata_size >= 7 && parameters->extradata[0] == 1)
            nalLengthSize_ = (parameters->extradata[4] & 3) + 1;
        handover_ = av_packet_alloc();
    }
    active_ = codec_;
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
    return std::nullopt;
}

double FfmpegStreamDecoder::durationSeconds() const
{
    // The duration is in units of 1/AV_TIME_BASE second: 2500000 gives 2.5.
    return format_->duration == AV_NOPTS_VALUE ? 0 : static_cast<double>(format_->duration) / AV_TIME_BASE;
}

std::int64_t FfmpegStreamDecoder::startTime() const
{
    const AVStream *s = stream();
    return s->start_time == AV_NOPTS_VALUE ? 0 : s->start_time;
}

void FfmpegStreamDecoder::seek(std::int64_t ms)
{
    // In a 1/90000 time base 2000 ms become 180000, moved by the start time because a stream's
    // timestamps need not begin at 0.
    const std::int64_t ts = av_rescale_q(ms, AVRational {1, 1000}, stream()->time_base) + startTime();
    av_seek_frame(format_, stream_, ts, AVSEEK_FLAG_BACKWARD);
    // Flushing drops frames from the old position and lets a drained decoder accept packets again.
    avcodec_flush_buffers(codec_);
    if (steady_) {
        avcodec_flush_buffers(steady_);
        av_packet_unref(handover_);
    }
    active_ = codec_;
    // Without a target, as for sound, next() decodes every packet in full.
    seekTarget_ = codec_->codec_type == AVMEDIA_TYPE_VIDEO ? ts : AV_NOPTS_VALUE;
    draining_ = false;
    ended_ = false;
}

AVFrame *FfmpegStreamDecoder::next()
{
    while (!ended_ && !abort_) {
        // Frames are asked for before packets are sent, since one packet can release several and a
        // full decoder refuses input.
        const int received = avcodec_receive_frame(active_, frame_);
        if (received == 0)
            return frame_;
        // The handover packet has data only after codec_ was told to drain, so a call that yields
        // no frame means it has run dry.
        if (handover_ && handover_->data) {
            // The seek's decoder gave out every picture before the IDR picture: the steady one goes on from it.
            avcodec_flush_buffers(codec_);
            active_ = steady_;
            active_->skip_frame = AVDISCARD_DEFAULT;
            avcodec_send_packet(active_, handover_);
            av_packet_unref(handover_);
            continue;
        }
        if (received == AVERROR_EOF || draining_) {
            ended_ = true;
            break;
        }
        // A failed read, the end of the file included, sends the null packet that makes the
        // decoder give out the frames it still holds.
        if (av_read_frame(format_, packet_) < 0) {
            avcodec_send_packet(active_, nullptr);
            draining_ = true;
            continue;
        }
        if (packet_->stream_index == stream_) {
            // Not the seek's own key frame: its pictures up to the target are to land soon.
            const bool pastTarget =
                seekTarget_ == AV_NOPTS_VALUE || (packet_->pts != AV_NOPTS_VALUE && packet_->pts > seekTarget_);
            if (steady_ && active_ != steady_ && pastTarget && (packet_->flags & AV_PKT_FLAG_KEY) &&
                holdsIdr(*packet_, nalLengthSize_)) {
                // The drain starts first and the IDR packet waits in handover_; moving it leaves
                // packet_ blank, so nothing needs an unref here.
                avcodec_send_packet(active_, nullptr);
                av_packet_move_ref(handover_, packet_);
                continue;
            }
            // A picture that ends at or before the target is followed by another one before it.
            const bool passed = seekTarget_ != AV_NOPTS_VALUE && packet_->pts != AV_NOPTS_VALUE &&
                                packet_->duration > 0 && packet_->pts + packet_->duration <= seekTarget_;
            // With target 150, a picture at 100 lasting 40 ends at 140 and may be skipped if
            // nothing refers to it; one at 120 ends at 160 and is decoded.
            active_->skip_frame = passed ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
            avcodec_send_packet(active_, packet_);
        }
        av_packet_unref(packet_);
    }
    // After an abort ended() can still be false, which tells it from the end of the stream.
    return nullptr;
}

} // namespace qv::media
