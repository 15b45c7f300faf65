/*
 * Turns H.264 or H.265 access units into pictures through libavcodec's send and receive calls, and
 * keeps a tally of the errors that library logs. create() builds the context, registers it with a
 * process-wide log hook, attaches a GPU device if one opens, and then opens the codec. decode()
 * feeds one unit and drains the pictures it yields, downloading GPU surfaces to system memory on
 * the way. The tally lives in the decoder's State but is written from libavcodec's logging
 * threads, so it is touched under the hook's lock, and the destructor unregisters it before State
 * goes.
 */
#include "platform/codec/VideoDecoder.h"

#include "platform/base/DebugLog.h"
#include "platform/codec/AvFrameBridge.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>

extern "C" {
#include <libavutil/hwcontext.h>
}

namespace qv {

namespace {

const QString kDomain = QStringLiteral("VideoDecoder");

// Takes the GPU surface format when libavcodec offers it for this stream, else what libavcodec
// would have chosen.
AVPixelFormat preferVaapi(AVCodecContext *context, const AVPixelFormat *formats)
{
    // The list ends with AV_PIX_FMT_NONE. libavcodec offers the GPU format beside the software
    // ones, so the whole list is searched rather than taking its first entry.
    for (const AVPixelFormat *format = formats; *format != AV_PIX_FMT_NONE; ++format) {
        if (*format == AV_PIX_FMT_VAAPI)
            return *format;
    }
    return avcodec_default_get_format(context, formats);
}

// The error lines libavcodec logged for one decoder; guarded by the error log's lock.
struct ErrorTally {
    std::int64_t count = 0;
    QString last;
};

} // namespace

// Members are destroyed in reverse order, so `errors` goes before `context`. A line logged while
// the context is being freed would reach a dead tally if the destructor had not called forget()
// first.
struct VideoDecoder::State {
    ffmpeg::BufferPtr device;
    ffmpeg::ContextPtr context;
    ffmpeg::PacketPtr packet;
    ffmpeg::FramePtr picture;
    ffmpeg::FramePtr download; // a GPU picture in system memory
    ErrorTally errors;
};

namespace {

// libavcodec tells of a damaged stream only in its log, which is process-wide: each decoder's
// error lines are counted against the context (or the private context) that wrote them, and
// still go where libavutil would send them.
class DecoderErrorLog {
public:
    static DecoderErrorLog &shared()
    {
        // Built on first use, which is also when the callback is installed. Later decoders share
        // the same instance, since libavutil holds a single callback for the process.
        static DecoderErrorLog log;
        return log;
    }

    void watch(const AVCodecContext *context, ErrorTally *tally)
    {
        // Two keys lead to one tally because libavcodec passes either the context or its private
        // data as the source of a log line. The map holds raw pointers, so the tally must outlive
        // its entries.
        std::lock_guard guard(lock_);
        tallies_[context] = tally;
        if (context->priv_data)
            tallies_[context->priv_data] = tally;
    }
    void forget(const ErrorTally *tally)
    {
        std::lock_guard guard(lock_);
        // Erases by tally rather than by key, which removes both entries of a decoder at once. A
        // tally that was not registered matches nothing, so a decoder abandoned early in create()
        // can be destroyed the same way.
        std::erase_if(tallies_, [tally](const auto &entry) { return entry.second == tally; });
    }
    // Returns a copy made under the lock, so the count and the text belong together and the caller
    // can use them while other threads go on logging.
    ErrorTally read(const ErrorTally &tally) const
    {
        std::lock_guard guard(lock_);
        return tally;
    }

private:
    DecoderErrorLog() { av_log_set_callback(&DecoderErrorLog::line); }

    static void line(void *context, int level, const char *format, va_list arguments)
    {
        // Lower levels are more severe, so this keeps errors, fatal errors and panics. The mask
        // drops the colour bits that libavutil may carry above the low byte.
        if (context && (level & 0xff) <= AV_LOG_ERROR) {
            DecoderErrorLog &log = shared();
            std::lock_guard guard(log.lock_);
            if (const auto it = log.tallies_.find(context); it != log.tallies_.end()) {
                char text[256];
                va_list copy;
                // Formatting uses up a va_list, and the default callback below still needs
                // `arguments`, so the text is made from a copy. Text beyond 255 bytes is cut off.
                va_copy(copy, arguments);
                std::vsnprintf(text, sizeof text, format, copy);
                va_end(copy);
                ++it->second->count;
                it->second->last = QString::fromUtf8(text).trimmed();
            }
        }
        // Runs after the lock's scope has ended, so writing the line out does not hold up other
        // decoders.
        av_log_default_callback(context, level, format, arguments);
    }

