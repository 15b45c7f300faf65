/*
 * Tells libwebrtc which video formats can be negotiated and creates the matching codecs. Encoder
 * requests pass through two factories: the outer one checks the format against the advertised list
 * and returns a simulcast proxy, and the proxy calls the inner one for the real single-layer
 * encoders. Decoder requests are answered directly. Both directions build their list with the same
 * helper and differ only in the VP9 profiles they pass in.
 */
#include "livekit/network/codec/VideoCodecFactory.h"

#include "livekit/network/codec/WebrtcVideoDecoder.h"
#include "livekit/network/codec/WebrtcVideoEncoder.h"

#include <absl/strings/match.h>
#include <api/video_codecs/h264_profile_level_id.h>
#include <media/base/media_constants.h>
#include <media/engine/encoder_simulcast_proxy.h>
#include <modules/video_coding/codecs/h264/include/h264.h>
#include <modules/video_coding/codecs/vp8/include/vp8.h>
#include <modules/video_coding/codecs/vp9/include/vp9.h>

namespace livekit::network {

namespace {

// VP8, then libwebrtc's VP9 profiles, then ours.
std::vector<webrtc::SdpVideoFormat> advertised(const std::vector<webrtc::SdpVideoFormat> &vp9)
{
    // The order matters: libwebrtc reads a factory's format list as its order of preference.
    std::vector<webrtc::SdpVideoFormat> formats {webrtc::SdpVideoFormat(cricket::kVp8CodecName)};
    formats.insert(formats.end(), vp9.begin(), vp9.end());
    formats.push_back(
        webrtc::CreateH264Format(webrtc::H264Profile::kProfileConstrainedBaseline, webrtc::H264Level::kLevel3_1, "1"));
    formats.push_back(
        webrtc::CreateH264Format(webrtc::H264Profile::kProfileConstrainedHigh, webrtc::H264Level::kLevel3_1, "1"));
    formats.push_back(webrtc::SdpVideoFormat(cricket::kH265CodecName));
    return formats;
}

// Codec names in SDP are case-insensitive, so "h264" has to match "H264".
bool named(const webrtc::SdpVideoFormat &format, const char *name)
{
    return absl::EqualsIgnoreCase(format.name, name);
}

// Makes one single-layer encoder per format; the public factory wraps them for simulcast.
class LayerEncoderFactory final : public webrtc::VideoEncoderFactory {
public:
    std::vector<webrtc::SdpVideoFormat> GetSupportedFormats() const override
    {
        return advertised(webrtc::SupportedVP9Codecs());
    }

    // Chooses by name alone. The profile parameters travel on inside the format to the VP9 and
    // platform encoders, and an unknown name gives null.
    std::unique_ptr<webrtc::VideoEncoder> CreateVideoEncoder(const webrtc::SdpVideoFormat &format) override
    {
        if (named(format, cricket::kVp8CodecName))
            return webrtc::VP8Encoder::Create();
        if (named(format, cricket::kVp9CodecName))
            return webrtc::VP9Encoder::Create(cricket::VideoCodec(format));
        if (named(format, cricket::kH264CodecName) || named(format, cricket::kH265CodecName))
            return std::make_unique<WebrtcVideoEncoder>(format);
        return nullptr;
    }
};

class EncoderFactory final : public webrtc::VideoEncoderFactory {
public:
    std::vector<webrtc::SdpVideoFormat> GetSupportedFormats() const override { return layers_.GetSupportedFormats(); }

    std::unique_ptr<webrtc::VideoEncoder> CreateVideoEncoder(const webrtc::SdpVideoFormat &format) override
    {
        // Unlike the name test in the inner factory, this comparison also covers codec parameters
        // such as the H.264 profile, so a profile that was not advertised is turned away here.
        if (!format.IsCodecInList(GetSupportedFormats()))
            return nullptr;
        // The proxy starts with one encoder from layers_. If that encoder's InitEncode() reports
        // simulcast as unsupported, the proxy switches to an adapter that creates one encoder per
        // layer.
        return std::make_unique<webrtc::EncoderSimulcastProxy>(&layers_, format);
    }

private:
    // Each proxy keeps a plain pointer to this member, which is why the factory has to outlive its
    // encoders.
    LayerEncoderFactory layers_;
};

class DecoderFactory final : public webrtc::VideoDecoderFactory {
public:
    std::vector<webrtc::SdpVideoFormat> GetSupportedFormats() const override
    {
        return advertised(webrtc::SupportedVP9DecoderCodecs());
    }

    // Only the codec is passed on, so both advertised H.264 profiles get the same kind of decoder.
    std::unique_ptr<webrtc::VideoDecoder> CreateVideoDecoder(const webrtc::SdpVideoFormat &format) override
    {
        if (named(format, cricket::kVp8CodecName))
            return webrtc::VP8Decoder::Create();
        if (named(format, cricket::kVp9CodecName))
            return webrtc::VP9Decoder::Create();
        if (named(format, cricket::kH264CodecName))
            return std::make_unique<WebrtcVideoDecoder>(qv::VideoCodec::H264);
        if (named(format, cricket::kH265CodecName))
            return std::make_unique<WebrtcVideoDecoder>(qv::VideoCodec::H265);
        return nullptr;
    }
};

} // namespace

std::unique_ptr<webrtc::VideoEncoderFactory> makeVideoEncoderFactory()
{
    return std::make_unique<EncoderFactory>();
}

std::unique_ptr<webrtc::VideoDecoderFactory> makeVideoDecoderFactory()
{
    return std::make_unique<DecoderFactory>();
}

} // namespace livekit::network
