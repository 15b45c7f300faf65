/*
 * Feeds libwebrtc's encoded images to a platform decoder and returns the pictures through the
 * registered callback. Configure() must have succeeded and a callback must be registered before
 * Decode() does any work; until then it answers "uninitialized". Pictures are delivered
 * synchronously, inside the Decode() call that produced them.
 */
#include "livekit/network/codec/WebrtcVideoDecoder.h"

#include "livekit/network/codec/FrameBufferBridge.h"
#include "platform/base/DebugLog.h"

#include <api/video/video_frame.h>
#include <modules/video_coding/include/video_error_codes.h>

namespace livekit::network {

WebrtcVideoDecoder::WebrtcVideoDecoder(qv::VideoCodec codec)
    : codec_(codec)
{}

WebrtcVideoDecoder::~WebrtcVideoDecoder() = default;

bool WebrtcVideoDecoder::Configure(const Settings &)
{
    auto created = qv::VideoDecoder::create(codec_);
    if (!created) {
        quorvaneDebugLog(
            QStringLiteral("livekit-codec: no %1 decoder: %2").arg(qv::codecName(codec_), created.error().message));
        return false;
    }
    decoder_ = std::move(created).value();
    return true;
}

int32_t WebrtcVideoDecoder::Decode(const webrtc::EncodedImage &image, bool, int64_t)
{
    if (!decoder_ || !callback_)
        return WEBRTC_VIDEO_CODEC_UNINITIALIZED;
    if (!image.data() || image.size() == 0)
        return WEBRTC_VIDEO_CODEC_ERR_PARAMETER;
    // The RTP timestamp rides through the decoder in the frame's time field.
    auto pictures = decoder_->decode(std::span(image.data(), image.size()), image.Timestamp());
    if (!pictures) {
        // libwebrtc answers an error with a keyframe request.
        quorvaneDebugLog(
            QStringLiteral("livekit-codec: %1 decode failed: %2").arg(qv::codecName(codec_), pictures.error().message));
        return WEBRTC_VIDEO_CODEC_ERROR;
    }
    // One image may yield no picture or several, so each picture's RTP time is read from the
    // picture itself, not from the image. The 32-bit value was widened on the way in, so the
    // narrowing cast gets it back exactly, even 4294967295.
    for (const qv::VideoFrame &picture : pictures.value()) {
        webrtc::VideoFrame frame = webrtc::VideoFrame::Builder()
                                       .set_video_frame_buffer(toWebrtcBuffer(picture))
                                       .set_timestamp_rtp(uint32_t(picture.timestampUs()))
                                       .set_color_space(image.ColorSpace())
                                       .build();
        // The two empty values are the decode time and the QP, which are not reported here.
        callback_->Decoded(frame, absl::nullopt, absl::nullopt);
    }
    return WEBRTC_VIDEO_CODEC_OK;
}

int32_t WebrtcVideoDecoder::RegisterDecodeCompleteCallback(webrtc::DecodedImageCallback *callback)
{
    callback_ = callback;
    return WEBRTC_VIDEO_CODEC_OK;
}

int32_t WebrtcVideoDecoder::Release()
{
    // The callback stays registered, so another Configure() is enough to resume decoding.
    decoder_.reset();
    return WEBRTC_VIDEO_CODEC_OK;
}

webrtc::VideoDecoder::DecoderInfo WebrtcVideoDecoder::GetDecoderInfo() const
{
    DecoderInfo info;
    info.implementation_name = ImplementationName();
    // False while no decoder exists, so the answer can change after Configure().
    info.is_hardware_accelerated = decoder_ && decoder_->isHardware();
    return info;
}

const char *WebrtcVideoDecoder::ImplementationName() const
{
    return "quorvane/libavcodec";
}

} // namespace livekit::network
