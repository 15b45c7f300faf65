/*
 * Tests the helpers that take share bitstreams apart: codec sniffing, conversion between start
 * codes and length prefixes, parameter set collection and format descriptions. Small hand-built
 * units pin exact results. Real libx265 and libx264 encodes then run through the same chain, from
 * access unit to parameter sets to description to a software decoder. Truncated and random inputs
 * check that the helpers survive bad data, and the last test reads back the SPS that the libx265
 * encoder writes at several picture sizes.
 */
#include "BitWriter.h"
#include "TestEncodes.h"
#include "platform/codec/EncoderRegistry.h"
#include "platform/codec/VideoDecoder.h"
#include "sdk/ScreenShare/AnnexB.h"
#include "sdk/ScreenShare/H265ScreenShareService.h"
#include "sdk/ScreenShare/HevcFrameOrder.h"
#include "sdk/ScreenShare/ParameterSets.h"
#include "sdk/ScreenShare/ShareCodec.h"
#include "sdk/ScreenShare/ShareFormatDescription.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using Quorvane::ShareCodec;
using Quorvane::ShareFormatDescription;
namespace AnnexB = Quorvane::AnnexB;
using qv::test::bytes;

const QByteArray kCode4 = bytes({0, 0, 0, 1});
const QByteArray kCode3 = bytes({0, 0, 1});

// NAL units with a given header byte and a short payload without zero runs.
QByteArray unit(int header0, int header1, int payload)
{
    // The last byte is 0x80, so no unit ends in a zero that could be taken for part of the next
    // start code. For example, unit(0x42, 0x01, 0x21) gives 42 01 21 22 80.
    return bytes({header0, header1, payload, payload + 1, 0x80});
}

QByteArray annexB4(const std::vector<QByteArray> &units)
{
    QByteArray out;
    for (const auto &u : units)
        out += kCode4 + u;
    return out;
}

std::vector<int> headers(const QByteArray &data)
{
    std::vector<int> out;
    Quorvane::ShareCodecs::forEachNalHeader(data, [&](unsigned char h) { out.push_back(h); });
    return out;
}

// H.265 keeps the unit type in bits 1 to 6 of the first byte: 0x40 >> 1 is 32 (VPS), and likewise
// 0x42 gives 33 (SPS), 0x44 34 (PPS), 0x26 19 (IDR), 0x2A 21 (CRA) and 0x02 1 (an ordinary
// trailing picture).
const QByteArray kVps = unit(0x40, 0x01, 0x11);
const QByteArray kSps = unit(0x42, 0x01, 0x21);
const QByteArray kPps = unit(0x44, 0x01, 0x31);
const QByteArray kIdr = unit(0x26, 0x01, 0x41);
const QByteArray kCra = unit(0x2A, 0x01, 0x51);
const QByteArray kTrail = unit(0x02, 0x01, 0x61);
// H.264 keeps the type in the low five bits: 0x67 & 0x1F is 7 (SPS), 0x68 gives 8 (PPS) and 0x65
// gives 5 (IDR).
const QByteArray kAvcSps = unit(0x67, 0x42, 0x71);
const QByteArray kAvcPps = unit(0x68, 0xCE, 0x72);
const QByteArray kAvcIdr = unit(0x65, 0x88, 0x73);

