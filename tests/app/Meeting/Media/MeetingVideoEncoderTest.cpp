/*
 * Encodes generated moving pictures and checks the H.264 stream that comes out: accepted sizes,
 * packaging, frame times and the spacing of key frames. Encoded frames reach the tests through the
 * onFrame callback, and one test feeds them to a software decoder to prove that they are playable.
 * The tests look at the results right after the last encode call, without a flush or a wait, so
 * they rely on the output being delivered by then.
 */
#include "app/Meeting/Media/MeetingVideoEncoder.h"

#include "app/Meeting/Media/MeetingProtocol.h"
#include "platform/codec/VideoDecoder.h"
#include "sdk/ScreenShare/AnnexB.h"
#include "tests/fixtures/VideoPictures.h"

#include <gtest/gtest.h>

namespace {

// avcC holds the decoder configuration and is filled for the first frame only.
struct Output {
    QByteArray avcc;
    bool key = false;
    std::int64_t ms = 0;
    std::optional<QByteArray> avcC;
};

TEST(MeetingVideoEncoderTest, SizesMustBeEvenAndAtLeastTwo)
{
    EXPECT_FALSE(MeetingVideoEncoder::create(641, 480, 480'000, 15));
    EXPECT_FALSE(MeetingVideoEncoder::create(640, 479, 480'000, 15));
    EXPECT_FALSE(MeetingVideoEncoder::create(0, 480, 480'000, 15));
    // The smallest size allowed.
    EXPECT_TRUE(MeetingVideoEncoder::create(2, 2, 480'000, 15));
}

TEST(MeetingVideoEncoderTest, OutputIsAvccThatDecodesWithKeyFramesAndFrameIndexTimes)
{
    // 80 fps puts frame 1 at 12.5 ms: reported as 13.
    auto encoder = MeetingVideoEncoder::create(160, 96, 480'000, 80);
    ASSERT_TRUE(encoder);
    std::vector<Output> outputs;
    encoder->onFrame = [&](const QByteArray &avcc, bool key, std::int64_t ms, const std::optional<QByteArray> &avcC) {
        outputs.push_back({avcc, key, ms, avcC});
    };
    std::vector<QString> errors;
    encoder->onError = [&](const QString &message) { errors.push_back(message); };
    for (int i = 0; i < 12; ++i) {
        // The request holds for one frame: the key list below has frame 5 set and frame 6 clear
        // again.
        if (i == 5)
            encoder->setForceKey();
        encoder->encode(qv::test::movingPicture(qv::PixelFormat::I420, 160, 96, i));
    }
    EXPECT_TRUE(errors.empty());
    ASSERT_EQ(outputs.size(), 12u);

    ASSERT_TRUE(outputs[0].avcC);
    EXPECT_TRUE(outputs[0].key);
    // Main profile.
    EXPECT_EQ(quint8(outputs[0].avcC->at(1)), 77);
    EXPECT_EQ(MeetingProtocol::h264CodecString(*outputs[0].avcC).left(7), "avc1.4D");
    const auto description = MeetingProtocol::formatDescription(*outputs[0].avcC);
    ASSERT_TRUE(description);

    auto decoder = qv::VideoDecoder::create(qv::VideoCodec::H264, qv::VideoDecoder::Acceleration::SoftwareOnly);
    ASSERT_TRUE(decoder.ok());
    std::vector<bool> keys;
    std::vector<std::int64_t> times;
    int pictures = 0;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const Output &out = outputs[i];
        if (i > 0)
            EXPECT_FALSE(out.avcC) << i;
        EXPECT_FALSE(MeetingProtocol::looksLikeAnnexB(out.avcc)) << i;
        keys.push_back(out.key);
        times.push_back(out.ms);
        QByteArray unit = Quorvane::AnnexB::avccToAnnexB(out.avcc);
        // The parameter sets travel outside the AVCC frames, so they are put before the first
        // unit; the decoder keeps them for the rest.
        if (i == 0)
            unit = description->annexB() + unit;
        auto decoded = decoder.value()->decode(
            {reinterpret_cast<const std::uint8_t *>(unit.constData()), std::size_t(unit.size())}, out.ms * 1000);
        ASSERT_TRUE(decoded.ok()) << i;
        pictures += int(decoded.value().size());
    }
    EXPECT_EQ(pictures, 12);
    EXPECT_EQ(keys,
              (std::vector<bool> {true, false, false, false, false, true, false, false, false, false, false, false}));
    // Frame i is due at i * 12.5 ms and halves round up: frame 3 at 37.5 gives 38. Each time comes
    // from the index, so rounding errors don't add up.
    EXPECT_EQ(times, (std::vector<std::int64_t> {0, 13, 25, 38, 50, 63, 75, 88, 100, 113, 125, 138}));
}

TEST(MeetingVideoEncoderTest, AKeyFrameComesAtLeastEveryTwoSeconds)
{
    auto encoder = MeetingVideoEncoder::create(64, 48, 200'000, 5);
    ASSERT_TRUE(encoder);
    std::vector<int> keyIndexes;
    int index = 0;
    encoder->onFrame = [&](const QByteArray &, bool key, std::int64_t, const std::optional<QByteArray> &) {
        if (key)
            keyIndexes.push_back(index);
        ++index;
    };
    for (int i = 0; i < 25; ++i)
        encoder->encode(qv::test::movingPicture(qv::PixelFormat::I420, 64, 48, i));
    ASSERT_FALSE(keyIndexes.empty());
    EXPECT_EQ(keyIndexes.front(), 0);
    // Two seconds at 5 fps are 10 frames.
    for (std::size_t i = 1; i < keyIndexes.size(); ++i)
        EXPECT_LE(keyIndexes[i] - keyIndexes[i - 1], 10);
    // Covers the tail, which the loop can't see: with a last key at 14 or earlier, another would
    // have been due by frame 24, the last one.
    EXPECT_GE(keyIndexes.back(), 15);
}

} // namespace
