#pragma once

#include "platform/codec/EncoderSelector.h"

#include <api/video_codecs/bitstream_parser.h>
#include <api/video_codecs/sdp_video_format.h>
#include <api/video_codecs/video_encoder.h>
#include <memory>

namespace livekit::network {

// libwebrtc's encoder interface over the platform's H.264 / H.265 encoders, one simulcast layer
// each (libwebrtc's simulcast proxy runs one of these per layer). Called on libwebrtc's
// encoder queue only.
class WebrtcVideoEncoder final : public webrtc::VideoEncoder {
public:
    explicit WebrtcVideoEncoder(const webrtc::SdpVideoFormat &format);
    ~WebrtcVideoEncoder() override;

    int InitEncode(const webrtc::VideoCodec *settings, const webrtc::VideoEncoder::Settings &) override;
    int32_t RegisterEncodeCompleteCallback(webrtc::EncodedImageCallback *callback) override;
    int32_t Release() override;
    int32_t Encode(const webrtc::VideoFrame &frame, const std::vector<webrtc::VideoFrameType> *frameTypes) override;
    void SetRates(const RateControlParameters &parameters) override;
    EncoderInfo GetEncoderInfo() const override;

private:
    qv::VideoCodec codec_;
    bool baselineProfile_ = true;
    bool screenContent_ = false;
    std::unique_ptr<qv::EncoderSelector> encoder_;
    std::unique_ptr<webrtc::BitstreamParser> qpParser_;
    webrtc::EncodedImageCallback *callback_ = nullptr;
};

} // namespace livekit::network
