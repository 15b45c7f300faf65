/*
 * Checks the meeting's media formats byte by byte: the 20-byte video header, the 9-byte audio
 * header, H.264 data as Annex B or as length-prefixed units, and the avcC record. Small builders
 * put messages together with MeetingProtocol's own big-endian appenders, and one test holds those
 * appenders against literal bytes. Depending on the function, malformed input has to give an empty
 * optional, false, a default string or the same data back. The last two tests take an SPS and PPS
 * from a real encode and derive both valid and damaged records from them.
 */
#include "app/Meeting/Media/MeetingProtocol.h"

#include "platform/codec/EncoderRegistry.h"
#include "platform/codec/VideoDecoder.h"
#include "tests/fixtures/VideoPictures.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

// Takes ints so that values above 0x7F can be listed without a cast. char(v) keeps the low eight
// bits, so a negative char read back from a QByteArray comes out as the same byte.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// Lays out 20 header bytes: tag at 0, keyframe byte at 1, reserved at 2, uid at 4, seq at 8,
// timestamp at 12, width at 16 and height at 18. The offsets hold only when reserved is two bytes
// long. The fixed fields all differ, and seq and height lie near or at their unsigned maximum, so
// a swapped field or a signed read shows up.
QByteArray videoFrame(int tag, int keyframe, const QByteArray &reserved, const QByteArray &payload)
{
    QByteArray frame = bytes({tag, keyframe}) + reserved;
    MeetingProtocol::appendBE32(frame, 0x01020304);
    MeetingProtocol::appendBE32(frame, 0xFFFFFFFE);
    MeetingProtocol::appendBE32(frame, 123456);
    MeetingProtocol::appendBE16(frame, 1920);
    MeetingProtocol::appendBE16(frame, 65535);
    return frame + payload;
}

// Writes each unit behind its size as a 32-bit big-endian number, so 65 88 becomes 00 00 00 02 65
// 88. Lengths that are zero or wrong are appended by hand in the tests.
QByteArray lengthPrefixed(const std::vector<QByteArray> &units)
{
    QByteArray out;
    for (const QByteArray &unit : units) {
        MeetingProtocol::appendBE32(out, std::uint32_t(unit.size()));
        out += unit;
    }
    return out;
}

// One real SPS and PPS from libx264, so the format descriptions are opened by libavcodec.
MeetingProtocol::ParameterSets realParameterSets()
{
    for (const qv::EncoderDescriptor &entry : qv::encoderRegistry()) {
        if (entry.id != QLatin1String("libx264"))
            continue;
        qv::VideoEncoderConfig config;
        config.width = 64;
        config.height = 48;
        auto encoder = entry.create(config);
        if (!encoder.ok())
            break;
        auto units = encoder.value()->encode(qv::test::movingPicture(qv::PixelFormat::I420, 64, 48, 0));
        if (!units.ok() || units.value().empty())
            break;
        // Only the first unit the encoder returns is searched, so it has to carry SPS and PPS in
        // band.
        const auto &data = units.value().front().data;
        const QByteArray annexB(reinterpret_cast<const char *>(data.data()), qsizetype(data.size()));
        if (auto sets = MeetingProtocol::parameterSets(annexB))
            return *sets;
        break;
    }
    // Each failed step above leaves the loop and ends here. The fatal ASSERT macros cannot be used
    // in a function that returns a value, so callers receive empty sets and must assert on a
    // result built from them before they index into the bytes.
    ADD_FAILURE() << "libx264 gave no parameter sets";
    return {};
}

