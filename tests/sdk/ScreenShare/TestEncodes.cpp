/*
 * Makes short H.264 and H.265 streams with FFmpeg's libx264 and libx265, and decodes streams back
 * into images. The public encoding functions merely choose settings; encode draws the pictures,
 * sends them one by one and collects packets after each, then flushes the encoder. A unit holds
 * one packet's bytes and its presentation time. If the encoder can't be found or opened, the
 * running test is marked as failed and the result is empty.
 */
#include "TestEncodes.h"

#include "platform/codec/VideoDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

#include <gtest/gtest.h>

#include <memory>

namespace qv::test {

namespace {

// BT.601 limited range, as the decoders' pictures are read back.
void fillFromCard(AVFrame &picture, const QImage &card)
{
    for (int y = 0; y < picture.height; ++y) {
        // Reading the row as QRgb needs 32-bit pixels and a card at least as large as the picture;
        // encode scales and converts the card beforehand.
        const auto *row = reinterpret_cast<const QRgb *>(card.constScanLine(y));
        for (int x = 0; x < picture.width; ++x) {
            const double r = qRed(row[x]) / 255.0, g = qGreen(row[x]) / 255.0, b = qBlue(row[x]) / 255.0;
            // Adding 0.5 makes the cast round to the nearest value. Black gives 16 and white gives
            // 16 + 219 = 235.
            picture.data[0][y * picture.linesize[0] + x] =
                std::uint8_t(16 + 65.481 * r + 128.553 * g + 24.966 * b + 0.5);
            // The colour planes have half the width and height, so one sample serves a 2x2 block.
            // It comes from the block's top left pixel, not from an average.
            if (x % 2 == 0 && y % 2 == 0) {
                picture.data[1][(y / 2) * picture.linesize[1] + x / 2] =
                    std::uint8_t(128 - 37.797 * r - 74.203 * g + 112.0 * b + 0.5);
                picture.data[2][(y / 2) * picture.linesize[2] + x / 2] =
                    std::uint8_t(128 + 112.0 * r - 93.786 * g - 18.214 * b + 0.5);
            }
        }
    }
}

std::vector<EncodedUnit> encode(const EncodeSettings &settings)
{
    const char *encoderName = settings.encoder;
    const int frames = settings.frames;
    const int bFrames = settings.bFrames;
    const char *privateOptions = settings.options;
    // A null card stays null, which later selects the generated pattern.
    const QImage card =
        settings.card.isNull()
            ? QImage()
            : settings.card.scaled(settings.width, settings.height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                  .convertToFormat(QImage::Format_RGB32);
    std::vector<EncodedUnit> units;
    const AVCodec *codec = avcodec_find_encoder_by_name(encoderName);
    EXPECT_NE(codec, nullptr) << encoderName;
    if (!codec)
        return units;
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext *)> context(
        avcodec_alloc_context3(codec), [](AVCodecContext *c) { avcodec_free_context(&c); });
    context->width = settings.width;
    context->height = settings.height;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->time_base = {1, 25};
    context->framerate = {25, 1};
    context->gop_size = 250;
    context->max_b_frames = bFrames;
    context->bit_rate = 400'000;
    // Private options must be set before the encoder is opened, because that is when they are
    // read.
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
    // The buffer is sized from the format, width and height, so those have to be set first.
    av_frame_get_buffer(picture.get(), 0);

    auto drain = [&] {
        // Stops when the encoder wants more input or has been fully flushed. Packets arrive in
        // decoding order, so with B-frames their times need not rise. The bytes are copied before
        // the packet is released.
        while (avcodec_receive_packet(context.get(), packet.get()) == 0) {
            units.push_back({QByteArray(reinterpret_cast<const char *>(packet->data), packet->size), packet->pts});
            av_packet_unref(packet.get());
        }
    };
    for (int i = 0; i < frames; ++i) {
        // The encoder may still hold the previous picture's buffer. This makes a private copy in
        // that case, so that drawing does not alter a queued picture.
        av_frame_make_writable(picture.get());
        // In the pattern, the bar covers columns 0 to 11 of picture 0 and, among others, 33 to 44
        // of picture 1. The background stays between 16 and 195, below the bar's 235.
        if (!card.isNull()) {
            fillFromCard(*picture, card);
        } else {
            // A bar that moves and a changing background, so every picture differs from its neighbours.
            for (int y = 0; y < picture->height; ++y)
                for (int x = 0; x < picture->width; ++x)
                    picture->data[0][y * picture->linesize[0] + x] =
                        std::uint8_t((x + i * 7) % 40 < 12 ? 235 : 16 + (y * 2 + i * 3) % 180);
            for (int plane = 1; plane < 3; ++plane)
                for (int y = 0; y < picture->height / 2; ++y)
                    for (int x = 0; x < picture->width / 2; ++x)
                        picture->data[plane][y * picture->linesize[plane] + x] = std::uint8_t(128 + (x + i) % 32);
        }
        // Times count in units of 1/25 second, so picture 5 is shown at 0.2 seconds.
        picture->pts = i;
        avcodec_send_frame(context.get(), picture.get());
        drain();
    }
    // A null frame ends the input. Without it, pictures the encoder has delayed would be missing
    // from the result.
    avcodec_send_frame(context.get(), nullptr);
    drain();
    return units;
}

} // namespace

std::vector<EncodedUnit> encodeHevc(int frames, int bFrames)
{
    // b-adapt=0 makes x265 use a fixed B-frame pattern instead of deciding from the content
    // whether to use them.
    return encode(
        {"libx265", 160, 96, frames, bFrames, bFrames > 0 ? "log-level=error:b-adapt=0" : "log-level=error", QImage()});
}

std::vector<EncodedUnit> encodeH264(int frames)
{
    return encode({"libx264", 160, 96, frames, 0, nullptr, QImage()});
}

std::vector<EncodedUnit> encodeWith(const EncodeSettings &settings)
{
    return encode(settings);
}

std::vector<QImage> decodeAll(VideoCodec codec, const std::vector<EncodedUnit> &units)
{
    // One decoder serves all units, since later pictures can refer to earlier ones. Software
    // decoding keeps the result independent of the machine's graphics hardware.
    auto decoder = VideoDecoder::create(codec, VideoDecoder::Acceleration::SoftwareOnly);
    std::vector<QImage> images;
    for (const EncodedUnit &unit : units) {
        auto pictures = decoder.value()->decode(
            {reinterpret_cast<const std::uint8_t *>(unit.annexB.constData()), std::size_t(unit.annexB.size())}, 0);
        // A unit can yield no picture or several, so the images need not match the units by index.
        for (const auto &picture : pictures.value())
            images.push_back(picture.toImage());
    }
    return images;
}

} // namespace qv::test