TEST(ShareCodecTest, SniffsTheCodecFromNalUnitTypes)
{
    struct Case {
        const char *name;
        QByteArray accessUnit;
        std::optional<ShareCodec> codec;
    };
    // H.264 needs both an SPS and a PPS, and wins when both codecs match. H.265 is accepted from
    // an IDR or CRA alone, or from VPS, SPS and PPS together. A trailing picture, or an H.265 SPS
    // and PPS without the VPS, settles nothing.
    const std::vector<Case> cases = {
        {"VPS SPS PPS IDR_W_RADL", annexB4({kVps, kSps, kPps, kIdr}), ShareCodec::hevc},
        {"TRAIL_R only", annexB4({kTrail, kTrail}), std::nullopt},
        {"CRA alone", annexB4({kCra}), ShareCodec::hevc},
        {"IDR_N_LP alone", annexB4({unit(0x28, 0x01, 0x41)}), ShareCodec::hevc},
        {"VPS SPS PPS without a slice", annexB4({kVps, kSps, kPps}), ShareCodec::hevc},
        {"SPS PPS without VPS", annexB4({kSps, kPps}), std::nullopt},
        {"H.264 SPS PPS IDR", annexB4({kAvcSps, kAvcPps, kAvcIdr}), ShareCodec::h264},
        {"H.264 wins over an H.265 CRA", annexB4({kAvcSps, kAvcPps, kCra}), ShareCodec::h264},
        {"H.264 SPS without PPS", annexB4({kAvcSps, kAvcIdr}), std::nullopt},
        {"3-byte start codes", kCode3 + kCra, ShareCodec::hevc},
        {"start code with its header byte cut off", bytes({0, 0, 0, 1}), std::nullopt},
        {"empty", QByteArray(), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Quorvane::ShareCodecs::sniff(c.accessUnit), c.codec) << c.name;
}

TEST(ShareCodecTest, HeaderEnumerationCountsOnlyStartCodesWhoseHeaderIsInside)
{
    // A four-byte code contains the three-byte one from its second byte on, yet it must report its
    // header once.
    EXPECT_EQ(headers(kCode3 + bytes({0x40}) + kCode4 + bytes({0x42})), (std::vector<int> {0x40, 0x42}));
    EXPECT_EQ(headers(bytes({0, 0, 1})), std::vector<int> {});
    EXPECT_EQ(headers(bytes({0, 0, 0, 1})), std::vector<int> {});
    EXPECT_EQ(headers(bytes({9, 9, 0, 0, 1, 0x26})), std::vector<int> {0x26});
}

TEST(AnnexBTest, ConvertsBetweenStartCodesAndLengthPrefixes)
{
    // A length prefix and a long start code both take four bytes, so the two forms have the same
    // size, 13 bytes here, and differ only in those fields.
    const QByteArray avcc = bytes({0, 0, 0, 2, 0x40, 0x01, 0, 0, 0, 3, 0x42, 0x01, 0x07});
    const QByteArray annexB = bytes({0, 0, 0, 1, 0x40, 0x01, 0, 0, 0, 1, 0x42, 0x01, 0x07});
    EXPECT_EQ(AnnexB::avccToAnnexB(avcc), annexB);
    EXPECT_EQ(AnnexB::annexBToAvcc(annexB), avcc);

    struct Case {
        const char *name;
        QByteArray annexB;
    };
    // Each gives the same length-prefixed form as four-byte codes only.
    const std::vector<Case> same = {
        {"mixed 3- and 4-byte codes", kCode3 + kVps + kCode4 + kSps + kCode3 + kPps},
        {"adjacent start codes", kCode4 + kCode4 + kVps + kCode3 + kCode4 + kSps + kCode4 + kPps},
        {"bytes before the first code", bytes({7, 7}) + kCode4 + kVps + kCode4 + kSps + kCode4 + kPps},
    };
    // Three units are expected in each case: adjacent codes must not produce a unit of length 0,
    // and the bytes ahead of the first code belong to no unit.
    const QByteArray expected = AnnexB::annexBToAvcc(annexB4({kVps, kSps, kPps}));
    for (const auto &c : same)
        EXPECT_EQ(AnnexB::annexBToAvcc(c.annexB), expected) << c.name;
    // A start code at the very end stays part of the unit before it.
    EXPECT_EQ(AnnexB::annexBToAvcc(kCode4 + bytes({0x26, 0x01, 0, 0, 1})), bytes({0, 0, 0, 5, 0x26, 0x01, 0, 0, 1}));
}

TEST(AnnexBTest, LengthPrefixedTailsThatAreZeroOrShortAreDropped)
{
    // One good unit leads each malformed tail, so the results show that conversion keeps what it
    // has already read. It stops at a length of 0, at a length of 9 with 2 bytes left, and at 2
    // bytes that cannot hold a prefix.
    const QByteArray first = bytes({0, 0, 0, 2, 0x40, 0x01});
    EXPECT_EQ(AnnexB::avccToAnnexB(first + bytes({0, 0, 0, 0, 0x42, 0x01})), bytes({0, 0, 0, 1, 0x40, 0x01}));
    EXPECT_EQ(AnnexB::avccToAnnexB(first + bytes({0, 0, 0, 9, 0x42, 0x01})), bytes({0, 0, 0, 1, 0x40, 0x01}));
    EXPECT_EQ(AnnexB::avccToAnnexB(first + bytes({0, 0})), bytes({0, 0, 0, 1, 0x40, 0x01}));
    // A length close to 2^32 cannot wrap the bounds check.
    EXPECT_EQ(AnnexB::avccToAnnexB(bytes({0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3})), QByteArray());
}

TEST(ParameterSetsTest, CollectsTheLastSetsOfEachType)
{
    const auto hevc = Quorvane::parseParameterSets(annexB4({kVps, kSps, kPps, kIdr}), ShareCodec::hevc);
    ASSERT_TRUE(hevc);
    EXPECT_EQ(hevc->vps, kVps);
    EXPECT_EQ(hevc->sps, kSps);
    EXPECT_EQ(hevc->pps, kPps);

    const QByteArray laterSps = unit(0x42, 0x01, 0x22);
    // The second SPS replaces the first, and a missing VPS is reported as absent without failing
    // the parse.
    const auto replaced = Quorvane::parseParameterSets(annexB4({kSps, kPps, laterSps}), ShareCodec::hevc);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(replaced->vps, std::nullopt);
    EXPECT_EQ(replaced->sps, laterSps);

    // Read as H.264, the VPS header 0x40 has type 0, so it is passed over and the vps field stays
    // empty.
    const auto avc = Quorvane::parseParameterSets(annexB4({kVps, kAvcSps, kAvcPps, kAvcIdr}), ShareCodec::h264);
    ASSERT_TRUE(avc);
    EXPECT_EQ(avc->vps, std::nullopt);
    EXPECT_EQ(avc->sps, kAvcSps);
    EXPECT_EQ(avc->pps, kAvcPps);

    // SPS and PPS are both required: a lone picture has neither, and VPS with SPS still lacks the
    // PPS.
    EXPECT_FALSE(Quorvane::parseParameterSets(annexB4({kCra}), ShareCodec::hevc));
    EXPECT_FALSE(Quorvane::parseParameterSets(annexB4({kVps, kSps}), ShareCodec::hevc));
    // Units shorter than 2 bytes are not parameter sets.
    EXPECT_FALSE(Quorvane::parseParameterSets(kCode4 + bytes({0x42}) + kCode4 + kPps, ShareCodec::hevc));
}

struct RealStream {
    const char *name;
    ShareCodec codec;
    std::vector<qv::test::EncodedUnit> units;
};

std::vector<RealStream> realStreams()
{
    // The stream with B-frames is there for the decoder test, where reordering can delay the first
    // picture past the first unit.
    return {{"libx265", ShareCodec::hevc, qv::test::encodeHevc(6, 0)},
            {"libx265 with B-frames", ShareCodec::hevc, qv::test::encodeHevc(6, 3)},
            {"libx264", ShareCodec::h264, qv::test::encodeH264(6)}};
}

// Removes types 32 to 34 for H.265 or 7 and 8 for H.264 and puts a four-byte code before each unit
// kept. A decoder fed with the result can then learn the parameter sets from the description
// alone.
QByteArray slicesOnly(const QByteArray &accessUnit, ShareCodec codec)
{
    QByteArray out;
    AnnexB::forEachUnit(accessUnit, [&](qsizetype begin, qsizetype length) {
        const auto header = static_cast<unsigned char>(accessUnit[begin]);
        const bool parameterSet = codec == ShareCodec::hevc
                                      ? ((header >> 1) & 0x3F) >= 32 && ((header >> 1) & 0x3F) <= 34
                                      : (header & 0x1F) == 7 || (header & 0x1F) == 8;
        if (!parameterSet)
            out += kCode4 + accessUnit.mid(begin, length);
    });
    return out;
}

TEST(ShareFormatDescriptionTest, RealEncodesGiveDescriptionsADecoderStartsFrom)
{
    for (const auto &stream : realStreams()) {
        SCOPED_TRACE(stream.name);
        ASSERT_GE(stream.units.size(), 2u);
        const QByteArray &first = stream.units.front().annexB;
        EXPECT_EQ(Quorvane::ShareCodecs::sniff(first), stream.codec);
        const QByteArray avcc = AnnexB::annexBToAvcc(first);
        // The round trip is compared in length-prefixed form because an encoder may write
        // three-byte start codes, which come back as four-byte ones.
        EXPECT_EQ(AnnexB::annexBToAvcc(AnnexB::avccToAnnexB(avcc)), avcc);
        const auto sets = Quorvane::parseParameterSets(first, stream.codec);
        ASSERT_TRUE(sets);
        EXPECT_EQ(sets->vps.has_value(), stream.codec == ShareCodec::hevc);
        const auto description = stream.codec == ShareCodec::hevc
                                     ? ShareFormatDescription::makeHEVCFmtDesc(sets->vps, sets->sps, sets->pps)
                                     : ShareFormatDescription::makeH264FmtDesc(sets->sps, sets->pps);
        ASSERT_TRUE(description);
        EXPECT_EQ(description->codec, stream.codec);
        // Matches the four-byte lengths that annexBToAvcc writes.
        EXPECT_EQ(description->nalUnitHeaderLength, 4);
        EXPECT_EQ(description->parameterSets.size(), stream.codec == ShareCodec::hevc ? 3u : 2u);

        // The description alone sets the decoder up: the first unit's slices decode after it.
        auto decoder =
            qv::VideoDecoder::create(stream.codec == ShareCodec::hevc ? qv::VideoCodec::H265 : qv::VideoCodec::H264,
                                     qv::VideoDecoder::Acceleration::SoftwareOnly);
        ASSERT_TRUE(decoder.ok());
        // A decoder that reorders holds its first pictures back until later units arrive.
        std::vector<qv::VideoFrame> pictures;
        for (std::size_t i = 0; i < stream.units.size() && pictures.empty(); ++i) {
            // The description goes in once, ahead of the first slices; later units rely on the
            // decoder remembering it.
            const QByteArray fed = i == 0 ? description->annexB() + slicesOnly(first, stream.codec)
                                          : slicesOnly(stream.units[i].annexB, stream.codec);
            auto decoded = (*decoder)->decode(
                {reinterpret_cast<const std::uint8_t *>(fed.constData()), std::size_t(fed.size())}, 0);
            ASSERT_TRUE(decoded.ok()) << decoded.error().message.toStdString();
            pictures = decoded.value();
        }
        // The loop can also end by running out of units, so this guards the access to the first
        // picture.
        ASSERT_FALSE(pictures.empty());
        // The picture size is coded in the SPS, which reached the decoder only through the
        // description.
        EXPECT_EQ(pictures[0].width(), 160);
    }
}

TEST(ShareFormatDescriptionTest, ParameterSetsTheDecoderCannotUseAreRefused)
{
    // Genuine sets are the starting point, so each refusal below comes from the one thing that was
    // left out, swapped or replaced.
    const auto hevc = Quorvane::parseParameterSets(qv::test::encodeHevc(1, 0).front().annexB, ShareCodec::hevc);
    ASSERT_TRUE(hevc);
    // Without its VPS the SPS refers to nothing.
    EXPECT_FALSE(ShareFormatDescription::makeHEVCFmtDesc(std::nullopt, hevc->sps, hevc->pps));
    // These hand-made units carry the right types but filler payloads, so the refusal has to come
    // from their content.
    EXPECT_FALSE(ShareFormatDescription::makeHEVCFmtDesc(hevc->vps, kSps, kPps));
    EXPECT_FALSE(ShareFormatDescription::makeH264FmtDesc(kAvcSps, kAvcPps));
    EXPECT_FALSE(ShareFormatDescription::makeH264FmtDesc(QByteArray(), QByteArray()));
    // Units of the wrong type are skipped by libavcodec and so refused before it.
    EXPECT_FALSE(ShareFormatDescription::makeHEVCFmtDesc(hevc->vps, hevc->pps, hevc->sps));
}

// Every helper on truncated real units, hand-made traps and random bytes: no crash and no read
// outside the buffer (the sanitiser builds check the latter).
TEST(ShareBitstreamTest, HostileAndTruncatedInputsAreSurvived)
{
    std::vector<QByteArray> inputs = {
        QByteArray(),
        bytes({0}),
        bytes({0, 0, 1}),
        bytes({0, 0, 0, 1}),
        bytes({0, 0, 1, 0x42}),
        bytes({0, 0, 1, 0x42, 0x01}),
        bytes({0, 0, 1, 0x42, 0x01, 0, 0, 3}),
        bytes({0, 0, 1, 0x02, 0x01, 0x80}),
        bytes({0, 0, 1, 0x26, 0x01, 0xFF, 0xFF}),
        QByteArray(200, '\0'),
        kCode4 + bytes({0x42, 0x01}) + QByteArray(64, '\xFF'),
        kCode4 + bytes({0x42, 0x01}) + QByteArray(64, '\0'),
    };
    // Cuts each unit at about 23 places: 460 bytes give a step of 20 and prefixes of 0, 20, up to
    // 440 bytes. The lower limit of 1 matters for units under 23 bytes, whose step would otherwise
    // be 0 and never end the loop.
    for (const auto &stream : realStreams())
        for (const auto &u : stream.units)
            for (qsizetype cut = 0; cut < u.annexB.size(); cut += std::max<qsizetype>(1, u.annexB.size() / 23))
                inputs.push_back(u.annexB.left(cut));
    // The fixed seed makes the noise the same on each run, so a failure can be repeated.
    std::mt19937 random(19);
    for (int i = 0; i < 2000; ++i) {
        QByteArray noise(qsizetype(random() % 96), '\0');
        for (auto &b : noise)
            b = char(random() % 4 == 0 ? random() % 4 : random() % 256); // start codes are common
        inputs.push_back(noise);
    }
    // A fixed stream description lets slicePocLsb run on each input, including those without a
    // usable SPS.
    const Quorvane::HevcFrameOrder::StreamInfo info {16, 2, 7, true};
    for (const QByteArray &input : inputs) {
        Quorvane::ShareCodecs::sniff(input);
        AnnexB::avccToAnnexB(input);
        AnnexB::annexBToAvcc(input);
        Quorvane::parseParameterSets(input, ShareCodec::hevc);
        Quorvane::parseParameterSets(input, ShareCodec::h264);
        Quorvane::HevcFrameOrder::slicePocLsb(input, info);
        Quorvane::HevcFrameOrder::hasIRAPPicture(input);
        for (const QByteArray &nal : Quorvane::HevcFrameOrder::splitNALUnits(input)) {
            Quorvane::HevcFrameOrder::parseSPS(nal);
            Quorvane::HevcFrameOrder::parsePPS(nal);
        }
        // The parsers also get the unsplit input, which may begin with a start code or noise where
        // they expect a unit header.
        Quorvane::HevcFrameOrder::parseSPS(input);
        Quorvane::HevcFrameOrder::parsePPS(input);
    }
    SUCCEED();
}

// The profile, level and CTU size an H.265 SPS signals.
struct SpsCoding {
    // Starting values that no parsed SPS gives: the bit fields are never negative and the smallest
    // size the formula yields is 8.
    int profile = -1;
    int level = -1;
    int ctuSize = 0;
};

// Walks the SPS in the order H.265 lays it down, up to the coding block sizes. Skipped fields must
// still be read, since Exp-Golomb codes vary in length and one missed read would shift all that
// follow. The argument is a unit without its start code; its two header bytes are dropped first.
SpsCoding spsCoding(const QByteArray &nalUnit)
{
    Quorvane::HevcFrameOrder::BitReader r(nalUnit.mid(2));
    r.u(4);
    const int maxSubLayersMinus1 = int(r.u(3));
    r.u(1);
    SpsCoding coding;
    r.u(3); // profile space, tier
    coding.profile = int(r.u(5));
    r.u(32);
    r.u(48);
    coding.level = int(r.u(8));
    // With a single sub-layer nothing comes between the level and the SPS id, and the ordering
    // information further down is one group of three values. The reads below depend on both.
    EXPECT_EQ(maxSubLayersMinus1, 0);
    r.ue();
    // Chroma format 3 (4:4:4) is followed by one extra flag, the separate colour planes.
    if (r.ue() == 3)
        r.u(1);
    r.ue();
    r.ue();
    // The four cropping offsets are present only when this flag is set.
    if (r.u(1))
        for (int i = 0; i < 4; ++i)
            r.ue();
    r.ue();
    r.ue();
    r.ue();
    r.u(1);
    for (int i = 0; i < 3; ++i)
        r.ue();
    // The SPS codes the smallest block as its log2 minus 3, then the log2 distance to the largest.
    // Coded values 0 and 1 give 1 << (3 + 1) = 16, and 0 and 2 give 32.
    const std::int64_t minLog2 = r.ue() + 3;
    coding.ctuSize = 1 << (minLog2 + r.ue());
    EXPECT_TRUE(r.valid());
    return coding;
}

// The sender's libx265 codes 16-pixel CTUs (more wavefront rows in a picture) where the stream
// stays below level 5 and the preset's 32 from there on, where Main allows no CTU of 16: at
// every box the stream keeps the Main profile a peer's decoder is set up for.
TEST(ShareBitstreamTest, SenderStreamsKeepTheMainProfileAtEveryBox)
{
    struct Case {
        int width, height;
        int ctuSize;
    };
    const qv::EncoderDescriptor *x265 = nullptr;
    // Iterates by reference because the address is kept after the loop; a copy would be gone by
    // then.
    for (const qv::EncoderDescriptor &entry : qv::encoderRegistry())
        if (entry.id == QLatin1String("libx265"))
            x265 = &entry;
    ASSERT_NE(x265, nullptr);
    // H.265 signals a level as 30 times its number, so level 5 is 150; profile 1 is Main.
    constexpr int kMainProfile = 1, kLevel5 = 150;
    for (const Case &c : {Case {1280, 720, 16}, Case {1920, 1080, 16}, Case {2560, 1440, 32}}) {
        qv::VideoEncoderConfig config;
        config.codec = qv::VideoCodec::H265;
        config.width = c.width;
        config.height = c.height;
        config.frameRate = 25;
        config.keyframeInterval = 50;
        // Takes the bit rate from the service's own formula, since levels limit bit rate as well
        // as picture size.
        config.bitrateBps = H265ScreenShareService::averageBitRate(c.width, c.height, 25);
        auto encoder = x265->create(config);
        ASSERT_TRUE(encoder) << encoder.error().message.toStdString();
        auto packets = encoder.value()->encode(qv::VideoFrame::create(qv::PixelFormat::I420, c.width, c.height, 0));
        ASSERT_TRUE(packets);
        // One picture in must give one packet straight away, so the encoder may not hold the first
        // picture back.
        ASSERT_EQ(packets->size(), 1u);
        const auto &data = packets->front().data;
        std::optional<SpsCoding> coding;
        for (const QByteArray &nal : Quorvane::HevcFrameOrder::splitNALUnits(
                 QByteArray(reinterpret_cast<const char *>(data.data()), qsizetype(data.size()))))
            if (((nal[0] >> 1) & 0x3F) == 33)
                coding = spsCoding(nal);
        // Stops here when no unit of type 33, the SPS, was found, as the checks below dereference
        // the result.
        ASSERT_TRUE(coding) << c.width << "x" << c.height << ": no SPS";
        EXPECT_EQ(coding->profile, kMainProfile) << c.width << "x" << c.height;
        EXPECT_EQ(coding->ctuSize, c.ctuSize) << c.width << "x" << c.height;
        // Ties the two together: the 32-pixel size must appear exactly where the signalled level
        // reaches 5, so a change in either one alone fails.
        EXPECT_EQ(coding->level >= kLevel5, c.ctuSize == 32) << c.width << "x" << c.height;
    }
}

} // namespace