    mutable std::mutex lock_;
    std::map<const void *, ErrorTally *> tallies_;
};

} // namespace

VideoDecoder::VideoDecoder(VideoCodec codec)
    : codec_(codec)
    , state_(std::make_unique<State>())
{}

VideoDecoder::~VideoDecoder()
{
    // After this the hook finds no entry for the context, so whatever libavcodec logs while State
    // is torn down is no longer counted.
    DecoderErrorLog::shared().forget(&state_->errors);
}

Result<std::unique_ptr<VideoDecoder>> VideoDecoder::create(VideoCodec codec, Acceleration acceleration)
{
    ffmpeg::quietLibraryLogs();
    const AVCodec *decoder = avcodec_find_decoder(codec == VideoCodec::H264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
    if (!decoder)
        return codecError(kDomain, CodecError::Unavailable,
                          QStringLiteral("libavcodec has no %1 decoder").arg(codecName(codec)));
    std::unique_ptr<VideoDecoder> result(new VideoDecoder(codec));
    State &state = *result->state_;
    state.context.reset(avcodec_alloc_context3(decoder));
    state.packet.reset(av_packet_alloc());
    state.picture.reset(av_frame_alloc());
    state.download.reset(av_frame_alloc());
    if (!state.context || !state.packet || !state.picture || !state.download)
        return codecError(kDomain, CodecError::Unavailable,
                          QStringLiteral("out of memory opening a %1 decoder").arg(codecName(codec)));
    // Registered before avcodec_open2(), so errors logged while opening are counted too.
    DecoderErrorLog::shared().watch(state.context.get(), &state.errors);

    if (acceleration == Acceleration::HardwareIfPresent) {
        auto device = ffmpeg::openVaapiDevice();
        if (device) {
            state.device = std::move(device).value();
            // The context takes a reference of its own and releases it when freed. State keeps the
            // first one, which isHardware() looks at.
            state.context->hw_device_ctx = av_buffer_ref(state.device.get());
            state.context->get_format = preferVaapi;
        } else {
            quorvaneDebugLog(
                QStringLiteral("codec: %1 decodes in software (%2)").arg(codecName(codec), device.error().message));
        }
    }
    // Pictures out as soon as they are whole; slice threads add no delay.
    state.context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // Frame threading would hold back pictures while several are decoded side by side; slice
    // threads share the work inside one picture. A count of 0 lets libavcodec choose from the CPUs
    // it finds.
    state.context->thread_type = FF_THREAD_SLICE;
    state.context->thread_count = 0;
    if (const int status = avcodec_open2(state.context.get(), decoder, nullptr); status < 0)
        return ffmpeg::error(kDomain, CodecError::Unavailable,
                             QStringLiteral("cannot open the %1 decoder").arg(codecName(codec)), status);
    return result;
}

int VideoDecoder::parameterSetStatus(VideoCodec codec, std::span<const std::uint8_t> annexB)
{
    ffmpeg::quietLibraryLogs();
    const AVCodec *decoder = avcodec_find_decoder(codec == VideoCodec::H264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_HEVC);
    if (!decoder)
        return AVERROR_DECODER_NOT_FOUND;
    ffmpeg::ContextPtr context(avcodec_alloc_context3(decoder));
    if (!context)
        return AVERROR(ENOMEM);
    // Both the padded allocation and extradata_size must fit in an int, so the limit leaves room
    // for the padding.
    if (annexB.size() > std::size_t(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE))
        return AVERROR(EINVAL);
    // libavcodec reads extradata past its end by up to the padding size, which must be zeros.
    auto *extradata = static_cast<std::uint8_t *>(av_mallocz(annexB.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    // The buffer has to come from libavutil's allocator because the context frees it with the
    // matching call.
    if (!extradata)
        return AVERROR(ENOMEM);
    std::copy(annexB.begin(), annexB.end(), extradata);
    context->extradata = extradata; // freed with the context
    context->extradata_size = int(annexB.size());
    context->err_recognition |= AV_EF_EXPLODE;
    return avcodec_open2(context.get(), decoder, nullptr);
}

void VideoDecoder::flush()
{
    // The error tally is left as it is, so reportedErrors() keeps counting across a flush.
    avcodec_flush_buffers(state_->context.get());
}

std::int64_t VideoDecoder::reportedErrors() const
{
    return DecoderErrorLog::shared().read(state_->errors).count;
}

QString VideoDecoder::lastReportedError() const
{
    return DecoderErrorLog::shared().read(state_->errors).last;
}

bool VideoDecoder::isHardware() const
{
    // Tells that a device was opened, not which format preferVaapi() settled on for the stream.
    return state_->device != nullptr;
}

Result<std::vector<VideoFrame>> VideoDecoder::decode(std::span<const std::uint8_t> data, std::int64_t timestampUs)
{
    // libavcodec takes an empty packet as the end of the stream and would then refuse further
    // units until flushed, so it is turned away here.
    if (data.empty())
        return codecError(kDomain, CodecError::InvalidInput,
                          QStringLiteral("an empty %1 access unit").arg(codecName(codec_)));
    State &state = *state_;
    // The packet borrows the bytes; libavcodec copies them into a padded buffer of its own.
    state.packet->data = const_cast<std::uint8_t *>(data.data());
    state.packet->size = int(data.size());
    state.packet->pts = timestampUs;
    const int sent = avcodec_send_packet(state.context.get(), state.packet.get());
    // Clears the borrowed pointer so the packet does not refer to the caller's bytes after this
    // call. Nothing is freed, as the packet has no buffer of its own.
    av_packet_unref(state.packet.get());
    if (sent == AVERROR_INVALIDDATA)
        return ffmpeg::error(kDomain, CodecError::InvalidInput,
                             QStringLiteral("a corrupt %1 access unit").arg(codecName(codec_)), sent);
    if (sent < 0)
        return ffmpeg::error(kDomain, CodecError::Broken,
                             QStringLiteral("the %1 decoder failed").arg(codecName(codec_)), sent);

    std::vector<VideoFrame> pictures;
    // One unit may complete no picture, one or several, so the loop runs until libavcodec asks for
    // more input. That is the normal way out, and the vector may then be empty.
    for (;;) {
        const int status = avcodec_receive_frame(state.context.get(), state.picture.get());
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
            return pictures;
        if (status == AVERROR_INVALIDDATA)
            return ffmpeg::error(kDomain, CodecError::InvalidInput,
                                 QStringLiteral("a corrupt %1 picture").arg(codecName(codec_)), status);
        if (status < 0)
            return ffmpeg::error(kDomain, CodecError::Broken,
                                 QStringLiteral("the %1 decoder failed").arg(codecName(codec_)), status);
        // The picture's own time is preferred because a picture can come out on a later call than
        // the unit it was sent with.
        const std::int64_t pts = state.picture->pts == AV_NOPTS_VALUE ? timestampUs : state.picture->pts;
        const AVFrame *picture = state.picture.get();
        if (picture->format == AV_PIX_FMT_VAAPI) {
            // With the frame emptied, the transfer allocates new planes. Reusing the old ones
            // could overwrite pixels that an earlier VideoFrame still shares.
            av_frame_unref(state.download.get());
            if (const int copied = av_hwframe_transfer_data(state.download.get(), picture, 0); copied < 0) {
                av_frame_unref(state.picture.get());
                return ffmpeg::error(kDomain, CodecError::Broken, QStringLiteral("reading a GPU picture failed"),
                                     copied);
            }
            picture = state.download.get();
        }
        auto frame = ffmpeg::toVideoFrame(*picture, pts);
        // Drops the decoder's hold on the picture, so the VideoFrame must keep its planes alive by
        // its own reference.
        av_frame_unref(state.picture.get());
        if (!frame)
            return frame.error();
        pictures.push_back(std::move(frame).value());
    }
}

} // namespace qv