TEST(MeetingProtocolTest, VideoFramesParseOrAreRejected)
{
    const QByteArray zero = bytes({0, 0});
    // A case without a tag expects a rejection, and its remaining fields are then not looked at.
    struct Case {
        const char *name;
        QByteArray message;
        std::optional<int> tag;
        bool keyframe = false;
        bool screen = false;
        qsizetype payloadSize = 0;
    };
    // The header alone is 20 bytes and is refused, while 21 bytes parse, so at least one payload
    // byte is required. B1 to B4 are accepted and their neighbours B0 and B5 are not; B2 and B4
    // count as screen. Only the lowest bit of the keyframe byte decides: 03 is a keyframe, 02 is
    // not. Nonzero reserved bytes do not cause a rejection.
    const std::vector<Case> cases = {
        {"header only", videoFrame(0xB1, 1, zero, {}), std::nullopt},
        {"one payload byte", videoFrame(0xB1, 1, zero, "x"), 0xB1, true, false, 1},
        {"tag B0", videoFrame(0xB0, 0, zero, "xy"), std::nullopt},
        {"tag B5", videoFrame(0xB5, 0, zero, "xy"), std::nullopt},
        {"audio tag", videoFrame(0xA2, 0, zero, "xy"), std::nullopt},
        {"screen B2", videoFrame(0xB2, 0, zero, "xy"), 0xB2, false, true, 2},
        {"camera B3", videoFrame(0xB3, 0, zero, "xy"), 0xB3, false, false, 2},
        {"screen B4", videoFrame(0xB4, 0, zero, "xy"), 0xB4, false, true, 2},
        {"keyframe byte 03", videoFrame(0xB1, 0x03, zero, "xy"), 0xB1, true, false, 2},
        {"keyframe byte 02", videoFrame(0xB1, 0x02, zero, "xy"), 0xB1, false, false, 2},
        {"reserved bytes set", videoFrame(0xB2, 1, bytes({0xFF, 0x7F}), "xyz"), 0xB2, true, true, 3},
        {"empty", QByteArray(), std::nullopt},
    };
    for (const Case &c : cases) {
        const auto header = MeetingProtocol::parseVideo(c.message);
        // Both sides must agree on presence before either optional is dereferenced; a mismatch
        // ends the test here.
        ASSERT_EQ(header.has_value(), c.tag.has_value()) << c.name;
        if (!header)
            continue;
        EXPECT_EQ(header->tag, *c.tag) << c.name;
        EXPECT_EQ(header->keyframe, c.keyframe) << c.name;
        EXPECT_EQ(header->isScreen(), c.screen) << c.name;
        EXPECT_EQ(header->uid, 0x01020304u) << c.name;
        EXPECT_EQ(header->seq, 0xFFFFFFFEu) << c.name;
        EXPECT_EQ(header->timestampMs, 123456u) << c.name;
        EXPECT_EQ(header->width, 1920) << c.name;
        EXPECT_EQ(header->height, 65535) << c.name;
        EXPECT_EQ(header->payload, c.message.mid(20)) << c.name;
        EXPECT_EQ(header->payload.size(), c.payloadSize) << c.name;
    }
}

TEST(MeetingProtocolTest, MixedAudioParsesOnlyTaggedA2WithSamples)
{
    // The tag, then seq 7 and timestamp 0x80000001, both big-endian. The timestamp's top bit is
    // set to show that it is read as unsigned. These nine bytes alone are refused, and a single
    // byte of samples is enough to be accepted.
    const QByteArray header = bytes({0xA2, 0, 0, 0, 7, 0x80, 0, 0, 1});
    EXPECT_FALSE(MeetingProtocol::parseAudioMix(header));
    const auto one = MeetingProtocol::parseAudioMix(header + "s");
    ASSERT_TRUE(one);
    EXPECT_EQ(one->seq, 7u);
    EXPECT_EQ(one->timestampMs, 0x80000001u);
    EXPECT_EQ(one->pcm, QByteArray("s"));
    // The client's own upstream tag is never taken as mixed audio.
    EXPECT_FALSE(MeetingProtocol::parseAudioMix(bytes({0xA1, 0, 0, 0, 7, 0, 0, 0, 1}) + "ss"));
    EXPECT_FALSE(MeetingProtocol::parseAudioMix(QByteArray()));
}

TEST(MeetingProtocolTest, AudioFrameIsTagSeqTimestampThenSamples)
{
    // 640 bytes of samples and nine of header give 649. The timestamp sits behind the tag and the
    // four seq bytes, hence offset 5 for be32 below.
    const QByteArray pcm(640, '\x5A');
    const QByteArray frame = MeetingProtocol::audioFrame(0xFFFFFFFF, 0x01020304, pcm);
    EXPECT_EQ(frame.size(), 649);
    EXPECT_EQ(frame.left(9), bytes({0xA1, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3, 4}));
    EXPECT_EQ(frame.mid(9), pcm);
    EXPECT_EQ(MeetingProtocol::be32(frame, 5), 0x01020304u);

    // Checked against literal bytes, because the builders above use the same appenders and a byte
    // order that is wrong for both writing and reading would cancel out.
    QByteArray out;
    MeetingProtocol::appendBE16(out, 0xABCD);
    MeetingProtocol::appendBE32(out, 0x89ABCDEF);
    EXPECT_EQ(out, bytes({0xAB, 0xCD, 0x89, 0xAB, 0xCD, 0xEF}));
}

