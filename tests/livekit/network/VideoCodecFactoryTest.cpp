/*
 * Calls the video encoder and decoder factories directly, the way libwebrtc would, without any
 * peer connection. Synthetic pictures are wrapped as WebRTC frames, encoded into a sink, decoded
 * into another and compared with their sources by luma PSNR. Encoders are set up in a fixed order:
 * InitEncode, the callback, SetRates, then Encode. The sinks are read right after the calls
 * without waiting, so the codecs must deliver their output before Encode or Decode returns. The
 * last test covers the frame conversion by itself, checking which planes are shared and which are
 * converted.
 */
#include "livekit/network/codec/VideoCodecFactory.h"

#include "livekit/network/codec/FrameBufferBridge.h"
#include "tests/fixtures/VideoPictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <api/video/video_frame.h>
#include <api/video_codecs/h264_profile_level_id.h>
#include <api/video_codecs/video_codec.h>
#include <media/base/media_constants.h>
#include <modules/video_coding/codecs/h264/include/h264.h>
#include <modules/video_coding/include/video_codec_interface.h>
#include <modules/video_coding/include/video_error_codes.h>
#include <set>

namespace {

using livekit::network::fromWebrtcBuffer;
using livekit::network::toWebrtcBuffer;
using qv::PixelFormat;
using qv::test::lumaPsnr;
using qv::test::movingPicture;

// Halved for the smaller simulcast layer, giving 160x120, so both sides should stay divisible by
// four to keep the chroma planes whole at either size.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

struct EncodedOutput {
    webrtc::EncodedImage image;
    webrtc::VideoCodecType codecType = webrtc::kVideoCodecGeneric;
};

class EncodedSink final : public webrtc::EncodedImageCallback {
public:
    Result OnEncodedImage(const webrtc::EncodedImage &image, const webrtc::CodecSpecificInfo *info) override
    {
        // The codec type is found only in the separate info, which may be null; generic then
        // stands for "not told", and the check for the expected type would fail on it.
        images.push_back({image, info ? info->codecType : webrtc::kVideoCodecGeneric});
        return Result(Result::OK);
    }
    std::vector<EncodedOutput> images;
};

class DecodedSink final : public webrtc::DecodedImageCallback {
public:
    int32_t Decoded(webrtc::VideoFrame &frame) override
    {
        // Copying the frame shares its reference-counted buffer, so the picture stays readable
        // after the callback returns.
        frames.push_back(frame);
        return 0;
    }
    std::vector<webrtc::VideoFrame> frames;
};

// The RTP timestamp is passed separately from the picture's own time, because it is what
// identifies the frame again after encoding and after decoding.
webrtc::VideoFrame webrtcFrame(const qv::VideoFrame &picture, uint32_t rtpTimestamp)
{
    return webrtc::VideoFrame::Builder()
        .set_video_frame_buffer(toWebrtcBuffer(picture))
        .set_timestamp_rtp(rtpTimestamp)
        .set_timestamp_us(picture.timestampUs())
        .build();
}

std::vector<std::string> names(const std::vector<webrtc::SdpVideoFormat> &formats)
{
    std::vector<std::string> out;
    for (const auto &format : formats)
        out.push_back(format.name);
    return out;
}

// Encoder settings as libwebrtc's video stream hands them over: one entry per simulcast layer,
// smallest first, the top layer's size as the stream's.
struct Layer {
    int width, height;
    unsigned maxKbps, targetKbps;
};

// The layers must not be empty, since the last one supplies the size of the whole stream, and must
// be ordered from small to large.
webrtc::VideoCodec encoderSettings(webrtc::VideoCodecType type, const std::vector<Layer> &layers)
{
    webrtc::VideoCodec codec;
    codec.codecType = type;
    codec.width = layers.back().width;
    codec.height = layers.back().height;
    codec.minBitrate = 100;
    codec.maxFramerate = 25;
    codec.qpMax = 56;
    codec.numberOfSimulcastStreams = static_cast<unsigned char>(layers.size());
    for (std::size_t i = 0; i < layers.size(); ++i) {
        webrtc::SimulcastStream &stream = codec.simulcastStream[i];
        stream.width = layers[i].width;
        stream.height = layers[i].height;
        stream.maxFramerate = 25;
        stream.maxBitrate = layers[i].maxKbps;
        stream.targetBitrate = layers[i].targetKbps;
        stream.minBitrate = 50;
        stream.qpMax = 56;
        stream.active = true;
        // The stream's limits are the sums over its layers: with 500/300 and 1000/600 kbps they
        // come to a maximum of 1500 and a start of 900.
        codec.maxBitrate += layers[i].maxKbps;
        codec.startBitrate += layers[i].targetKbps;
    }
    // The codec-specific settings share one union, so only the part that belongs to the type set
    // above may be filled in.
    if (type == webrtc::kVideoCodecVP8)
        *codec.VP8() = webrtc::VideoEncoder::GetDefaultVp8Settings();
    if (type == webrtc::kVideoCodecH264)
        *codec.H264() = webrtc::VideoEncoder::GetDefaultH264Settings();
    if (type == webrtc::kVideoCodecH265)
        *codec.H265() = webrtc::VideoEncoder::GetDefaultH265Settings();
    return codec;
}

TEST(VideoCodecFactoryTest, AdvertisesH26xBesideLibwebrtcsOwnCodecs)
{
    const auto encoders = livekit::network::makeVideoEncoderFactory()->GetSupportedFormats();
    const auto decoders = livekit::network::makeVideoDecoderFactory()->GetSupportedFormats();
    // The encoder and decoder lists have to pass the same checks, so that whatever is offered for
    // sending can be received too.
    for (const auto &formats : {encoders, decoders}) {
        const auto list = names(formats);
        for (const char *name :
             {cricket::kVp8CodecName, cricket::kVp9CodecName, cricket::kH264CodecName, cricket::kH265CodecName})
            EXPECT_NE(std::ranges::find(list, name), list.end()) << name;

        // H.264 is listed more than once under the same name, and only its parameters tell the
        // entries apart. The comparison below covers their number and order too: constrained
        // baseline first, then constrained high.
        std::vector<webrtc::H264Profile> profiles;
        for (const auto &format : formats) {
            if (format.name != cricket::kH264CodecName)
                continue;
            EXPECT_EQ(format.parameters.at(cricket::kH264FmtpPacketizationMode), "1");
            profiles.push_back(webrtc::ParseSdpForH264ProfileLevelId(format.parameters)->profile);
        }
        EXPECT_EQ(profiles, (std::vector {webrtc::H264Profile::kProfileConstrainedBaseline,
                                          webrtc::H264Profile::kProfileConstrainedHigh}));
    }
    // A name that neither factory knows must give null and not some other codec.
    EXPECT_EQ(livekit::network::makeVideoEncoderFactory()->CreateVideoEncoder(webrtc::SdpVideoFormat("AV1X")), nullptr);
    EXPECT_EQ(livekit::network::makeVideoDecoderFactory()->CreateVideoDecoder(webrtc::SdpVideoFormat("AV1X")), nullptr);
}

struct RoundTripCase {
    const char *name;
    webrtc::VideoCodecType type;
    bool ours; // H.26x on the platform codecs, as opposed to libwebrtc's libvpx
};

class VideoCodecFactoryRoundTrip : public testing::TestWithParam<RoundTripCase> {
protected:
    // Takes the first advertised entry of that name with its parameters, so H264 runs as
    // constrained baseline, the first profile in the list. The bare name is a fallback for a codec
    // that is not advertised.
    webrtc::SdpVideoFormat format() const
    {
        for (const auto &format : livekit::network::makeVideoEncoderFactory()->GetSupportedFormats()) {
            if (format.name == GetParam().name)
                return format;
        }
        return webrtc::SdpVideoFormat(GetParam().name);
    }
};

TEST_P(VideoCodecFactoryRoundTrip, EncodesThroughTheCallbacksAndDecodesBack)
{
    auto encoderFactory = livekit::network::makeVideoEncoderFactory();
    auto decoderFactory = livekit::network::makeVideoDecoderFactory();
    auto encoder = encoderFactory->CreateVideoEncoder(format());
    auto decoder = decoderFactory->CreateVideoDecoder(format());
    ASSERT_TRUE(encoder);
    ASSERT_TRUE(decoder);

    EncodedSink encoded;
    const webrtc::VideoCodec codec = encoderSettings(GetParam().type, {{kWidth, kHeight, 2000, 1200}});
    ASSERT_EQ(
        encoder->InitEncode(&codec, webrtc::VideoEncoder::Settings(webrtc::VideoEncoder::Capabilities(false), 2, 1200)),
        WEBRTC_VIDEO_CODEC_OK);
    encoder->RegisterEncodeCompleteCallback(&encoded);
    webrtc::VideoBitrateAllocation allocation;
    // The allocation is in bits per second while the settings above are in kilobits, so 1'200'000
    // here matches the target of 1200 there.
    allocation.SetBitrate(0, 0, 1'200'000);
    encoder->SetRates(webrtc::VideoEncoder::RateControlParameters(allocation, 25.0));
    if (GetParam().ours) {
        EXPECT_NE(encoder->GetEncoderInfo().implementation_name.find("quorvane/lib"), std::string::npos)
            << encoder->GetEncoderInfo().implementation_name;
    }

    webrtc::VideoDecoder::Settings decoderSettings;
    decoderSettings.set_codec_type(GetParam().type);
    decoderSettings.set_max_render_resolution({kWidth, kHeight});
    ASSERT_TRUE(decoder->Configure(decoderSettings));
    DecodedSink decoded;
    decoder->RegisterDecodeCompleteCallback(&decoded);

    std::vector<qv::VideoFrame> sources;
    for (int i = 0; i < 8; ++i) {
        // Both planar layouts go in; the keyframe asked for at picture 5 comes out there.
        sources.push_back(movingPicture(i % 2 ? PixelFormat::NV12 : PixelFormat::I420, kWidth, kHeight, i));
        // One entry per simulcast layer, so a single one here. Picture 0 has to be a key frame
        // anyway; picture 5 shows that a request in mid-stream is honoured at that very picture.
        const std::vector<webrtc::VideoFrameType> types {i == 0 || i == 5 ? webrtc::VideoFrameType::kVideoFrameKey
                                                                          : webrtc::VideoFrameType::kVideoFrameDelta};
        // RTP video time runs at 90 kHz, so 3600 ticks are 40 ms, one frame at 25 fps. Starting at
        // 3600 and not 0 keeps a timestamp that was never set from passing for the first one.
        ASSERT_EQ(encoder->Encode(webrtcFrame(sources.back(), uint32_t(3600 * (i + 1))), &types),
                  WEBRTC_VIDEO_CODEC_OK);
    }
    // As many images as pictures, straight after the loop: the encoder may neither drop a picture
    // nor hold one back for reordering. The checks below pair the two by index and depend on it.
    ASSERT_EQ(encoded.images.size(), sources.size());
    for (std::size_t i = 0; i < encoded.images.size(); ++i) {
        const webrtc::EncodedImage &image = encoded.images[i].image;
        EXPECT_EQ(encoded.images[i].codecType, GetParam().type);
        EXPECT_EQ(image._frameType == webrtc::VideoFrameType::kVideoFrameKey, i == 0 || i == 5) << i;
        EXPECT_EQ(image.Timestamp(), uint32_t(3600 * (i + 1)));
        EXPECT_EQ(image._encodedWidth, uint32_t(kWidth));
        if (GetParam().type == webrtc::kVideoCodecH264) {
            EXPECT_GE(image.qp_, 0) << "the quality scaler needs the QP";
        }
        ASSERT_EQ(decoder->Decode(image, false, 0), WEBRTC_VIDEO_CODEC_OK) << i;
    }
    ASSERT_EQ(decoded.frames.size(), sources.size());
    for (std::size_t i = 0; i < decoded.frames.size(); ++i) {
        const webrtc::VideoFrame &frame = decoded.frames[i];
        EXPECT_EQ(frame.width(), kWidth);
        EXPECT_EQ(frame.height(), kHeight);
        EXPECT_EQ(frame.timestamp(), uint32_t(3600 * (i + 1)));
        // Compares each picture with its own source. The content moves from picture to picture, so
        // a frame that was repeated or swapped would tend to fall below the limit, while ordinary
        // coding loss stays above it.
        EXPECT_GT(lumaPsnr(sources[i], fromWebrtcBuffer(frame.video_frame_buffer(), 0)), 28.0) << i;
    }
    EXPECT_EQ(encoder->Release(), WEBRTC_VIDEO_CODEC_OK);
    EXPECT_EQ(decoder->Release(), WEBRTC_VIDEO_CODEC_OK);
}

// The last argument turns the codec's name into the suffix of the test name, which GoogleTest
// restricts to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Codecs, VideoCodecFactoryRoundTrip,
                         testing::Values(RoundTripCase {"H264", webrtc::kVideoCodecH264, true},
                                         RoundTripCase {"H265", webrtc::kVideoCodecH265, true},
                                         RoundTripCase {"VP8", webrtc::kVideoCodecVP8, false}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(VideoCodecFactoryTest, RunsOnePlatformEncoderPerSimulcastLayer)
{
    auto factory = livekit::network::makeVideoEncoderFactory();
    auto encoder = factory->CreateVideoEncoder(
        webrtc::CreateH264Format(webrtc::H264Profile::kProfileConstrainedBaseline, webrtc::H264Level::kLevel3_1, "1"));
    ASSERT_TRUE(encoder);
    // A camera with one extra, smaller layer.
    const int sides[2][2] = {{kWidth / 2, kHeight / 2}, {kWidth, kHeight}};
    const webrtc::VideoCodec codec =
        encoderSettings(webrtc::kVideoCodecH264, {{sides[0][0], sides[0][1], 500, 300}, {kWidth, kHeight, 1000, 600}});
    ASSERT_EQ(
        encoder->InitEncode(&codec, webrtc::VideoEncoder::Settings(webrtc::VideoEncoder::Capabilities(false), 2, 1200)),
        WEBRTC_VIDEO_CODEC_OK);
    EncodedSink encoded;
    encoder->RegisterEncodeCompleteCallback(&encoded);
    webrtc::VideoBitrateAllocation allocation;
    // For simulcast the first index is the layer, in the order of the settings: 300 kbps for the
    // half-size layer and 600 kbps for the full one.
    allocation.SetBitrate(0, 0, 300'000);
    allocation.SetBitrate(1, 0, 600'000);
    encoder->SetRates(webrtc::VideoEncoder::RateControlParameters(allocation, 25.0));

    // One request per layer, so that both start with a key frame and can be decoded by themselves.
    const std::vector<webrtc::VideoFrameType> keys(2, webrtc::VideoFrameType::kVideoFrameKey);
    // Only the full-size picture is handed in; scaling it down for the smaller layer is the
    // encoder's job.
    ASSERT_EQ(encoder->Encode(webrtcFrame(movingPicture(PixelFormat::I420, kWidth, kHeight, 0), 3600), &keys),
              WEBRTC_VIDEO_CODEC_OK);
    ASSERT_EQ(encoded.images.size(), 2u);
    std::set<int> widths;
    for (const EncodedOutput &output : encoded.images) {
        // The layer is worked out from the width, so the order of the two images does not matter:
        // 320 gives layer 1 and 160 gives layer 0. Any other width would also count as 0, but
        // fails the comparison of the widths after the loop.
        const int layer = output.image._encodedWidth == uint32_t(kWidth) ? 1 : 0;
        widths.insert(int(output.image._encodedWidth));
        EXPECT_EQ(output.image._encodedHeight, uint32_t(sides[layer][1]));
        EXPECT_EQ(output.image._frameType, webrtc::VideoFrameType::kVideoFrameKey);
        // Each layer stands alone: a decoder of its own shows it.
        auto decoder = livekit::network::makeVideoDecoderFactory()->CreateVideoDecoder(webrtc::SdpVideoFormat("H264"));
        webrtc::VideoDecoder::Settings settings;
        settings.set_codec_type(webrtc::kVideoCodecH264);
        // No maximum resolution is set here, so the decoder has to take the picture size from the
        // stream itself.
        ASSERT_TRUE(decoder->Configure(settings));
        DecodedSink decoded;
        decoder->RegisterDecodeCompleteCallback(&decoded);
        ASSERT_EQ(decoder->Decode(output.image, false, 0), WEBRTC_VIDEO_CODEC_OK);
        ASSERT_EQ(decoded.frames.size(), 1u);
        EXPECT_EQ(decoded.frames[0].width(), sides[layer][0]);
    }
    // Two images could still be the same layer twice; the set of widths rules that out.
    EXPECT_EQ(widths, (std::set<int> {kWidth / 2, kWidth}));
    EXPECT_EQ(encoder->Release(), WEBRTC_VIDEO_CODEC_OK);
}

TEST(FrameBufferBridgeTest, SharesPlanarPlanesBothWays)
{
    const qv::VideoFrame i420 = movingPicture(PixelFormat::I420, 64, 48, 1);
    const auto buffer = toWebrtcBuffer(i420);
    ASSERT_EQ(buffer->type(), webrtc::VideoFrameBuffer::Type::kI420);
    // Equal addresses mean that the buffer refers to the picture's own memory and nothing was
    // copied. The checks on the other planes below do the same for the way back.
    EXPECT_EQ(buffer->GetI420()->DataY(), i420.plane(0).data());
    // A buffer carries no time, so the caller supplies the timestamp, and 9 has to come back
    // unchanged.
    const qv::VideoFrame back = fromWebrtcBuffer(buffer, 9);
    EXPECT_EQ(back.plane(2).data(), i420.plane(2).data());
    EXPECT_EQ(back.timestampUs(), 9);

    const qv::VideoFrame nv12 = movingPicture(PixelFormat::NV12, 64, 48, 1);
    const auto nv12Buffer = toWebrtcBuffer(nv12);
    // NV12 must stay NV12: turning it into I420 would split the interleaved chroma plane into two
    // and so force a copy.
    ASSERT_EQ(nv12Buffer->type(), webrtc::VideoFrameBuffer::Type::kNV12);
    EXPECT_EQ(fromWebrtcBuffer(nv12Buffer, 0).plane(1).data(), nv12.plane(1).data());
    // Conversions keep the picture.
    EXPECT_GT(lumaPsnr(nv12, fromWebrtcBuffer(nv12Buffer->ToI420(), 0)), 60.0);
    // A packed RGB picture has no planes to share, so this is the case that must really convert,
    // and the result is I420.
    QImage image(64, 48, QImage::Format_ARGB32);
    image.fill(QColor(20, 200, 60));
    const auto fromBgra = toWebrtcBuffer(qv::VideoFrame::fromImage(image));
    ASSERT_EQ(fromBgra->type(), webrtc::VideoFrameBuffer::Type::kI420);
    // The picture is one flat colour, so halving the chroma resolution changes nothing and any
    // pixel would do. The tolerance of 6 leaves room for rounding on the way to YUV and back.
    const QColor centre = fromWebrtcBuffer(fromBgra, 0).toImage().pixelColor(32, 24);
    EXPECT_NEAR(centre.green(), 200, 6);
    EXPECT_NEAR(centre.red(), 20, 6);
}

} // namespace
