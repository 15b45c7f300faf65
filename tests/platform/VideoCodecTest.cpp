/*
 * Drives the video encoders and decoders end to end with generated pictures, then checks the
 * layers around them one at a time. Registry entries describe the backends and can probe or create
 * them; the selector opens one that works for the wanted codec and moves on when it breaks. Most
 * tests open an encoder through the selector, feed it pictures and hand the packets to a decoder,
 * comparing what comes out with the source. Scripted entries stand in for hardware where a failure
 * is needed on cue. The expectations hold for a machine without a usable VAAPI device and with
 * libx264 and libx265 present.
 */
#include "platform/codec/EncoderRegistry.h"
#include "platform/codec/EncoderSelector.h"
#include "platform/codec/FfmpegVideoEncoder.h"
#include "platform/codec/VideoDecoder.h"
#include "tests/fixtures/VideoPictures.h"

#include <sched.h>

#include <gtest/gtest.h>

namespace {

using qv::CodecError;
using qv::EncodedVideoFrame;
using qv::EncoderDescriptor;
using qv::EncoderSelector;
using qv::PixelFormat;
using qv::VideoCodec;
using qv::VideoDecoder;
using qv::VideoEncoderConfig;
using qv::VideoFrame;
using qv::test::lumaPsnr;
using qv::test::movingPicture;

// The default size matches the pictures most tests generate; an encoder refuses pictures of
// another size, so a test that changes one must change both.
VideoEncoderConfig configFor(VideoCodec codec, int width = 320, int height = 240)
{
    VideoEncoderConfig config;
    config.codec = codec;
    config.width = width;
    config.height = height;
    config.frameRate = 25;
    config.bitrateBps = 1'500'000;
    return config;
}

// A reference cannot say "not found", so an unknown id throws and fails the test that asked for
// it.
const EncoderDescriptor &entry(const QString &id)
{
    for (const EncoderDescriptor &descriptor : qv::encoderRegistry()) {
        if (descriptor.id == id)
            return descriptor;
    }
    throw std::logic_error("no such encoder entry");
}

struct CodecCase {
    VideoCodec codec;
    // The id of the entry expected to be active once the hardware entry for the codec has been
    // passed over.
    const char *softwareId;
};

class VideoCodecRoundTrip : public testing::TestWithParam<CodecCase> {};

TEST_P(VideoCodecRoundTrip, EncodesAndDecodesCloseToTheSource)
{
    auto encoder = EncoderSelector::open(configFor(GetParam().codec));
    ASSERT_TRUE(encoder) << encoder.error().message.toStdString();
    // No GPU here: the selector passed over the VAAPI entry.
    EXPECT_EQ((*encoder)->active().id, QString::fromUtf8(GetParam().softwareId));
    auto decoder = VideoDecoder::create(GetParam().codec);
    ASSERT_TRUE(decoder) << decoder.error().message.toStdString();
    EXPECT_FALSE((*decoder)->isHardware());

    int decoded = 0;
    for (int i = 0; i < 12; ++i) {
        // Every input layout the encoders take.
        const PixelFormat format = std::array {PixelFormat::I420, PixelFormat::NV12}[i % 2];
        // Even pictures are I420 and odd ones NV12, so a single open encoder has to take a change
        // of layout from one picture to the next.
        const VideoFrame source = movingPicture(format, 320, 240, i);
        auto packets = encoder.value()->encode(source);
        ASSERT_TRUE(packets) << packets.error().message.toStdString();
        ASSERT_EQ(packets->size(), 1u) << "one picture in, one picture out";
        const EncodedVideoFrame &packet = packets->front();
        EXPECT_EQ(packet.timestampUs, source.timestampUs());
        // No keyframe is requested, so the twelve pictures must fit within one keyframe interval.
        EXPECT_EQ(packet.keyframe, i == 0);
        auto pictures = decoder.value()->decode(packet.data, packet.timestampUs);
        ASSERT_TRUE(pictures) << pictures.error().message.toStdString();
        ASSERT_EQ(pictures->size(), 1u) << "no reordering delay at frame " << i;
        const VideoFrame &picture = pictures->front();
        EXPECT_EQ(picture.width(), 320);
        EXPECT_EQ(picture.height(), 240);
        EXPECT_EQ(picture.timestampUs(), source.timestampUs());
        // For 8-bit samples 30 dB is an rms error of about 8 levels (255 / 10^1.5), which leaves
        // room for lossy coding but not for a wrong or shifted picture.
        EXPECT_GT(lumaPsnr(source, picture), 30.0) << "frame " << i;
        ++decoded;
    }
    EXPECT_EQ(decoded, 12);
}

TEST_P(VideoCodecRoundTrip, HonoursAKeyframeRequest)
{
    auto encoder = EncoderSelector::open(configFor(GetParam().codec));
    ASSERT_TRUE(encoder);
    std::vector<bool> keyframes;
    for (int i = 0; i < 6; ++i) {
        // The request comes before picture 4 is encoded and must take effect on that picture, not
        // on the one after it.
        if (i == 4)
            encoder.value()->requestKeyframe();
        auto packets = encoder.value()->encode(movingPicture(PixelFormat::I420, 320, 240, i));
        ASSERT_TRUE(packets);
        ASSERT_EQ(packets->size(), 1u);
        keyframes.push_back(packets->front().keyframe);
    }
    EXPECT_EQ(keyframes, (std::vector<bool> {true, false, false, false, true, false}));

    // A decoder that joins at the requested keyframe starts there.
    auto late = VideoDecoder::create(GetParam().codec, VideoDecoder::Acceleration::SoftwareOnly);
    ASSERT_TRUE(late);
    encoder.value()->requestKeyframe();
    const VideoFrame source = movingPicture(PixelFormat::I420, 320, 240, 6);
    auto packets = encoder.value()->encode(source);
    ASSERT_TRUE(packets);
    // This decoder has seen none of pictures 0 to 5 and was created from the codec alone, so the
    // keyframe packet must also carry the stream headers it needs.
    auto pictures = late.value()->decode(packets->front().data, 0);
    ASSERT_TRUE(pictures) << pictures.error().message.toStdString();
    ASSERT_EQ(pictures->size(), 1u);
    EXPECT_GT(lumaPsnr(source, pictures->front()), 30.0);
}

// libavcodec tells of a missing reference picture only in its log; the decoder counts those lines
// as its own. flush() forgets the references, so a unit after it needs a key picture first.
TEST(VideoDecoderTest, FlushForgetsTheReferencesAndTheErrorsLibavcodecLogsAreCountedForTheirDecoder)
{
    auto encoder = EncoderSelector::open(configFor(VideoCodec::H265));
    ASSERT_TRUE(encoder);
    std::vector<EncodedVideoFrame> units;
    // Units 0 and 5 are keyframes; the others lean on earlier pictures. The checks below depend on
    // this layout.
    for (int i = 0; i < 8; ++i) {
        if (i == 5)
            encoder.value()->requestKeyframe();
        auto packets = encoder.value()->encode(movingPicture(PixelFormat::I420, 320, 240, i));
        ASSERT_TRUE(packets);
        ASSERT_EQ(packets->size(), 1u);
        units.push_back(packets->front());
    }
    auto decoder = VideoDecoder::create(VideoCodec::H265, VideoDecoder::Acceleration::SoftwareOnly);
    // libavcodec logs through one callback for the whole process. A second decoder that is never
    // fed shows whether a line is credited to the decoder that caused it.
    auto other = VideoDecoder::create(VideoCodec::H265, VideoDecoder::Acceleration::SoftwareOnly);
    ASSERT_TRUE(decoder && other);
    for (int i : {0, 1, 2})
        ASSERT_TRUE(decoder.value()->decode(units[std::size_t(i)].data, 0));
    EXPECT_EQ(decoder.value()->reportedErrors(), 0);

    decoder.value()->flush();
    // The result is ignored on purpose: the missing reference has to show in the error count,
    // whatever decode() returns.
    decoder.value()->decode(units[3].data, 0);
    EXPECT_GE(decoder.value()->reportedErrors(), 1) << "unit 3 refers to unit 2, which the flush dropped";
    // This matches libavcodec's own wording, so a library that rephrases the message would fail
    // here with the counting still intact.
    EXPECT_TRUE(decoder.value()->lastReportedError().contains(QStringLiteral("Could not find ref")))
        << decoder.value()->lastReportedError().toStdString();
    EXPECT_EQ(other.value()->reportedErrors(), 0) << "another decoder's lines are not its";

    // flush() drops references but not the count, so the later check compares with this value
    // rather than with zero.
    const std::int64_t before = decoder.value()->reportedErrors();
    decoder.value()->flush();
    for (int i : {5, 6, 7}) {
        auto pictures = decoder.value()->decode(units[std::size_t(i)].data, 0);
        ASSERT_TRUE(pictures);
        EXPECT_EQ(pictures->size(), 1u);
    }
    EXPECT_EQ(decoder.value()->reportedErrors(), before) << "from a key picture on, nothing is missing";
}

// The name generator ends each test name in H264 or H265 instead of an index.
INSTANTIATE_TEST_SUITE_P(Codecs, VideoCodecRoundTrip,
                         testing::Values(CodecCase {VideoCodec::H264, "libx264"},
                                         CodecCase {VideoCodec::H265, "libx265"}),
                         [](const auto &info) { return info.param.codec == VideoCodec::H264 ? "H264" : "H265"; });

TEST(VideoEncoderTest, ConvertsBgraPictures)
{
    auto encoder = EncoderSelector::open(configFor(VideoCodec::H264, 64, 48));
    ASSERT_TRUE(encoder);
    QImage image(64, 48, QImage::Format_ARGB32);
    image.fill(QColor(200, 40, 40));
    auto packets = encoder.value()->encode(VideoFrame::fromImage(image, 5));
    ASSERT_TRUE(packets) << packets.error().message.toStdString();
    auto decoder = VideoDecoder::create(VideoCodec::H264);
    ASSERT_TRUE(decoder);
    auto pictures = decoder.value()->decode(packets->front().data, 5);
    ASSERT_TRUE(pictures);
    ASSERT_EQ(pictures->size(), 1u);
    // The tolerance of 12 covers the trip from RGB to YUV and back plus the lossy coding. Swapped
    // red and blue channels would read about 40 where 200 is expected, far outside it.
    const QColor centre = pictures->front().toImage().pixelColor(32, 24);
    EXPECT_NEAR(centre.red(), 200, 12);
    EXPECT_NEAR(centre.green(), 40, 12);
    EXPECT_NEAR(centre.blue(), 40, 12);
}

// The conversion runs in slices on several threads into a buffer reused from picture to picture:
// every picture comes out whole and with its own colours, none with the last one's.
TEST(VideoEncoderTest, ConvertsEachBgraPictureOfASequenceWhole)
{
    constexpr int kWidth = 1280, kHeight = 720;
    auto encoder = EncoderSelector::open(configFor(VideoCodec::H264, kWidth, kHeight));
    ASSERT_TRUE(encoder);
    auto decoder = VideoDecoder::create(VideoCodec::H264);
    ASSERT_TRUE(decoder);
    // Each half changes colour from one picture to the next, the top going red, green, blue, so a
    // slice left over from the previous picture shows up as a wrong colour.
    const std::array<std::pair<QColor, QColor>, 3> pictures {{{QColor(200, 40, 40), QColor(40, 40, 200)},
                                                              {QColor(40, 200, 40), QColor(220, 220, 220)},
                                                              {QColor(40, 40, 200), QColor(200, 40, 40)}}};
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const auto &[top, bottom] = pictures[i];
        QImage image(kWidth, kHeight, QImage::Format_ARGB32);
        image.fill(top);
        for (int y = kHeight / 2; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                image.setPixelColor(x, y, bottom);
        if (i > 0)
            encoder.value()->requestKeyframe(); // each picture decodes on its own, no drift
        auto packets = encoder.value()->encode(VideoFrame::fromImage(image, std::int64_t(i) * 40'000));
        ASSERT_TRUE(packets) << packets.error().message.toStdString();
        ASSERT_EQ(packets->size(), 1u);
        auto decoded = decoder.value()->decode(packets->front().data, 0);
        ASSERT_TRUE(decoded);
        ASSERT_EQ(decoded->size(), 1u);
        const QImage picture = decoded->front().toImage();
        // Rows 90 and 630 lie well inside their halves, away from the edge at row 360 where coding
        // blurs the two colours.
        for (const auto &[y, expected] : {std::pair {kHeight / 8, top}, std::pair {kHeight * 7 / 8, bottom}}) {
            const QColor seen = picture.pixelColor(kWidth / 2, y);
            EXPECT_NEAR(seen.red(), expected.red(), 12) << "picture " << i << " row " << y;
            EXPECT_NEAR(seen.green(), expected.green(), 12) << "picture " << i << " row " << y;
            EXPECT_NEAR(seen.blue(), expected.blue(), 12) << "picture " << i << " row " << y;
        }
    }
}

// Bytes of the pictures first .. first + count - 1, and which of them were keyframes.
std::pair<std::size_t, std::vector<int>> encodeRun(qv::VideoEncoderBackend &encoder, int first, int count)
{
    // The totals count encoded bytes, which stand for the bitrate when runs of equal length are
    // compared.
    std::size_t total = 0;
    std::vector<int> keyframes;
    // Callers pass a running index so that the motion carries on across calls; starting again at 0
    // would add a jump in the picture and distort the sizes.
    for (int i = first; i < first + count; ++i) {
        auto packets = encoder.encode(movingPicture(PixelFormat::I420, 320, 240, i));
        // ASSERT_TRUE would not compile in a function that returns a value, so the failure is
        // recorded here and the picture is skipped below.
        EXPECT_TRUE(packets);
        if (!packets || packets->empty())
            continue;
        total += packets->front().data.size();
        if (packets->front().keyframe)
            keyframes.push_back(i);
    }
    return {total, keyframes};
}

TEST(VideoEncoderTest, ABitrateChangeTakesEffect)
{
    // libx264 changes its rate in place.
    auto encoder = EncoderSelector::open(configFor(VideoCodec::H264));
    ASSERT_TRUE(encoder);
    ASSERT_TRUE(encoder.value()->active().capabilities.dynamicBitrate);
    encodeRun(**encoder, 0, 5); // past the keyframe
    // Twenty-five pictures are one second, nominally 187500 bytes at 1.5 Mbit/s against 12500 at
    // 100 kbit/s. Asking for a factor of three rather than fifteen leaves the rate control room to
    // miss its target.
    const auto high = encodeRun(**encoder, 5, 25);
    ASSERT_TRUE(encoder.value()->setBitrate(100'000));
    encodeRun(**encoder, 30, 10); // the rate control settles
    const auto low = encodeRun(**encoder, 40, 25);
    EXPECT_LT(low.first * 3, high.first) << "high " << high.first << " bytes, low " << low.first << " bytes";
    EXPECT_TRUE(low.second.empty()) << "no keyframe needed";
    EXPECT_EQ(encoder.value()->setBitrate(0).error().code, std::int64_t(CodecError::InvalidConfig));

    // libx265 takes its rate only when it opens: the selector reopens it, two seconds of
    // pictures (50 at 25 fps) after it last opened, with a keyframe.
    const EncoderDescriptor &x265 = entry("libx265");
    ASSERT_FALSE(x265.capabilities.dynamicBitrate);
    // Called directly, the backend refuses the change. Through the selector below the same change
    // succeeds, as the selector reopens the backend.
    EXPECT_EQ(x265.create(configFor(VideoCodec::H265)).value()->setBitrate(100'000).error().code,
              std::int64_t(CodecError::Unsupported));
    auto fixedRate = EncoderSelector::open(configFor(VideoCodec::H265));
    ASSERT_TRUE(fixedRate);
    const auto before = encodeRun(**fixedRate, 0, 30);
    ASSERT_TRUE(fixedRate.value()->setBitrate(1'400'000)) << "too small a change to pay a keyframe for";
    // Success here means that the new rate is accepted, not that it is in force: the next twenty
    // pictures still come without a keyframe.
    ASSERT_TRUE(fixedRate.value()->setBitrate(100'000));
    // Pictures 30 to 49 complete the fifty since opening, so the reopening falls exactly on
    // picture 50.
    const auto waiting = encodeRun(**fixedRate, 30, 20);
    EXPECT_EQ(waiting.second, std::vector<int> {}) << "no reopen within two seconds of opening";
    const auto after = encodeRun(**fixedRate, 50, 30);
    EXPECT_EQ(after.second, std::vector<int> {50});
    // Both runs have thirty pictures and start with a keyframe, so their sizes compare like with
    // like.
    EXPECT_LT(after.first * 3, before.first) << "before " << before.first << " bytes, after " << after.first;
}

// What `ask` answers while the process may run on the first CPU of `all` only; `all` again after.
template <typename Ask> auto onOneCpu(const cpu_set_t &all, Ask ask)
{
    // The set must hold at least one CPU or this search would not end; sched_getaffinity() fills
    // it that way for both callers.
    int first = 0;
    while (!CPU_ISSET(first, &all))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    // Process id 0 means the calling thread. Threads already running keep their own mask, so the
    // answer must be worked out on this thread.
    EXPECT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const auto answer = ask();
    // The old mask has to come back before returning, or the tests that follow would stay on one
    // CPU.
    EXPECT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    return answer;
}

// libx265 would start a worker for every CPU of the machine; it gets one per CPU the process may
// run on, as a process pinned to fewer CPUs sees them.
TEST(VideoEncoderTest, Libx265HasAWorkerPerCpuTheProcessMayRunOn)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    qv::VideoEncoderConfig config;
    config.codec = qv::VideoCodec::H265;
    config.width = 1920;
    config.height = 1080;
    config.frameRate = 25;
    config.bitrateBps = 8'640'000;
    // The colons on both sides make the match exact: without the last one, "pools=1" would also be
    // found in "pools=16". They also require the setting to sit between other parameters.
    EXPECT_TRUE(qv::x265Parameters({}, config).contains(":pools=" + QByteArray::number(CPU_COUNT(&all)) + ":"));
    const QByteArray pinned = onOneCpu(all, [&] { return qv::x265Parameters({}, config); });
    EXPECT_TRUE(pinned.contains(":pools=1:")) << pinned.constData();
}

// The same for libx264's slices, at most eight.
TEST(VideoEncoderTest, EncoderThreadsCountTheCpusTheProcessMayRunOn)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    // With 4 CPUs this expects 4 threads, with 16 it expects 8.
    EXPECT_EQ(qv::encoderThreadCount(), std::min(CPU_COUNT(&all), 8));
    EXPECT_EQ(onOneCpu(all, [] { return qv::encoderThreadCount(); }), 1);
}

TEST(VideoEncoderTest, RefusesBadSettingsAndPicturesWithClearErrors)
{
    struct Case {
        int width, height, frameRate, bitrate;
    };
    // Each case breaks one setting: an odd width, which 4:2:0 chroma at half width cannot
    // represent, then a zero width, frame rate and bitrate.
    for (const Case &c : {Case {321, 240, 25, 100'000}, Case {0, 240, 25, 100'000}, Case {320, 240, 0, 100'000},
                          Case {320, 240, 25, 0}}) {
        VideoEncoderConfig config = configFor(VideoCodec::H264, c.width, c.height);
        config.frameRate = c.frameRate;
        config.bitrateBps = c.bitrate;
        auto encoder = EncoderSelector::open(config);
        ASSERT_FALSE(encoder) << c.width << "x" << c.height;
        EXPECT_EQ(encoder.error().domain, "VideoEncoder");
        EXPECT_EQ(encoder.error().code, std::int64_t(CodecError::InvalidConfig));
        EXPECT_FALSE(encoder.error().message.isEmpty());
    }

    auto encoder = EncoderSelector::open(configFor(VideoCodec::H264));
    ASSERT_TRUE(encoder);
    // An empty frame and one of the wrong size are faults of the input. They must come back as
    // InvalidInput and must not make the selector give up its backend, as Broken would.
    for (const VideoFrame &bad : {VideoFrame(), VideoFrame::create(PixelFormat::I420, 160, 120)}) {
        auto refused = encoder.value()->encode(bad);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().code, std::int64_t(CodecError::InvalidInput));
    }
    // The encoder is still fine, and it stayed on its backend.
    EXPECT_TRUE(encoder.value()->encode(movingPicture(PixelFormat::I420, 320, 240, 0)));
    EXPECT_EQ(encoder.value()->active().id, "libx264");
}

TEST(VideoEncoderTest, VaapiEntriesFailCleanlyWithoutAGpu)
{
    for (const char *id : {"hevc_vaapi", "h264_vaapi"}) {
        const EncoderDescriptor &vaapi = entry(QString::fromUtf8(id));
        EXPECT_TRUE(vaapi.capabilities.hardware);
        // The probe has to fail for this test to pass, so it needs a machine without a usable
        // VAAPI device.
        const auto probed = vaapi.probe();
        ASSERT_FALSE(probed) << id;
        EXPECT_EQ(probed.error().code, std::int64_t(CodecError::Unavailable));
        EXPECT_TRUE(probed.error().message.contains(QString::fromUtf8(id))) << probed.error().message.toStdString();
        // Opening regardless fails the same way, without touching a device.
        const auto created = vaapi.create(configFor(vaapi.codec));
        ASSERT_FALSE(created);
        EXPECT_EQ(created.error().code, std::int64_t(CodecError::Unavailable));
    }
}

TEST(EncoderRegistryTest, ListsTheBackendsInPreferenceOrder)
{
    QStringList ids;
    for (const EncoderDescriptor &descriptor : qv::encoderRegistry())
        ids << descriptor.id;
    // Within each codec the hardware entry precedes the software one. The selector tries entries
    // in list order, so reordering the registry changes which encoder is used.
    EXPECT_EQ(ids, (QStringList {"hevc_vaapi", "libx265", "h264_vaapi", "libx264"}));
}

// A backend that works for a number of pictures and then reports itself broken.
class BreakingBackend final : public qv::VideoEncoderBackend {
public:
    explicit BreakingBackend(int goodPictures)
        : goodPictures_(goodPictures)
    {}
    qv::Result<std::vector<EncodedVideoFrame>> encode(const VideoFrame &frame) override
    {
        // The count is tested before it drops: a start value of 2 lets two pictures through and
        // fails the third. It keeps falling below zero, so the backend stays broken.
        if (goodPictures_-- <= 0)
            return qv::Error {"VideoEncoder", std::int64_t(CodecError::Broken), "device lost"};
        return std::vector<EncodedVideoFrame> {EncodedVideoFrame {{0, 0, 0, 1, 0x65}, frame.timestampUs(), true}};
    }
    void requestKeyframe() override {}
    qv::Result<void> setBitrate(int) override { return {}; }

private:
    int goodPictures_;
};

struct ScriptedEntry {
    const char *id;
    bool probes;
    int goodPictures;
};

// Builds H.264 entries that probe and break as told, and records each creation in `opened`. The
// entries keep that pointer, so the list must outlive them and whatever selector uses them.
std::vector<EncoderDescriptor> scripted(std::vector<ScriptedEntry> script, std::vector<QString> *opened)
{
    std::vector<EncoderDescriptor> entries;
    for (const ScriptedEntry &s : script) {
        const QString id = QString::fromUtf8(s.id);
        entries.push_back(EncoderDescriptor {
            id,
            VideoCodec::H264,
            {true, true},
            [s]() -> qv::Result<void> {
                if (!s.probes)
                    return qv::Error {"VideoEncoder", std::int64_t(CodecError::Unavailable), "no device"};
                return {};
            },
            [s, id, opened](const VideoEncoderConfig &) -> qv::Result<std::unique_ptr<qv::VideoEncoderBackend>> {
                // `s` and `id` are captured by value, as the script and the loop variables are
                // gone by the time the selector calls this.
                opened->push_back(id);
                return std::unique_ptr<qv::VideoEncoderBackend>(std::make_unique<BreakingBackend>(s.goodPictures));
            }});
    }
    return entries;
}

TEST(EncoderSelectorTest, MovesToTheNextEntryWhenOneBreaks)
{
    std::vector<QString> opened;
    // "gpu" breaks on its third picture, "absent" never probes, and the real libx264 comes last.
    std::vector<EncoderDescriptor> entries = scripted({{"gpu", true, 2}, {"absent", false, 0}}, &opened);
    entries.push_back(entry("libx264"));
    auto selector = EncoderSelector::open(configFor(VideoCodec::H264), entries);
    ASSERT_TRUE(selector);
    // The first entry is opened by open() itself, before a picture arrives.
    EXPECT_EQ(selector.value()->active().id, "gpu");

    auto decoder = VideoDecoder::create(VideoCodec::H264);
    ASSERT_TRUE(decoder);
    for (int i = 0; i < 4; ++i) {
        auto packets = selector.value()->encode(movingPicture(PixelFormat::I420, 320, 240, i));
        ASSERT_TRUE(packets) << i << ": " << packets.error().message.toStdString();
        ASSERT_EQ(packets->size(), 1u);
        if (i == 2) {
            // The picture that broke the first backend comes out of the next one, as a keyframe
            // that a decoder can start from.
            EXPECT_EQ(selector.value()->active().id, "libx264");
            EXPECT_TRUE(packets->front().keyframe);
        }
        // Pictures 0 and 1 come from the scripted backend, whose fixed five bytes hold no image,
        // so decoding starts with the first libx264 packet.
        if (i >= 2) {
            auto pictures = decoder.value()->decode(packets->front().data, 0);
            ASSERT_TRUE(pictures) << pictures.error().message.toStdString();
            EXPECT_EQ(pictures->size(), 1u);
        }
    }
    // "absent" is missing from the list because its failed probe kept it from being created.
    // libx264 is missing because a real registry entry does not write to this list.
    EXPECT_EQ(opened, (std::vector<QString> {"gpu"}));
}

TEST(EncoderSelectorTest, ReportsTheLastErrorWhenNothingWorks)
{
    std::vector<QString> opened;
    auto none = EncoderSelector::open(configFor(VideoCodec::H264), scripted({{"absent", false, 0}}, &opened));
    ASSERT_FALSE(none);
    // The text is the one the scripted probe returned, so the selector passes the entry's error on
    // instead of replacing it.
    EXPECT_EQ(none.error().message, "no device");

    auto noEntries = EncoderSelector::open(configFor(VideoCodec::H265), scripted({{"gpu", true, 1}}, &opened));
    ASSERT_FALSE(noEntries) << "entries of another codec never serve";
    EXPECT_EQ(noEntries.error().code, std::int64_t(CodecError::Unavailable));

    // A lone backend that breaks leaves the selector with a clear error for every later picture.
    auto lone = EncoderSelector::open(configFor(VideoCodec::H264), scripted({{"gpu", true, 1}}, &opened));
    ASSERT_TRUE(lone);
    EXPECT_TRUE(lone.value()->encode(movingPicture(PixelFormat::I420, 320, 240, 0)));
    // The first pass uses up the last backend; the second checks that the selector still answers
    // with Broken when it has none left to turn to.
    for (int i = 1; i < 3; ++i) {
        auto broken = lone.value()->encode(movingPicture(PixelFormat::I420, 320, 240, i));
        ASSERT_FALSE(broken);
        EXPECT_EQ(broken.error().code, std::int64_t(CodecError::Broken));
    }
}

TEST(VideoDecoderTest, SharesTheDecodersPlanesAndSurvivesCorruptInput)
{
    // A width that libavcodec pads: a stride wider than the picture shows the decoder's own
    // planes came through rather than a repacked copy.
    constexpr int kWidth = 328;
    auto encoder = EncoderSelector::open(configFor(VideoCodec::H264, kWidth, 240));
    ASSERT_TRUE(encoder);
    auto decoder = VideoDecoder::create(VideoCodec::H264);
    ASSERT_TRUE(decoder);

    const std::vector<std::uint8_t> garbage(64, 0xff);
    EXPECT_FALSE(decoder.value()->decode({}, 0));
    // Garbage before the first keyframe: an error or nothing, never a picture or a crash.
    auto junk = decoder.value()->decode(garbage, 0);
    EXPECT_TRUE(!junk || junk->empty());

    // Holding the frames while more are decoded checks that the decoder does not reuse a buffer
    // that is still referenced.
    std::vector<VideoFrame> kept;
    for (int i = 0; i < 3; ++i) {
        auto packets = encoder.value()->encode(movingPicture(PixelFormat::I420, kWidth, 240, i));
        ASSERT_TRUE(packets);
        auto pictures = decoder.value()->decode(packets->front().data, i);
        ASSERT_TRUE(pictures) << pictures.error().message.toStdString();
        ASSERT_EQ(pictures->size(), 1u);
        kept.push_back(pictures->front());
    }
    EXPECT_EQ(kept[0].format(), PixelFormat::I420);
    // H.264 codes whole 16-pixel macroblocks, so 328 columns already take up 336 before further
    // alignment. A tightly packed copy would have a stride of 328.
    EXPECT_GT(kept[0].stride(0), kWidth);
    // Pictures held past later decodes keep their own pixels.
    EXPECT_GT(lumaPsnr(movingPicture(PixelFormat::I420, kWidth, 240, 0), kept[0]), 30.0);
    // The assignment shares the planes with kept[1]; the mutable access on the next line is what
    // separates them.
    VideoFrame written = kept[1];
    written.mutablePlane(0)[0] = 1;
    EXPECT_NE(written.plane(0).data(), kept[1].plane(0).data()) << "writing copies the shared picture";
    // The private copy keeps the stride, so row offsets worked out before the write remain valid,
    // and bytes that were not written keep their values.
    EXPECT_EQ(written.stride(0), kept[1].stride(0));
    EXPECT_EQ(written.plane(0)[1], kept[1].plane(0)[1]);
}

} // namespace
