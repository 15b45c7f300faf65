#pragma once

#include <api/video_codecs/video_decoder_factory.h>
#include <api/video_codecs/video_encoder_factory.h>
#include <memory>

namespace livekit::network {

// The video codecs the network backend offers: H.264 (constrained baseline and constrained
// high, packetization mode 1) and H.265 over the platform encoders, beside libwebrtc's own VP8
// and VP9. Encoders come wrapped in libwebrtc's simulcast proxy, so a simulcast publication
// runs one platform encoder per layer. The factory must outlive the encoders it makes.
std::unique_ptr<webrtc::VideoEncoderFactory> makeVideoEncoderFactory();

// Decoders for the same formats: H.264 and H.265 on libavcodec (VAAPI when present), VP8 and
// VP9 on libvpx.
std::unique_ptr<webrtc::VideoDecoderFactory> makeVideoDecoderFactory();

} // namespace livekit::network
