/*
 * Builds the list of encoders that a selector can choose from, each entry pairing an id and codec
 * with closures that probe or create a libavcodec encoder. The entries live in one static array,
 * so the returned span stays valid until the process exits.
 */
#include "platform/codec/EncoderRegistry.h"

#include "platform/codec/FfmpegVideoEncoder.h"

#include <array>

namespace qv {

namespace {

EncoderDescriptor ffmpegEntry(const char *id, VideoCodec codec, FfmpegEncoderSetup setup)
{
    // Both closures hold their own copy of `setup`, so the entry still works after this call
    // returns.
    return EncoderDescriptor {
        QString::fromUtf8(id),
        codec,
        EncoderCapabilities {setup.vaapi, setup.dynamicBitrate},
        [setup] { return FfmpegVideoEncoder::probe(setup); },
        [setup](const VideoEncoderConfig &config) { return FfmpegVideoEncoder::create(setup, config); },
    };
}

} // namespace

std::span<const EncoderDescriptor> encoderRegistry()
{
    // Built on first use, so nothing runs before main().
    static const std::array<EncoderDescriptor, 4> entries {
        ffmpegEntry("hevc_vaapi", VideoCodec::H265, {"hevc_vaapi", nullptr, true, false}),
        ffmpegEntry("libx265", VideoCodec::H265, {"libx265", "ultrafast", false, false}),
        ffmpegEntry("h264_vaapi", VideoCodec::H264, {"h264_vaapi", nullptr, true, false}),
        ffmpegEntry("libx264", VideoCodec::H264, {"libx264", "veryfast", false, true}),
    };
    return entries;
}

} // namespace qv
