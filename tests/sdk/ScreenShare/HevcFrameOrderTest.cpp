/*
 * Writes small H.265 parameter sets and slice headers bit by bit and checks that the parsers read
 * back the values that decide picture order. Those sets then configure a frame reorderer, which
 * takes a picture order count (POC) through notePoc, then the matching picture through offer, and
 * hands pictures out through a callback. Test pictures carry a tag as their timestamp, so a plain
 * list of numbers shows the release order. The last test takes the same path with a really encoded
 * stream that holds B-frames.
 */
#include "sdk/ScreenShare/HevcFrameOrder.h"

#include "BitWriter.h"
#include "TestEncodes.h"
#include "sdk/ScreenShare/HevcFrameReorderer.h"
#include "sdk/ScreenShare/ParameterSets.h"

#include <gtest/gtest.h>


namespace {

namespace Order = Quorvane::HevcFrameOrder;
using Quorvane::HevcFrameReorderer;
using qv::test::BitWriter;
using qv::test::bytes;

const QByteArray kCode4 = bytes({0, 0, 0, 1});

struct SpsFields {
    int maxSubLayersMinus1 = 0;
    std::vector<std::pair<bool, bool>> subLayerPresent; // profile, level flags per sub-layer
    std::uint64_t chromaFormat = 1;
    std::uint64_t log2PocLsbMinus4 = 4;
    bool orderingInfoPresent = false;
    std::vector<std::uint64_t> reorder {0}; // one value per signalled sub-layer
};

// Fields go out in bitstream order, so one wrong count shifts all that follow. subLayerPresent
// needs maxSubLayersMinus1 entries; reorder needs one value, or maxSubLayersMinus1 + 1 when
// orderingInfoPresent is set. The unit ends after the ordering info, which is as far as parseSPS
// has to read.
QByteArray sps(const SpsFields &f)
{
    BitWriter w;
    w.u(4, 0);
    w.u(3, std::uint64_t(f.maxSubLayersMinus1));
    w.u(1, 1);
    // General profile and level: 2 + 1 + 5 + 32 + 4 + 44 = 88 profile bits, then 8 level bits.
    w.u(2, 0), w.u(1, 0), w.u(5, 1), w.u(32, 0x60000000), w.u(4, 0), w.u(44, 0), w.u(8, 93);
    for (const auto &[profile, level] : f.subLayerPresent)
        w.u(1, profile), w.u(1, level);
    // Once there are sub-layers, their flag pairs are padded to eight: with maxSubLayersMinus1 =
    // 1, one real pair and seven empty ones make 16 bits.
    if (f.maxSubLayersMinus1 > 0)
        for (int i = f.maxSubLayersMinus1; i < 8; ++i)
            w.u(2, 0);
    for (const auto &[profile, level] : f.subLayerPresent) {
        if (profile)
            w.u(88, 0);
        if (level)
            w.u(8, 90);
    }
    w.ue(0);
    w.ue(f.chromaFormat);
    if (f.chromaFormat == 3)
        w.u(1, 0);
    w.ue(1920);
    w.ue(1080);
    w.u(1, 0);
    w.ue(0);
    w.ue(0);
    w.ue(f.log2PocLsbMinus4);
    w.u(1, f.orderingInfoPresent);
    for (std::uint64_t r : f.reorder)
        w.ue(4), w.ue(r), w.ue(0);
    return w.nalUnit(0x42);
}

QByteArray pps(bool outputFlagPresent, int extraBits)
{
    BitWriter w;
    w.ue(0);
    w.ue(0);
    w.u(1, 0);
    w.u(1, outputFlagPresent);
    w.u(3, std::uint64_t(extraBits));
    return w.nalUnit(0x44);
}

// The fields before the POC depend on info, so the parser must be given the same info to find it.
// pocLsb is written for IDR types too, where a real slice has none; a parser that read it there
// would return a wrong value instead of moving on.
QByteArray slice(int type, bool firstSegment, const Order::StreamInfo &info, std::uint64_t pocLsb)
{
    BitWriter w;
    w.u(1, firstSegment);
    if (type >= 16 && type <= 23)
        w.u(1, 0);
    w.ue(0);
    w.u(info.extraSliceHeaderBits, 0);
    w.ue(1);
    if (info.outputFlagPresent)
        w.u(1, 1);
    w.u(info.pocLsbBits, pocLsb);
    // The type sits above the lowest bit of the first header byte: 21 becomes 0x2A, 19 becomes
    // 0x26.
    return w.nalUnit(char(type << 1));
}

TEST(HevcBitReaderTest, RemovesEmulationPreventionAndChecksBounds)
{
    struct Case {
        QByteArray in;
        QByteArray out;
    };
    // A 3 goes away only after two zeros, and the zero count starts again behind it. So 0 0 3 3
    // keeps its second 3, and 0 0 3 0 0 3 0 loses both.
    const std::vector<Case> cases = {
        {bytes({0, 0, 3, 1}), bytes({0, 0, 1})},
        {bytes({0, 3, 1}), bytes({0, 3, 1})},
        {bytes({0, 0, 3, 3}), bytes({0, 0, 3})},
        {bytes({0, 0, 3}), bytes({0, 0})},
        {bytes({0, 0, 3, 0, 0, 3, 0}), bytes({0, 0, 0, 0, 0})},
    };
    for (const auto &c : cases) {
        const Order::BitReader r(c.in);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(r.bytes().data()), qsizetype(r.bytes().size())), c.out)
            << c.in.toHex().toStdString();
    }

    // Reads cross byte borders: after 0xA the next 8 bits are 5 and 0. The read past the end
    // returns the leftover bits unpadded, 0xF and not 0xF0, so callers have to look at valid() and
    // not at the value.
    Order::BitReader r(bytes({0xA5, 0x0F}));
    EXPECT_EQ(r.u(0), 0u);
    EXPECT_EQ(r.u(4), 0xAu);
    EXPECT_EQ(r.u(8), 0x50u);
    EXPECT_TRUE(r.valid());
    EXPECT_EQ(r.u(8), 0xFu); // only 4 bits were left
    EXPECT_FALSE(r.valid());

    // 128 bits are there, but 65 do not fit a 64-bit result, so the width alone makes the read
    // fail.
    Order::BitReader wide(QByteArray(16, '\xFF'));
    EXPECT_EQ(wide.u(65), 0u);
    EXPECT_FALSE(wide.valid());

    // Exp-Golomb: 1 -> 0, 010 -> 1, 011 -> 2, 00100 -> 3.
    Order::BitReader golomb(bytes({0b10100110, 0b01000000}));
    // The fourth code straddles the bytes: its first zero ends byte one, 0100 starts byte two.
    EXPECT_EQ(golomb.ue(), 0);
    EXPECT_EQ(golomb.ue(), 1);
    EXPECT_EQ(golomb.ue(), 2);
    EXPECT_EQ(golomb.ue(), 3);
    EXPECT_TRUE(golomb.valid());
    Order::BitReader zeros(QByteArray(8, '\0'));
    EXPECT_EQ(zeros.ue(), -1); // a 33rd zero
    EXPECT_FALSE(zeros.valid());
    Order::BitReader cut(bytes({0b00000001}));
    EXPECT_EQ(cut.ue(), -1); // its suffix runs past the end
    // The longest prefix allowed, 32 zeros, stands for 2^32 - 1, and the suffix adds 5. The result
    // no longer fits 32 bits. mid(2) drops the unit header.
    BitWriter big;
    big.ue((std::uint64_t(1) << 32) - 1 + 5);
    Order::BitReader max(big.nalUnit(0, 0).mid(2));
    EXPECT_EQ(max.ue(), (std::int64_t(1) << 32) - 1 + 5);
}

