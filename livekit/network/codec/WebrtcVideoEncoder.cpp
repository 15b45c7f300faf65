/*
 * Lets libwebrtc drive a platform H.264 or H.265 encoder for a single layer. InitEncode()
 * translates libwebrtc's settings, opens an encoder and creates the bitstream parser that goes
 * with it. Encode() then bridges each raw frame, encodes it, and passes the resulting packets to
 * the callback with the metadata libwebrtc expects. SetRates() adjusts the bitrate of the running
 * encoder. The encoder and the parser are created and released together, so Encode() checks only
 * the encoder before it uses both.
 */
#include "livekit/network/codec/WebrtcVideoEncoder.h"

#include "livekit/network/codec/FrameBufferBridge.h"
#include "platform/base/DebugLog.h"

#include <algorithm>
#include <api/video_codecs/h264_profile_level_id.h>
#include <common_video/h264/h264_bitstream_parser.h>
#include <common_video/h265/h265_bitstream_parser.h>
#include <media/base/media_constants.h>
#include <modules/video_coding/include/video_codec_interface.h>
#include <modules/video_coding/include/video_error_codes.h>

namespace livekit::network {

namespace {

// libwebrtc's own QP bounds for H.264 quality scaling.
constexpr int kLowH264Qp = 24;
constexpr int kHighH264Qp = 37;
// Periodic keyframes are rare: receivers ask for one when they need it.
constexpr int kKeyframeInterval = 3000;

qv::VideoCodec codecOf(const webrtc::SdpVideoFormat &format)
{
    return format.name == cricket::kH265CodecName ? qv::VideoCodec::H265 : qv::VideoCodec::H264;
}

} // namespace

WebrtcVideoEncoder::WebrtcVideoEncoder(const webrtc::SdpVideoFormat &format)
    : codec_(codecOf(format))
{
    if (codec_ == qv::VideoCodec::H264) {
        const auto profile = webrtc::ParseSdpForH264ProfileLevelId(format.parameters);
        // A profile-level-id that cannot be parsed counts as baseline, the less demanding choice
        // for the receiver. Of the two advertised profiles, constrained baseline sets this flag
        // and constrained high clears it.
        baselineProfile_ = !profile || profile->profile == webrtc::H264Profile::kProfileConstrainedBaseline ||
                           profile->profile == webrtc::H264Profile::kProfileBaseline;
    }
}

WebrtcVideoEncoder::~WebrtcVideoEncoder() = default;

// Refusing more than one simulcast stream is part of normal operation: this error code is what
// makes the surrounding proxy switch to one encoder per layer.
int WebrtcVideoEncoder::InitEncode(const webrtc::VideoCodec *settings, const webrtc::VideoEncoder::Settings &)
{
    if (!settings || settings->width < 1 || settings->height < 1)
        return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
    // One layer per encoder; the simulcast proxy splits layers across encoders.
    if (settings->numberOfSimulcastStreams > 1)
        return WEBRTC_VIDEO_CODEC_ERR_SIMULCAST_PARAMETERS_NOT_SUPPORTED;
    // Drops the previous encoder before opening another, so two are never held at once and a
    // failure below leaves the object uninitialized, not running on old settings.
    Release();

    qv::VideoEncoderConfig config;
    config.codec = codec_;
    // 4:2:0 needs even sides; GetEncoderInfo() asks libwebrtc for them.
    config.width = settings->width;
    config.height = settings->height;
    // A frame rate of 0 becomes 1.
    config.frameRate = std::max(1, int(settings->maxFramerate));
    // libwebrtc gives these rates in kbit/s. A start rate of 0 falls back to the maximum, and 100
    // is the floor: start 0 with maximum 1700 opens at 1700000 bit/s, start 30 at 100000.
    const unsigned startKbps = settings->startBitrate ? settings->startBitrate : settings->maxBitrate;
    config.bitrateBps = int(std::max(startKbps, 100u) * 1000);
    config.keyframeInterval = kKeyframeInterval;
    config.profile = baselineProfile_ ? qv::H264Profile::baseline : qv::H264Profile::high;
    // Kept for Encode(), which marks each image with the matching content type.
    screenContent_ = settings->mode == webrtc::VideoCodecMode::kScreensharing;

    auto opened = qv::EncoderSelector::open(config);
    if (!opened) {
        quorvaneDebugLog(
            QStringLiteral("livekit-codec: no %1 encoder: %2").arg(qv::codecName(codec_), opened.error().message));
        return WEBRTC_VIDEO_CODEC_ERROR;
    }
    encoder_ = std::move(opened).value();
    // The QP is read back out of the encoded bitstream, so the parser has to match the codec.
    if (codec_ == qv::VideoCodec::H264)
        qpParser_ = std::make_unique<webrtc::H264BitstreamParser>();
    else
        qpParser_ = std::make_unique<webrtc::H265BitstreamParser>();
    return WEBRTC_VIDEO_CODEC_OK;
}

int32_t WebrtcVideoEncoder::RegisterEncodeCompleteCallback(webrtc::EncodedImageCallback *callback)
{
    callback_ = callback;
    return WEBRTC_VIDEO_CODEC_OK;
}

int32_t WebrtcVideoEncoder::Release()
{
    encoder_.reset();
    qpParser_.reset();
    return WEBRTC_VIDEO_CODEC_OK;
}

int32_t WebrtcVideoEncoder::Encode(const webrtc::VideoFrame &frame,
                                   const std::vector<webrtc::VideoFrameType> *frameTypes)
{
    if (!encoder_ || !callback_)
        return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
    // This encoder serves one layer, so a key entry anywhere in the list is meant for it. The
    // request goes in before encode() so that it can apply to this frame.
    if (frameTypes && std::ranges::find(*frameTypes, webrtc::VideoFrameType::kVideoFrameKey) != frameTypes->end())
        encoder_->requestKeyframe();

    // I420 and NV12 input is shared, not copied; input holds a reference to the buffer until the
    // call returns.
    const qv::VideoFrame input = fromWebrtcBuffer(frame.video_frame_buffer(), frame.timestamp_us());
    auto encoded = encoder_->encode(input);
    if (!encoded) {
        quorvaneDebugLog(
            QStringLiteral("livekit-codec: %1 encode failed: %2").arg(qv::codecName(codec_), encoded.error().message));
        return WEBRTC_VIDEO_CODEC_ERROR;
    }
    // With no packets the loop is skipped and the call still succeeds. Each packet is sent as its
    // own image, with the times and rotation of the frame passed in.
    for (const qv::EncodedVideoFrame &packet : encoded.value()) {
        webrtc::EncodedImage image;
        // Create() copies the bytes, so the image may outlive the packet.
        image.SetEncodedData(webrtc::EncodedImageBuffer::Create(packet.data.data(), packet.data.size()));
        image._encodedWidth = uint32_t(input.width());
        image._encodedHeight = uint32_t(input.height());
        image.SetTimestamp(frame.timestamp());
        image.ntp_time_ms_ = frame.ntp_time_ms();
        image.capture_time_ms_ = frame.render_time_ms();
        image.rotation_ = frame.rotation();
        image.SetColorSpace(frame.color_space());
        image._frameType =
            packet.keyframe ? webrtc::VideoFrameType::kVideoFrameKey : webrtc::VideoFrameType::kVideoFrameDelta;
        image.content_type_ =
            screenContent_ ? webrtc::VideoContentType::SCREENSHARE : webrtc::VideoContentType::UNSPECIFIED;
        // The parser remembers parameter sets from earlier packets and needs them to read later
        // slices, so each packet has to go through it in order. A QP that cannot be read is
        // reported as -1, meaning unknown.
        qpParser_->ParseBitstream(rtc::ArrayView<const uint8_t>(packet.data.data(), packet.data.size()));
        image.qp_ = qpParser_->GetLastSliceQp().value_or(-1);

        webrtc::CodecSpecificInfo info;
        if (codec_ == qv::VideoCodec::H264) {
            info.codecType = webrtc::kVideoCodecH264;
            // Matches the packetization mode 1 advertised for H.264, which lets large NAL units be
            // split across RTP packets.
            info.codecSpecific.H264.packetization_mode = webrtc::H264PacketizationMode::NonInterleaved;
            info.codecSpecific.H264.temporal_idx = webrtc::kNoTemporalIdx;
            info.codecSpecific.H264.base_layer_sync = false;
            info.codecSpecific.H264.idr_frame = packet.keyframe;
        } else {
            info.codecType = webrtc::kVideoCodecH265;
            info.codecSpecific.H265.packetization_mode = webrtc::H265PacketizationMode::NonInterleaved;
            info.codecSpecific.H265.idr_frame = packet.keyframe;
        }
        // The first image the callback rejects ends the call, and the remaining packets of this
        // frame are not delivered.
        const auto result = callback_->OnEncodedImage(image, &info);
        if (result.error != webrtc::EncodedImageCallback::Result::OK)
            return WEBRTC_VIDEO_CODEC_ERROR;
    }
    return WEBRTC_VIDEO_CODEC_OK;
}

void WebrtcVideoEncoder::SetRates(const RateControlParameters &parameters)
{
    // The sum covers all spatial and temporal layers. Only the bitrate is applied; the frame rate
    // in the parameters is not used.
    const uint32_t bps = parameters.bitrate.get_sum_bps();
    // Zero pauses the layer; libwebrtc then stops sending frames, so the rate can stay.
    if (!encoder_ || bps == 0)
        return;
    // The limit keeps the unsigned rate within int: 3000000000 becomes 2147483647. This method has
    // no return value, so a refusal can only be logged.
    if (const auto changed = encoder_->setBitrate(int(std::min<uint32_t>(bps, INT32_MAX))); !changed)
        quorvaneDebugLog(QStringLiteral("livekit-codec: %1 refused %2 bit/s: %3")
                             .arg(encoder_->active().id)
                             .arg(bps)
                             .arg(changed.error().message));
}

// May be asked before InitEncode() or after Release(), hence the checks for a missing encoder.
webrtc::VideoEncoder::EncoderInfo WebrtcVideoEncoder::GetEncoderInfo() const
{
    EncoderInfo info;
    // Without native handle support, libwebrtc converts native buffers to ordinary memory before
    // calling Encode().
    info.supports_native_handle = false;
    info.supports_simulcast = false;
    info.requested_resolution_alignment = 2;
    info.implementation_name = encoder_ ? "quorvane/" + encoder_->active().id.toStdString() : "quorvane";
    info.is_hardware_accelerated = encoder_ && encoder_->active().capabilities.hardware;
    // Leaves libwebrtc's own frame dropper on to catch bitrate overshoot.
    info.has_trusted_rate_controller = false;
    // For H.264, libwebrtc lowers the resolution when the QP stays above the high bound and may
    // raise it again below the low one. H.265 turns this QP-driven scaling off.
    if (codec_ == qv::VideoCodec::H264)
        info.scaling_settings = ScalingSettings(kLowH264Qp, kHighH264Qp);
    else
        info.scaling_settings = ScalingSettings::kOff;
    return info;
}

} // namespace livekit::network
