/*
 * Declares the adapter that lets libwebrtc drive a platform decoder; the codec is fixed at
 * construction, the decoder itself is made later.
 */
#pragma once

#include "platform/codec/VideoDecoder.h"

#include <api/video_codecs/video_decoder.h>
#include <memory>

namespace livekit::network {

// libwebrtc's decoder interface over the platform's H.264 / H.265 decoder. Called on
// libwebrtc's decoder queue only.
class WebrtcVideoDecoder final : public webrtc::VideoDecoder {
public:
    explicit WebrtcVideoDecoder(qv::VideoCodec codec);
    ~WebrtcVideoDecoder() override;

    bool Configure(const Settings &settings) override;
    int32_t Decode(const webrtc::EncodedImage &image, bool missingFrames, int64_t renderTimeMs) override;
    int32_t RegisterDecodeCompleteCallback(webrtc::DecodedImageCallback *callback) override;
    int32_t Release() override;
    DecoderInfo GetDecoderInfo() const override;
    const char *ImplementationName() const override;

private:
    qv::VideoCodec codec_;
    // Null before the first successful Configure() and again after Release().
    std::unique_ptr<qv::VideoDecoder> decoder_;
    // Borrowed, not owned: whoever registers it must keep it alive while Decode() can run.
    webrtc::DecodedImageCallback *callback_ = nullptr;
};

} // namespace livekit::network