TEST(MeetingProtocolTest, CodecStringComesFromTheRecordsProfileBytes)
{
    // The string needs bytes 1 to 3 of the record, so three bytes or none give the fallback
    // avc1.4D401F. From four bytes on, the profile, compatibility and level bytes are printed as
    // upper-case hex, and bytes after them are ignored.
    EXPECT_EQ(MeetingProtocol::h264CodecString(bytes({1, 0x64, 0x00})), "avc1.4D401F");
    EXPECT_EQ(MeetingProtocol::h264CodecString(QByteArray()), "avc1.4D401F");
    EXPECT_EQ(MeetingProtocol::h264CodecString(bytes({1, 0x64, 0x00, 0x1F})), "avc1.64001F");
    EXPECT_EQ(MeetingProtocol::h264CodecString(bytes({1, 0x4d, 0xe0, 0x0a, 0xFF})), "avc1.4DE00A");
}

TEST(MeetingProtocolTest, ContainsIdrOnlyInCompleteUnits)
{
    const QByteArray slice = bytes({0x41, 0x9A});
    const QByteArray idr = bytes({0x65, 0x88});
    struct Case {
        const char *name;
        QByteArray avcc;
        bool idr;
    };
    // The low five bits of a unit's first byte are its type: 0x41 gives 1 and 0x65 gives 5, an IDR
    // slice. The walk ends at a zero length, so the IDR behind it is not found. A unit counts only
    // when all its declared bytes are present, which fails for 9 declared and 2 there. A length of
    // 0xFFFFFFFF must not wrap around and slip past that check.
    const std::vector<Case> cases = {
        {"type 1 then type 5", lengthPrefixed({slice, idr}), true},
        {"type 1 only", lengthPrefixed({slice, slice}), false},
        {"declared length 0 first", bytes({0, 0, 0, 0}) + lengthPrefixed({idr}), false},
        {"final IDR runs past the end", lengthPrefixed({slice}) + bytes({0, 0, 0, 9, 0x65, 0x88}), false},
        {"fewer than four bytes", bytes({0, 0, 1}), false},
        {"length near 2^32", bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x65}), false},
        {"empty", QByteArray(), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MeetingProtocol::containsIDR(c.avcc), c.idr) << c.name;
}

