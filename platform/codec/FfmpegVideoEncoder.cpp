/*
 * Encodes pictures to H.264 or H.265 through libavcodec, on the CPU or on a VAAPI device. create()
 * checks the configuration and calls open(), which sets up the codec context that all later calls
 * share. For each picture encode() calls prepare() to wrap it, convert it and, for VAAPI, upload
 * it; it then sends the result to the codec and collects the finished packets with drain(). A
 * keyframe request waits in a flag until a picture is accepted, while a new bitrate is written
 * straight into the open context.
 */
#include "platform/codec/FfmpegVideoEncoder.h"

#include <sched.h>

#include <algorithm>
#include <climits>
#include <thread>

extern "C" {
#include <libavutil/hwcontext.h>
#include <libavutil/opt.h>
}

namespace qv {

namespace {

// The CPUs this process may run on. libx265 starts a worker for every CPU of the machine, and
// more workers than CPUs preempt each other inside the wavefront, where a row that stops holds
// up every row below it.
int usableCpus()
{
    // The call fails when the kernel's CPU mask does not fit in cpu_set_t. hardware_concurrency()
    // may return 0 when it cannot tell, so the result is raised to at least 1.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return int(std::max(1u, std::thread::hardware_concurrency()));
    return std::max(1, CPU_COUNT(&set));
}

} // namespace

int encoderThreadCount()
{
    // Counted on the CPUs the process may run on: a slice more than there are CPUs waits for one.
    constexpr int kMostThreads = 8;
    // Four usable CPUs give 4 threads and 32 give 8.
    return std::clamp(usableCpus(), 1, kMostThreads);
}

namespace {

const QString kDomain = QStringLiteral("VideoEncoder");

// Returns the first rule that the configuration breaks. create() runs this before anything is
// allocated, so open() can use the values as they are.
Result<void> checkConfig(const VideoEncoderConfig &config)
{
    // 4:2:0 pictures need even sides.
    const auto side = [](int value) { return value >= 2 && value <= VideoFrame::kMaxSide && value % 2 == 0; };
    if (!side(config.width) || !side(config.height))
        return codecError(kDomain, CodecError::InvalidConfig,
                          QStringLiteral("%1x%2 is not an even size from 2 to %3")
                              .arg(config.width)
                              .arg(config.height)
                              .arg(VideoFrame::kMaxSide));
    if (config.frameRate < 1 || config.frameRate > 240)
        return codecError(kDomain, CodecError::InvalidConfig,
                          QStringLiteral("frame rate %1 is outside 1 to 240").arg(config.frameRate));
    if (config.bitrateBps <= 0)
        return codecError(kDomain, CodecError::InvalidConfig,
                          QStringLiteral("bitrate %1 is not positive").arg(config.bitrateBps));
    if (config.keyframeInterval < 1)
        return codecError(kDomain, CodecError::InvalidConfig,
                          QStringLiteral("keyframe interval %1 is not positive").arg(config.keyframeInterval));
    return {};
}

void applyRate(AVCodecContext &context, int bitrateBps, int peakRateFactor)
{
    // The peak is computed in 64 bits because the product can exceed an int. At 4,000,000 bit/s
    // with a factor of 2, both the peak rate and the buffer become 8,000,000. A factor below 1
    // counts as 1, so the peak never drops below the average.
    const std::int64_t peak = std::int64_t(bitrateBps) * std::max(peakRateFactor, 1);
    context.bit_rate = bitrateBps;
    context.rc_max_rate = peak;
    // One second of buffer: room for a keyframe without starving the pictures after it.
    context.rc_buffer_size = int(std::min<std::int64_t>(peak, INT_MAX));
}

// All three limits must hold. 1920x1080 has 2,073,600 samples, which at 60 frames a second makes
// 124,416,000 and fits; at 120 it makes 248,832,000 and does not. An average of 12,000,000 bit/s
// with a peak factor of 2 also fails, since it is the peak that is compared.
bool belowLevel5(const VideoEncoderConfig &config)
{
    constexpr std::int64_t kMostSamples = 2'228'224, kMostSamplesPerSecond = 133'693'440, kMostBitRate = 20'000'000;
    const std::int64_t samples = std::int64_t(config.width) * config.height;
    const std::int64_t peak = std::int64_t(config.bitrateBps) * std::max(config.peakRateFactor, 1);
    return samples <= kMostSamples && samples * config.frameRate <= kMostSamplesPerSecond && peak <= kMostBitRate;
}

// Baseline becomes constrained baseline, the form of it that libavcodec's VAAPI encoder produces.
int vaapiProfile(H264Profile profile)
{
    switch (profile) {
    case H264Profile::baseline:
        return FF_PROFILE_H264_CONSTRAINED_BASELINE;
    case H264Profile::main:
        return FF_PROFILE_H264_MAIN;
    case H264Profile::high:
        break;
    }
    return FF_PROFILE_H264_HIGH;
}

// libx264 takes its profile by name through the options, where the VAAPI encoder reads a number
// from the context.
const char *x264Profile(H264Profile profile)
{
    switch (profile) {
    case H264Profile::baseline:
        return "baseline";
    case H264Profile::main:
        return "main";
    case H264Profile::high:
        break;
    }
    return "high";
}

} // namespace

QByteArray x265Parameters(const FfmpegEncoderSetup &setup, const VideoEncoderConfig &config)
{
    // With 8 usable CPUs and a small enough picture the string starts
    // "log-level=error:pools=8:ctu=16:", and the setup's own parameters follow the last colon.
    QByteArray params = QByteArrayLiteral("log-level=error:pools=") + QByteArray::number(usableCpus()) + ':';
    // H.265 requires coding tree units of at least 32 samples from level 5 up, so 16 is used only
    // below that. Smaller units give the wavefront more rows to share out: a height of 1080 has 68
    // rows of 16 but 17 of 64.
    if (belowLevel5(config))
        params += QByteArrayLiteral("ctu=16:");
    return params + setup.x265Params;
}

FfmpegVideoEncoder::FfmpegVideoEncoder(const FfmpegEncoderSetup &setup, const VideoEncoderConfig &config)
    : setup_(setup)
    , config_(config)
    , converter_(encoderThreadCount())
{}

// Checks that the encoder exists by name and, for VAAPI, that a device opens; the device is
// released again on return. No codec context is opened, so open() can still fail after a probe
// that passed, for instance on a size the hardware refuses.
Result<void> FfmpegVideoEncoder::probe(const FfmpegEncoderSetup &setup)
{
    if (!avcodec_find_encoder_by_name(setup.encoderName))
        return codecError(kDomain, CodecError::Unavailable,
                          QStringLiteral("libavcodec has no %1 encoder").arg(QString::fromUtf8(setup.encoderName)));
    if (setup.vaapi) {
        auto device = ffmpeg::openVaapiDevice();
        if (!device)
            return codecError(
                kDomain, CodecError::Unavailable,
                QStringLiteral("%1: %2").arg(QString::fromUtf8(setup.encoderName), device.error().message));
    }
    return {};
}

Result<std::unique_ptr<VideoEncoderBackend>> FfmpegVideoEncoder::create(const FfmpegEncoderSetup &setup,
                                                                        const VideoEncoderConfig &config)
{
    if (auto valid = checkConfig(config); !valid)
        return valid.error();
    // The object is handed out only once open() has succeeded. On failure the unique_ptr frees
    // whatever had been set up by then.
    std::unique_ptr<FfmpegVideoEncoder> encoder(new FfmpegVideoEncoder(setup, config));
    if (auto opened = encoder->open(); !opened)
        return opened.error();
    return std::unique_ptr<VideoEncoderBackend>(std::move(encoder));
}

Result<void> FfmpegVideoEncoder::open()
{
    ffmpeg::quietLibraryLogs();
    const QString name = QString::fromUtf8(setup_.encoderName);
    const AVCodec *codec = avcodec_find_encoder_by_name(setup_.encoderName);
    if (!codec)
        return codecError(kDomain, CodecError::Unavailable, QStringLiteral("libavcodec has no %1 encoder").arg(name));
    if (setup_.vaapi) {
        auto device = ffmpeg::openVaapiDevice();
        if (!device)
            return codecError(kDomain, CodecError::Unavailable,
                              QStringLiteral("%1: %2").arg(name, device.error().message));
        device_ = std::move(device).value();
    }
    context_.reset(avcodec_alloc_context3(codec));
    packet_.reset(av_packet_alloc());
    if (!context_ || !packet_)
        return codecError(kDomain, CodecError::Unavailable, QStringLiteral("out of memory opening %1").arg(name));

    // These fields have to be set before avcodec_open2(), which reads them to configure the
    // encoder.
    AVCodecContext &context = *context_;
    context.width = config_.width;
    context.height = config_.height;
    context.time_base = AVRational {1, 1'000'000}; // timestamps are microseconds
    // The time base counts microseconds and says nothing about the picture rate, so rate control
    // needs it given separately.
    context.framerate = AVRational {config_.frameRate, 1};
    context.gop_size = config_.keyframeInterval;
    // A B picture refers to a later one and would have to wait for it. Without them packets come
    // out in the order the pictures went in.
    context.max_b_frames = 0;
    // libavcodec's default is one thread; sliced threads add no delay.
    context.thread_count = encoderThreadCount();
    applyRate(context, config_.bitrateBps, config_.peakRateFactor);

    AVDictionary *options = nullptr;
    if (setup_.preset) {
        av_dict_set(&options, "preset", setup_.preset, 0);
        // Turns off the lookahead and the other delays that would hold pictures back inside the
        // encoder, so that a picture's packet can come out of the same encode() call.
        av_dict_set(&options, "tune", "zerolatency", 0);
        // A requested I picture is an IDR picture, which a joining decoder can start from.
        av_dict_set(&options, "forced-idr", "1", 0);
    }
    if (config_.codec == VideoCodec::H264) {
        if (setup_.vaapi)
            context.profile = vaapiProfile(config_.profile);
        else
            av_dict_set(&options, "profile", x264Profile(config_.profile), 0);
    } else if (!setup_.vaapi) {
        av_dict_set(&options, "x265-params", x265Parameters(setup_, config_).constData(), 0);
    }

    if (setup_.vaapi) {
        context.pix_fmt = AV_PIX_FMT_VAAPI;
        inputFormat_ = AV_PIX_FMT_NV12;
        ffmpeg::BufferPtr frames(av_hwframe_ctx_alloc(device_.get()));
        if (!frames)
            return codecError(kDomain, CodecError::Unavailable,
                              QStringLiteral("%1: no frame pool on the device").arg(name));
        // av_hwframe_ctx_init() builds the pool from these fields, so they are filled in first.
        // The surfaces live on the GPU as VAAPI frames, and `sw_format` is the layout of their
        // pixels, which matches `inputFormat_` so that prepare() can upload without another
        // conversion.
        auto *pool = reinterpret_cast<AVHWFramesContext *>(frames->data);
        pool->format = AV_PIX_FMT_VAAPI;
        pool->sw_format = AV_PIX_FMT_NV12;
        pool->width = config_.width;
        pool->height = config_.height;
        pool->initial_pool_size = 8;
        if (const int status = av_hwframe_ctx_init(frames.get()); status < 0)
            return ffmpeg::error(kDomain, CodecError::Unavailable, QStringLiteral("%1: frame pool").arg(name), status);
        // The context takes its own reference, so the pool outlives the local `frames`.
        context.hw_frames_ctx = av_buffer_ref(frames.get());
    } else {
        context.pix_fmt = AV_PIX_FMT_YUV420P;
        inputFormat_ = AV_PIX_FMT_YUV420P;
    }

    const int status = avcodec_open2(&context, codec, &options);
    // avcodec_open2() leaves the options it did not use in the dictionary, which still belongs to
    // the caller whether or not the open succeeded.
    av_dict_free(&options);
    if (status < 0)
        return ffmpeg::error(kDomain, CodecError::Unavailable,
                             QStringLiteral("cannot open %1 at %2x%3").arg(name).arg(config_.width).arg(config_.height),
                             status);
    return {};
}

Result<ffmpeg::FramePtr> FfmpegVideoEncoder::prepare(const VideoFrame &frame)
{
    // InvalidInput rather than Broken: the fault lies with the picture, so EncoderSelector keeps
    // this backend running.
    if (frame.isNull() || frame.width() != config_.width || frame.height() != config_.height)
        return codecError(kDomain, CodecError::InvalidInput,
                          QStringLiteral("a %1x%2 picture does not fit an encoder opened at %3x%4")
                              .arg(frame.width())
                              .arg(frame.height())
                              .arg(config_.width)
                              .arg(config_.height));
    ffmpeg::FramePtr input = ffmpeg::wrapVideoFrame(frame);
    if (!input)
        return codecError(kDomain, CodecError::Broken, QStringLiteral("out of memory wrapping a picture"));
    // A picture already in the encoder's format skips the conversion and is passed on as wrapped.
    if (input->format != inputFormat_) {
        // The encoder copies each picture in and lets go of it before encode() returns, so one
        // buffer serves every picture; a fresh one only while the last is still referenced.
        if (!converted_ || !av_frame_is_writable(converted_.get())) {
            converted_.reset(av_frame_alloc());
            if (!converted_)
                return codecError(kDomain, CodecError::Broken, QStringLiteral("out of memory converting a picture"));
            converted_->format = inputFormat_;
            converted_->width = frame.width();
            converted_->height = frame.height();
            // The buffer is sized from the format, width and height set just above. If that fails,
            // the frame is dropped so that the next picture starts from a new one.
            if (const int status = av_frame_get_buffer(converted_.get(), 0); status < 0) {
                converted_.reset();
                return ffmpeg::error(kDomain, CodecError::Broken, QStringLiteral("no buffer for a converted picture"),
                                     status);
            }
        }
        if (auto done = converter_.convert(*input, *converted_); !done)
            return done.error();
        // The clone shares the pixels but has its own fields. The timestamp and picture type set
        // on it later therefore do not stay on `converted_`, and a forced keyframe does not carry
        // over to the next picture.
        input.reset(av_frame_clone(converted_.get()));
        if (!input)
            return codecError(kDomain, CodecError::Broken, QStringLiteral("out of memory converting a picture"));
    }
    if (setup_.vaapi) {
        ffmpeg::FramePtr uploaded(av_frame_alloc());
        if (!uploaded)
            return codecError(kDomain, CodecError::Broken, QStringLiteral("out of memory uploading a picture"));
        if (const int status = av_hwframe_get_buffer(context_->hw_frames_ctx, uploaded.get(), 0); status < 0)
            return ffmpeg::error(kDomain, CodecError::Broken, QStringLiteral("no GPU surface for a picture"), status);
        // Copies the pixels into the surface. The frame in main memory is let go when `input` is
        // replaced below.
        if (const int status = av_hwframe_transfer_data(uploaded.get(), input.get(), 0); status < 0)
            return ffmpeg::error(kDomain, CodecError::Broken, QStringLiteral("uploading a picture failed"), status);
        input = std::move(uploaded);
    }
    // Set last because conversion and upload each put a different frame in `input`. The value is
    // in microseconds, the unit of the context's time base.
    input->pts = frame.timestampUs();
    return input;
}

Result<std::vector<EncodedVideoFrame>> FfmpegVideoEncoder::encode(const VideoFrame &frame)
{
    auto prepared = prepare(frame);
    if (!prepared)
        return prepared.error();
    AVFrame &input = *prepared.value();
    if (keyframeRequested_) {
        input.pict_type = AV_PICTURE_TYPE_I;
        input.key_frame = 1;
    }
    // drain() empties the encoder after each picture, so it has room for this one and a refusal is
    // a real failure. Broken makes EncoderSelector try its next entry.
    if (const int status = avcodec_send_frame(context_.get(), &input); status < 0)
        return ffmpeg::error(kDomain, CodecError::Broken,
                             QStringLiteral("%1 refused a picture").arg(QString::fromUtf8(setup_.encoderName)), status);
    // Cleared only after the picture was accepted, so a failed call leaves the request standing
    // for the next one.
    keyframeRequested_ = false;
    return drain();
}

Result<std::vector<EncodedVideoFrame>> FfmpegVideoEncoder::drain()
{
    std::vector<EncodedVideoFrame> out;
    for (;;) {
        const int status = avcodec_receive_packet(context_.get(), packet_.get());
        // EAGAIN means the encoder wants another picture before it gives more output, and EOF that
        // it has been flushed. Both end the loop normally, and the result may be empty.
        if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
            return out;
        if (status < 0)
            return ffmpeg::error(kDomain, CodecError::Broken,
                                 QStringLiteral("%1 failed to encode").arg(QString::fromUtf8(setup_.encoderName)),
                                 status);
        EncodedVideoFrame encoded;
        // The bytes are copied out because `packet_` is reused: it is unreferenced below and
        // filled again on the next turn.
        encoded.data.assign(packet_->data, packet_->data + packet_->size);
        encoded.timestampUs = packet_->pts;
        encoded.keyframe = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
        out.push_back(std::move(encoded));
        av_packet_unref(packet_.get());
    }
}

void FfmpegVideoEncoder::requestKeyframe()
{
    // Takes effect at the next encode(). Several requests before then produce a single keyframe.
    keyframeRequested_ = true;
}

Result<void> FfmpegVideoEncoder::setBitrate(int bitrateBps)
{
    if (bitrateBps <= 0)
        return codecError(kDomain, CodecError::InvalidConfig,
                          QStringLiteral("bitrate %1 is not positive").arg(bitrateBps));
    // EncoderSelector reads the same capability and reopens such a backend instead of calling
    // this.
    if (!setup_.dynamicBitrate)
        return codecError(
            kDomain, CodecError::Unsupported,
            QStringLiteral("%1 takes its bitrate only when it opens").arg(QString::fromUtf8(setup_.encoderName)));
    // libx264 picks the new rate up with its next picture.
    applyRate(*context_, bitrateBps, config_.peakRateFactor);
    config_.bitrateBps = bitrateBps;
    return {};
}

} // namespace qv