TEST(HevcFrameOrderTest, ParsesTheSpsFieldsThatOrderPictures)
{
    struct Case {
        const char *name;
        SpsFields fields;
        std::optional<Order::SpsInfo> expected;
    };
    // 13 + 4 = 17 bits, one above the 16 that the standard allows for the POC LSB.
    SpsFields k13;
    k13.log2PocLsbMinus4 = 13;
    SpsFields profilePresent {1, {{true, false}}, 1, 4, false, {1}};
    SpsFields levelPresent {1, {{false, true}}, 1, 4, false, {1}};
    // With ordering info for both sub-layers, the count expected back is 2, not the 1 of the lower
    // one.
    SpsFields twoLayers {1, {{false, false}}, 1, 4, true, {1, 2}};
    SpsFields chroma444 {0, {}, 3, 0, false, {3}};
    const std::vector<Case> cases = {
        {"log2 minus 4 = 4", SpsFields {}, Order::SpsInfo {8, 0}},
        {"log2 minus 4 = 13", k13, std::nullopt},
        {"sub-layer profile present", profilePresent, std::nullopt},
        {"sub-layer level present", levelPresent, Order::SpsInfo {8, 1}},
        {"two sub-layers reorder 1 and 2", twoLayers, Order::SpsInfo {8, 2}},
        {"4:4:4 reads its extra flag", chroma444, Order::SpsInfo {4, 3}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Order::parseSPS(sps(c.fields)), c.expected) << c.name;
    const QByteArray whole = sps(SpsFields {});
    EXPECT_FALSE(Order::parseSPS(whole.left(2)));
    EXPECT_FALSE(Order::parseSPS(whole.left(20))); // cut inside the header
}

TEST(HevcFrameOrderTest, ParsesThePpsAndTheSliceHeader)
{
    EXPECT_EQ(Order::parsePPS(pps(true, 5)), (Order::PpsInfo {5, true}));
    EXPECT_EQ(Order::parsePPS(pps(false, 0)), (Order::PpsInfo {0, false}));
    EXPECT_FALSE(Order::parsePPS(bytes({0x44, 0x01})));
    EXPECT_FALSE(Order::parsePPS(bytes({0x44, 0x01, 0x00}))); // ue runs out

    // The slice helper puts 9 bits before the LSB of a type 1 picture: 1 (first segment), 1 (PPS
    // id), 000 (extra bits), 010 (slice type) and 1 (output flag). Leaving out the extra bits or
    // the output flag would shift the value.
    const Order::StreamInfo info {8, 2, 3, true};
    const QByteArray parameterSets =
        kCode4 + sps(SpsFields {}) + kCode4 + pps(true, 3) + kCode4 + bytes({0x4E, 0x01, 0x05, 0x80});
    EXPECT_EQ(Order::slicePocLsb(parameterSets + kCode4 + slice(1, true, info, 77), info), 77);
    EXPECT_EQ(Order::slicePocLsb(kCode4 + slice(21, true, info, 200), info), 200); // CRA has the extra flag
    EXPECT_EQ(Order::slicePocLsb(parameterSets, info), std::nullopt);
    EXPECT_EQ(Order::slicePocLsb(kCode4 + slice(1, false, info, 77), info), std::nullopt);
    EXPECT_EQ(Order::slicePocLsb(kCode4 + slice(19, true, info, 5) + kCode4 + slice(1, true, info, 9), info), 9)
        << "IDR slices carry no POC and are passed over";
    // Two header bytes and one payload byte hold 8 of the 9 bits before the LSB, so the header
    // runs out first.
    EXPECT_EQ(Order::slicePocLsb(kCode4 + slice(1, true, info, 77).left(3), info), std::nullopt);

    EXPECT_TRUE(Order::hasIRAPPicture(kCode4 + slice(21, true, info, 1)));
    EXPECT_TRUE(Order::hasIRAPPicture(kCode4 + slice(19, true, info, 1)));
    EXPECT_FALSE(Order::hasIRAPPicture(parameterSets + kCode4 + slice(1, true, info, 1)));

    EXPECT_EQ(Order::splitNALUnits(bytes({1, 2, 3})).size(), 0u);
    // Both start code lengths split the data, and the empty unit between the first two codes is
    // dropped.
    EXPECT_EQ(Order::splitNALUnits(bytes({0, 0, 1, 0, 0, 0, 1, 0x26, 0x01, 0, 0, 1, 0x02})),
              (std::vector<QByteArray> {bytes({0x26, 0x01}), bytes({0x02})}));
}

qv::VideoFrame picture(std::int64_t tag)
{
    return qv::VideoFrame::create(qv::PixelFormat::I420, 2, 2, tag);
}

// Collects the tags in release order. The callback holds this, so a copied or moved Released would
// still write to the tags of the first one.
struct Released {
    HevcFrameReorderer reorderer;
    std::vector<std::int64_t> tags;
    Released()
    {
        reorderer.onFrame = [this](const qv::VideoFrame &f) { tags.push_back(f.timestampUs()); };
    }
};

TEST(HevcFrameReordererTest, WindowDepthFollowsTheSpsReorderCount)
{
    struct Case {
        std::uint64_t reorder;
        bool enabled;
        std::int64_t depth;
    };
    // The window is the reorder count plus one, capped at 16: 2 gives 3, and 20 gives 16 rather
    // than 21. A count of 0 turns reordering off, yet info() stays set.
    for (const Case c : {Case {2, true, 3}, Case {20, true, 16}, Case {0, false, 1}}) {
        HevcFrameReorderer r;
        SpsFields f;
        f.reorder = {c.reorder};
        r.configure(sps(f), pps(false, 0));
        EXPECT_EQ(r.enabled(), c.enabled) << c.reorder;
        EXPECT_EQ(r.windowDepth(), c.depth) << c.reorder;
        EXPECT_TRUE(r.info());
    }
    HevcFrameReorderer bad;
    bad.configure(sps(SpsFields {}), bytes({0x44, 0x01}));
    EXPECT_FALSE(bad.enabled());
    EXPECT_FALSE(bad.info());
}

TEST(HevcFrameReordererTest, UnwrapsPocLsbArithmetically)
{
    Released out;
    SpsFields f;
    f.reorder = {2};
    out.reorderer.configure(sps(f), pps(false, 0));
    // 8 LSB bits wrap at 256. Of the values that end in 2, 258 is nearest to 250 (8 away, against
    // 248 for 2 itself).
    out.reorderer.notePoc(250);
    out.reorderer.notePoc(2);
    EXPECT_EQ(out.reorderer.pendingPoc(), 258);
    // No POC forgets the previous one. Otherwise 10 would unwrap to 266 next to 258, and 250 would
    // stay 250 instead of becoming -6.
    out.reorderer.notePoc(std::nullopt);
    out.reorderer.notePoc(10);
    out.reorderer.notePoc(250);
    EXPECT_EQ(out.reorderer.pendingPoc(), -6);
    // Far-off values land in one step where the loop form would take many rounds.
    out.reorderer.notePoc(std::int64_t(1) << 40);
    EXPECT_EQ(out.reorderer.pendingPoc(), 0); // the multiple of 256 nearest to -6
}

TEST(HevcFrameReordererTest, ReleasesInPocOrderAndDrainsBeforeFramesWithoutPoc)
{
    Released out;
    SpsFields f;
    f.reorder = {2};
    out.reorderer.configure(sps(f), pps(false, 0));
    ASSERT_EQ(out.reorderer.windowDepth(), 3);
    // Three pictures must be held before the lowest leaves: 0 and 4 wait, 2 releases 0, 1 releases
    // itself at once, and 3 releases 2. That leaves 3 and 4 for flushBuffer.
    const std::vector<std::int64_t> pocs {0, 4, 2, 1, 3};
    std::vector<std::size_t> releasedAfter;
    for (std::int64_t poc : pocs) {
        out.reorderer.notePoc(poc);
        out.reorderer.offer(picture(poc));
        releasedAfter.push_back(out.tags.size());
    }
    EXPECT_EQ(releasedAfter, (std::vector<std::size_t> {0, 0, 1, 2, 3}));
    EXPECT_EQ(out.tags, (std::vector<std::int64_t> {0, 1, 2}));
    out.reorderer.flushBuffer();
    EXPECT_EQ(out.tags, (std::vector<std::int64_t> {0, 1, 2, 3, 4}));

    out.tags.clear();
    out.reorderer.notePoc(9);
    out.reorderer.offer(picture(9));
    out.reorderer.notePoc(6);
    out.reorderer.offer(picture(6));
    // A picture without a POC cannot be compared with those held, so 6 and 9 go out before it. The
    // counters keep running across the flush: 5 + 2 reordered, 1 passed through.
    out.reorderer.notePoc(std::nullopt); // an IDR
    out.reorderer.offer(picture(100));
    EXPECT_EQ(out.tags, (std::vector<std::int64_t> {6, 9, 100}));
    EXPECT_EQ(out.reorderer.reorderedFrames(), 7);
    EXPECT_EQ(out.reorderer.passthroughFrames(), 1);

    // reset() also zeroes the counters; without that the passthrough count below would be 2.
    out.reorderer.reset();
    out.tags.clear();
    out.reorderer.offer(picture(1));
    EXPECT_EQ(out.tags, std::vector<std::int64_t> {1});
    EXPECT_EQ(out.reorderer.passthroughFrames(), 1);
}

TEST(HevcFrameReordererTest, RealBFrameStreamComesOutInDisplayOrder)
{
    const auto units = qv::test::encodeHevc(24, 3);
    ASSERT_FALSE(units.empty());
    const auto sets = Quorvane::parseParameterSets(units.front().annexB, Quorvane::ShareCodec::hevc);
    ASSERT_TRUE(sets);
    const auto spsInfo = Order::parseSPS(sets->sps);
    ASSERT_TRUE(spsInfo);
    EXPECT_GE(spsInfo->maxNumReorderPics, 1);

    Released out;
    out.reorderer.configure(sets->sps, sets->pps);
    ASSERT_TRUE(out.reorderer.enabled());
    std::vector<std::int64_t> decodeOrder;
    for (const auto &unit : units) {
        decodeOrder.push_back(unit.displayIndex);
        // IDR units give no POC here and so drain the window. notePoc has to come before offer,
        // since it describes the picture that follows.
        out.reorderer.notePoc(Order::slicePocLsb(unit.annexB, *out.reorderer.info()));
        out.reorderer.offer(picture(unit.displayIndex)); // a stand-in for the decoded picture
    }
    out.reorderer.flushBuffer();
    std::vector<std::int64_t> displayOrder(units.size());
    for (std::size_t i = 0; i < displayOrder.size(); ++i)
        displayOrder[i] = std::int64_t(i);
    // Without B-frames both orders would be equal, and the check below would pass even if nothing
    // were reordered.
    EXPECT_NE(decodeOrder, displayOrder) << "the stream should hold B-frames";
    EXPECT_EQ(out.tags, displayOrder);
}

} // namespace