TEST(MeetingProtocolTest, AnnexBBecomesLengthPrefixedAndOtherDataStays)
{
    const QByteArray sps = bytes({0x67, 0x42, 0xC0, 0x1F});
    const QByteArray pps = bytes({0x68, 0xCE, 0x3C});
    const QByteArray idr = bytes({0x65, 0x88, 0x84});
    // Mixes the four-byte and the three-byte start code, since both have to be recognised and
    // replaced by a length.
    const QByteArray annexB = bytes({0, 0, 0, 1}) + sps + bytes({0, 0, 1}) + pps + bytes({0, 0, 1}) + idr;
    EXPECT_TRUE(MeetingProtocol::looksLikeAnnexB(annexB));
    EXPECT_EQ(MeetingProtocol::annexBToAVCC(annexB), lengthPrefixed({sps, pps, idr}));
    // Empty units between start codes are dropped.
    EXPECT_EQ(MeetingProtocol::annexBToAVCC(bytes({0, 0, 1, 0, 0, 0, 1}) + idr), lengthPrefixed({idr}));

    const auto sets = MeetingProtocol::parameterSets(annexB);
    ASSERT_TRUE(sets);
    EXPECT_EQ(sets->sps, sps);
    EXPECT_EQ(sets->pps, pps);
    // An SPS without a PPS is not enough for a result.
    EXPECT_FALSE(MeetingProtocol::parameterSets(lengthPrefixed({sps, idr})));

    struct Case {
        const char *name;
        QByteArray data;
    };
    // Length prefixes that begin like start codes: a slice of 256 to 511 bytes, a one-byte unit.
    const QByteArray slice = bytes({0x41}) + QByteArray(299, '\x9a');
    const QByteArray endOfSequence = bytes({0x0A});
    // A 300-byte unit has the prefix 00 00 01 2C and a one-byte unit 00 00 00 01, which match the
    // three-byte and the four-byte start code. Converting such data would destroy it, so telling
    // the formats apart takes more than the first bytes.
    const std::vector<Case> unchanged = {
        {"AVCC", lengthPrefixed({sps, pps, idr})},
        {"AVCC led by a 300-byte slice", lengthPrefixed({slice, idr})},
        {"AVCC led by a one-byte unit", lengthPrefixed({endOfSequence, idr})},
        {"start code later on", bytes({9, 0, 0, 1}) + idr},
        {"two bytes", bytes({0, 0})},
        {"empty", QByteArray()},
    };
    for (const Case &c : unchanged) {
        EXPECT_FALSE(MeetingProtocol::looksLikeAnnexB(c.data)) << c.name;
        EXPECT_EQ(MeetingProtocol::annexBToAVCC(c.data), c.data) << c.name;
    }
    // The prefix 00 00 01 2C must not make parameterSets read this as Annex B and miss the sets
    // behind the slice.
    const auto behindSlice = MeetingProtocol::parameterSets(lengthPrefixed({slice, sps, pps}));
    ASSERT_TRUE(behindSlice);
    EXPECT_EQ(behindSlice->sps, sps);

    // Each entry breaks one condition: the units must end exactly where the data ends, no length
    // may be zero, no unit may start with its top bit set, as 0xE5 does, and there must be data at
    // all. Chopping one byte leaves 299 of the 300 declared.
    const std::vector<std::pair<const char *, QByteArray>> notWhole = {
        {"a unit running past the end", lengthPrefixed({slice}).chopped(1)},
        {"bytes after the last unit", lengthPrefixed({idr}) + bytes({0, 0})},
        {"a zero length", lengthPrefixed({idr}) + bytes({0, 0, 0, 0})},
        {"a unit with its forbidden bit set", lengthPrefixed({idr, bytes({0xE5, 1})})},
        {"empty", QByteArray()},
    };
    EXPECT_TRUE(MeetingProtocol::isLengthPrefixed(lengthPrefixed({slice, sps, pps, idr})));
    for (const auto &[name, data] : notWhole)
        EXPECT_FALSE(MeetingProtocol::isLengthPrefixed(data)) << name;
}

TEST(MeetingProtocolTest, ParameterSetsTakeTheLastOfEachFromAvcc)
{
    const QByteArray sps1 = bytes({0x67, 1, 2, 3});
    const QByteArray sps2 = bytes({0x67, 4, 5, 6});
    const QByteArray pps = bytes({0x68, 7});
    // A later SPS replaces an earlier one, so sps2 wins over sps1. The zero length ends the walk,
    // so the SPS behind it is not taken although it is the last one in the data.
    const auto sets = MeetingProtocol::parameterSets(lengthPrefixed({sps1, pps, sps2}) + bytes({0, 0, 0, 0}) +
                                                     lengthPrefixed({bytes({0x67, 9, 9, 9})}));
    ASSERT_TRUE(sets);
    EXPECT_EQ(sets->sps, sps2);
    EXPECT_EQ(sets->pps, pps);
}

