// The picture side of a replay file: after a seek, which decodes on every core, the decoding goes
// on by itself from the next IDR picture; every picture still comes out once, in order and whole.
#include "platform/media/FfmpegStreamDecoder.h"

#include "tests/fixtures/NumberedClips.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

namespace {

constexpr int kSeconds = 4; // key frames at 0, 1, 2 and 3 s

// The number a decoded picture of a numbered clip shows, read from its luma.
int frameNumber(const AVFrame &frame)
{
    const int scale = frame.width / (qv::test::kClipBits * qv::test::kClipBlock);
    int number = 0;
    for (int bit = 0; bit < qv::test::kClipBits; ++bit) {
        const int x = (bit * qv::test::kClipBlock + qv::test::kClipBlock / 2) * scale;
        if (frame.data[0][std::ptrdiff_t(frame.height / 2) * frame.linesize[0] + x] > 128)
            number |= 1 << bit;
    }
    return number;
}

struct Case {
    bool reordered;
    std::int64_t seekMs;
};

class FfmpegStreamDecoderTest : public ::testing::TestWithParam<Case> {};

TEST_P(FfmpegStreamDecoderTest, everyPictureFromTheSeekOnComesOutOnceInOrderAndWhole)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip.mp4"));
    ASSERT_TRUE(qv::test::makeNumberedClip(path, kSeconds, GetParam().reordered));
    std::atomic<bool> abort {false};
    qv::media::FfmpegStreamDecoder decoder(abort);
    ASSERT_FALSE(decoder.open(QUrl::fromLocalFile(path), AVMEDIA_TYPE_VIDEO));
    decoder.seek(GetParam().seekMs);
    const int landing = qv::test::clipFrameAt(GetParam().seekMs);
    std::vector<int> shown;
    while (AVFrame *frame = decoder.next()) {
        const int number = frameNumber(*frame);
        const double seconds =
            double(frame->best_effort_timestamp - decoder.startTime()) * av_q2d(decoder.stream()->time_base);
        EXPECT_EQ(number, int(std::lround(seconds * 30))) << "a picture shows what its time says";
        if (number >= landing)
            shown.push_back(number);
        av_frame_unref(frame);
    }
    std::vector<int> every;
    for (int number = landing; number < kSeconds * 30; ++number)
        every.push_back(number);
    EXPECT_EQ(shown, every);
}

INSTANTIATE_TEST_SUITE_P(Seeks, FfmpegStreamDecoderTest,
                         ::testing::Values(Case {false, 500}, Case {false, 2000}, Case {true, 500}, Case {true, 1967},
                                           Case {true, 3000}));

} // namespace
