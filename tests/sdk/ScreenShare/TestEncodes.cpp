#include "TestEncodes.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <gtest/gtest.h>

#include <memory>

namespace qv::test {

namespace {

std::vector<EncodedUnit> encode(const char *encoderName, int frames, int bFrames, const char *privateOptions)
{
    std::vector<EncodedUnit> units;
    const AVCodec *codec = avcodec_find_encoder_by_name(encoderName);
    EXPECT_NE(codec, nullptr) << encoderName;
    if (!codec)
        return units;
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext *)> context(
        avcodec_alloc_context3(codec), [](AVCodecContext *c) { avcodec_free_context(&c); });
    context->width = 160;
    context->height = 96;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->time_base = {1, 25};
    context->framerate = {25, 1};
    context->gop_size = 250;
    context->max_b_frames = bFrames;
    context->bit_rate = 400'000;
    av_opt_set(context->priv_data, "preset", "ultrafast", 0);
    if (privateOptions)
        av_opt_set(context->priv_data, codec->id == AV_CODEC_ID_HEVC ? "x265-params" : "x264-params", privateOptions,
                   0);
    const int opened = avcodec_open2(context.get(), codec, nullptr);
    EXPECT_EQ(opened, 0) << encoderName;
    if (opened < 0)
        return units;

    std::unique_ptr<AVFrame, void (*)(AVFrame *)> picture(av_frame_alloc(), [](AVFrame *f) { av_frame_free(&f); });
    std::unique_ptr<AVPacket, void (*)(AVPacket *)> packet(av_packet_alloc(), [](AVPacket *p) { av_packet_free(&p); });
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = context->width;
    picture->height = context->height;
    av_frame_get_buffer(picture.get(), 0);

    auto drain = [&] {
        while (avcodec_receive_packet(context.get(), packet.get()) == 0) {
            units.push_back({QByteArray(reinterpret_cast<const char *>(packet->data), packet->size), packet->pts});
            av_packet_unref(packet.get());
        }
    };
    for (int i = 0; i < frames; ++i) {
        av_frame_make_writable(picture.get());
        // A bar that moves and a changing background, so every picture differs from its neighbours.
        for (int y = 0; y < picture->height; ++y)
            for (int x = 0; x < picture->width; ++x)
                picture->data[0][y * picture->linesize[0] + x] =
                    std::uint8_t((x + i * 7) % 40 < 12 ? 235 : 16 + (y * 2 + i * 3) % 180);
        for (int plane = 1; plane < 3; ++plane)
            for (int y = 0; y < picture->height / 2; ++y)
                for (int x = 0; x < picture->width / 2; ++x)
                    picture->data[plane][y * picture->linesize[plane] + x] = std::uint8_t(128 + (x + i) % 32);
        picture->pts = i;
        avcodec_send_frame(context.get(), picture.get());
        drain();
    }
    avcodec_send_frame(context.get(), nullptr);
    drain();
    return units;
}

} // namespace

std::vector<EncodedUnit> encodeHevc(int frames, int bFrames)
{
    return encode("libx265", frames, bFrames, bFrames > 0 ? "log-level=error:b-adapt=0" : "log-level=error");
}

std::vector<EncodedUnit> encodeH264(int frames)
{
    return encode("libx264", frames, 0, nullptr);
}

} // namespace qv::test