TEST(MeetingProtocolTest, RecordRoundTripsThroughARealDecoderSetup)
{
    const MeetingProtocol::ParameterSets real = realParameterSets();
    const auto description = MeetingProtocol::formatDescription(real.sps, real.pps);
    ASSERT_TRUE(description);
    const auto record = MeetingProtocol::avcC(*description);
    ASSERT_TRUE(record);
    // Eleven bytes surround the sets: six of fixed header, two for the SPS length, one for the PPS
    // count and two for the PPS length. The header's last byte, 0xE1, holds the SPS count in its
    // low five bits, here 1.
    EXPECT_EQ(record->size(), real.sps.size() + real.pps.size() + 11);
    EXPECT_EQ(record->left(6), bytes({1, real.sps[1], real.sps[2], real.sps[3], 0xFF, 0xE1}));
    // The casts matter where char is signed: a byte of 0xC0 would otherwise be printed as
    // FFFFFFC0.
    EXPECT_EQ(MeetingProtocol::h264CodecString(*record),
              QString::asprintf("avc1.%02X%02X%02X", quint8(real.sps[1]), quint8(real.sps[2]), quint8(real.sps[3])));

    const auto fromRecord = MeetingProtocol::formatDescription(*record);
    ASSERT_TRUE(fromRecord);
    EXPECT_EQ(fromRecord->parameterSets, description->parameterSets);

    // Two SPS entries: the second one is used.
    QByteArray twoSps = bytes({1, real.sps[1], real.sps[2], real.sps[3], 0xFF, 0xE2});
    MeetingProtocol::appendBE16(twoSps, 4);
    twoSps += bytes({0x67, 0, 0, 0});
    // Copies everything from the first SPS length on, so the real SPS becomes the second entry and
    // the PPS part follows unchanged.
    twoSps += record->mid(6);
    const auto second = MeetingProtocol::formatDescription(twoSps);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->parameterSets.at(0), real.sps);
    // The other order: the unusable entry is the last one, so no description.
    QByteArray lastBad = record->left(6 + 2 + real.sps.size());
    // So far lastBad ends right after the real SPS, which lets the bad entry go between it and the
    // PPS count. 0xE2 raises the SPS count to two to match.
    lastBad[5] = char(0xE2);
    MeetingProtocol::appendBE16(lastBad, 4);
    lastBad += bytes({0x67, 0, 0, 0});
    lastBad += record->mid(6 + 2 + real.sps.size());
    EXPECT_FALSE(MeetingProtocol::formatDescription(lastBad));
}

TEST(MeetingProtocolTest, MalformedRecordsAndParameterSetsGiveNoDescription)
{
    const MeetingProtocol::ParameterSets real = realParameterSets();
    const QByteArray record =
        MeetingProtocol::avcC(MeetingProtocol::FormatDescription {Quorvane::ShareCodec::h264, {real.sps, real.pps}})
            .value_or(QByteArray());
    // The record is empty when no real sets could be had, and the byte writes and cuts below need
    // a whole one.
    ASSERT_FALSE(record.isEmpty());
    QByteArray noSps = record;
    noSps[5] = char(0xE0);
    // Six header bytes, two of SPS length and the SPS itself come before the PPS count, so the
    // appended byte becomes that count, with nothing behind it.
    QByteArray noPps = record.left(8 + real.sps.size()) + bytes({0});
    struct Case {
        const char *name;
        QByteArray record;
    };
    // The cuts fall inside the SPS length, one byte before the end of the SPS, just ahead of the
    // PPS count and one byte before the end of the PPS. Every count and length therefore has to be
    // checked against the bytes that are left before it is used.
    const std::vector<Case> cases = {
        {"seven bytes", record.left(7)},
        {"SPS entry cut short", record.left(8 + real.sps.size() - 1)},
        {"PPS count missing", record.left(8 + real.sps.size())},
        {"PPS count 0", noPps},
        {"PPS entry cut short", record.left(record.size() - 1)},
        {"SPS count 0", noSps},
        {"garbage", QByteArray(64, '\xFF')},
    };
    for (const Case &c : cases)
        EXPECT_FALSE(MeetingProtocol::formatDescription(c.record)) << c.name;

    // Three bytes are too few for an SPS, because the record takes its profile, compatibility and
    // level from bytes 1 to 3. Sets given in swapped order are refused as well, and avcC asks for
    // both an SPS and a PPS.
    EXPECT_FALSE(MeetingProtocol::formatDescription(real.sps.left(3), real.pps));
    EXPECT_FALSE(MeetingProtocol::formatDescription(real.sps, QByteArray()));
    EXPECT_FALSE(MeetingProtocol::formatDescription(real.pps + real.pps, real.sps));
    EXPECT_FALSE(MeetingProtocol::avcC({Quorvane::ShareCodec::h264, {real.sps.left(3), real.pps}}));
    EXPECT_FALSE(MeetingProtocol::avcC({Quorvane::ShareCodec::h264, {real.sps}}));
}

} // namespace
