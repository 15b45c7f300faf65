/*
 * Feeds H.265 units to a reference tracker and compares its verdicts, one letter for each unit,
 * with an expected string. For real encoded streams, the units judged decodable also go to a
 * software decoder that must report no error, so the tracker can be neither too strict nor too
 * lenient. Hand-written units cover reference sets that the encoder does not produce. In both, the
 * tracker is configured from the parameter sets first and then sees units in feeding order,
 * because a verdict depends on what was admitted before.
 */
#include "sdk/ScreenShare/HevcReferenceTracker.h"

#include "BitWriter.h"
#include "TestEncodes.h"
#include "platform/codec/VideoDecoder.h"
#include "sdk/ScreenShare/HevcFrameOrder.h"
#include "sdk/ScreenShare/ParameterSets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

namespace {

using Quorvane::HevcReferenceTracker;
using Verdict = Quorvane::HevcReferenceTracker::Verdict;
using qv::test::BitWriter;
using qv::test::EncodedUnit;

// In an order of units: the receiver starts afresh (tracker reset, decoder flushed); kCra + k is
// the k-th unit after the stream's first CRA picture.
constexpr int kReset = -1;
// Must stay above the unit count of the streams used here, at most 30, so that plain indexes and
// CRA-relative ones cannot be confused.
constexpr int kCra = 1000;

// Needs to >= from; a negative difference would turn into a huge vector size.
std::vector<int> span(int from, int to) // [from, to)
{
    std::vector<int> out(std::size_t(to - from));
    std::iota(out.begin(), out.end(), from);
    return out;
}

std::vector<int> join(std::initializer_list<std::vector<int>> parts)
{
    std::vector<int> out;
    for (const auto &part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

char letter(Verdict verdict)
{
    switch (verdict) {
    case Verdict::decodable:
        return 'd';
    case Verdict::missingReference:
        return 'm';
    case Verdict::repeat:
        return 'r';
    case Verdict::leading:
        return 'l';
    case Verdict::unchecked:
        break;
    }
    return 'u';
}

// Returns the type of the first slice, or -1 if there is none. Types from 32 up are parameter sets
// and the like: 0x42 gives 33 and is skipped, 0x2A gives 21, a CRA picture.
int sliceType(const QByteArray &accessUnit)
{
    for (const QByteArray &nal : Quorvane::HevcFrameOrder::splitNALUnits(accessUnit))
        if (const int type = (static_cast<unsigned char>(nal[0]) >> 1) & 0x3F; type < 32)
            return type;
    return -1;
}

struct StreamCase {
    const char *name;
    const char *options; // x265-params
    int frames;
    int bFrames;
    std::vector<int> order; // units fed, by decode-order index

    std::string verdicts; // d decodable, m missing reference, r repeat, l leading
};

// Real libx265 streams: the tracker's verdicts, and libavcodec decoding every unit the tracker
// lets through without one error line.
TEST(HevcReferenceTrackerTest, JudgesLossesRepeatsAndLeadingPicturesOfRealStreams)
{
    // A random-access picture every 10 units, with scene cuts off so that the groups fall at fixed
    // places: units 0, 10 and 20.
    const char *gop10 = "log-level=error:keyint=10:min-keyint=10:scenecut=0";
    const char *openB = "log-level=error:keyint=8:min-keyint=8:scenecut=0:bframes=3:b-adapt=0:ref=3";
    // Losing unit 5 spoils 6 to 9 (four m) until unit 10 starts a new group, and 10 to 24 give 15
    // d. Units 10 to 14 sent twice are repeats, but going back to unit 0 starts over, hence 7 + 10
    // = 17 d. After a reset, 3 to 9 are seven m, and decoding resumes at 10.
    const std::vector<StreamCase> cases = {
        {"an intact stream", gop10, 25, 0, span(0, 25), std::string(25, 'd')},
        {"a lost unit leaves the rest of its group without a reference", gop10, 25, 0, join({span(0, 5), span(6, 25)}),
         "ddddd"
         "mmmm" +
             std::string(15, 'd')},
        {"a resync's group overlapping what arrived is a repeat", gop10, 25, 0,
         join({span(0, 15), span(10, 15), span(15, 20)}), std::string(15, 'd') + "rrrrr" + "ddddd"},
        {"a unit that comes twice", gop10, 12, 0, join({span(0, 6), {5}, span(6, 12)}),
         "dddddd"
         "r"
         "dddddd"},
        {"a group replayed from its IDR picture decodes again", gop10, 10, 0, join({span(0, 7), span(0, 10)}),
         std::string(17, 'd')},
        {"a fresh start needs a random-access picture", gop10, 15, 0, join({{kReset}, span(3, 15)}),
         "mmmmmmm"
         "ddddd"},
        {"a stream with B-frames and open groups, whole", openB, 30, 3, span(0, 30), std::string(30, 'd')},
        {"decoding that starts at a CRA leaves out its leading pictures", openB, 30, 3,
         join({{kReset}, span(kCra, kCra + 8)}), "dllldddd"},
    };
    for (const StreamCase &c : cases) {
        SCOPED_TRACE(c.name);
        const auto units = qv::test::encodeWith({.frames = c.frames, .bFrames = c.bFrames, .options = c.options});
        ASSERT_EQ(int(units.size()), c.frames);
        const auto sets = Quorvane::parseParameterSets(units[0].annexB, Quorvane::ShareCodec::hevc);
        ASSERT_TRUE(sets);
        HevcReferenceTracker tracker;
        ASSERT_TRUE(tracker.configure(sets->sps, sets->pps));
        auto decoder =
            qv::VideoDecoder::create(qv::VideoCodec::H265, qv::VideoDecoder::Acceleration::SoftwareOnly).value();
        // The search starts at the second unit, as the stream's first picture is not the one
        // meant. The size check above keeps begin() + 1 valid.
        const auto cra = std::find_if(units.begin() + 1, units.end(),
                                      [](const EncodedUnit &unit) { return sliceType(unit.annexB) == 21; });
        std::string seen;
        for (int index : c.order) {
            // Both sides start over together; a decoder that kept its old pictures could decode
            // what the tracker rightly refuses. A reset adds no letter to the result.
            if (index == kReset) {
                tracker.reset();
                decoder->flush();
                continue;
            }
            if (index >= kCra) {
                ASSERT_NE(cra, units.end());
                index = int(cra - units.begin()) + index - kCra;
            }
            const QByteArray &unit = units[std::size_t(index)].annexB;
            // The tracker sees rejected units as well, while the decoder gets just the decodable
            // ones. A verdict that is too generous thus shows up as a decoder error below.
            const Verdict verdict = tracker.admit(unit);
            seen += letter(verdict);
            if (verdict == Verdict::decodable) {
                ASSERT_TRUE(decoder->decode(
                    {reinterpret_cast<const std::uint8_t *>(unit.constData()), std::size_t(unit.size())}, 0));
            }
        }
        EXPECT_EQ(seen, c.verdicts);
        EXPECT_EQ(decoder->reportedErrors(), 0) << decoder->lastReportedError().toStdString();
    }
}

// Hand-made units for what libx265 does not write: reference picture sets in the SPS, one
// predicted from another, and long-term references.
struct Synthetic {
    static QByteArray sps(bool longTerm)
    {
        BitWriter w;
        w.u(4, 0), w.u(3, 0), w.u(1, 1);
        w.u(2, 0), w.u(1, 0), w.u(5, 1), w.u(32, 0x60000000), w.u(4, 0), w.u(44, 0), w.u(8, 93);
        w.ue(0), w.ue(1), w.ue(64), w.ue(64), w.u(1, 0), w.ue(0), w.ue(0);
        w.ue(4);   // POC LSB of 8 bits
        w.u(1, 0); // sub_layer_ordering_info_present_flag
        w.ue(2), w.ue(0), w.ue(0);
        // Block sizes and transform depths. Their values do not matter to the tracker's test, but
        // without them the flags that follow would be read from the wrong bits.
        for (int i = 0; i < 6; ++i)
            w.ue(0);
        w.u(1, 0), w.u(1, 0), w.u(1, 0), w.u(1, 0);               // scaling lists, amp, sao, pcm
        w.ue(2);                                                  // two sets:
        // Count of negative deltas, count of positive ones, then each delta as its distance minus
        // 1 with a "used" flag. The first set has no prediction flag; the second starts with one.
        w.ue(2), w.ue(0), w.ue(0), w.u(1, 1), w.ue(0), w.u(1, 1); // {-1, -2}
        w.u(1, 1), w.u(1, 1), w.ue(0); // {-2}: predicted from it with delta -1, keeping only -1 + -1
        // One entry for each delta of the first set and one for the -1 itself. The first is used:
        // -1 + -1 = -2. The other two, -3 and -1, take two zero bits each, not used and not kept.
        w.u(1, 1), w.u(1, 0), w.u(1, 0), w.u(1, 0), w.u(1, 0);
        w.u(1, longTerm);
        // No long-term candidates in the SPS, so each slice has to list its own.
        if (longTerm)
            w.ue(0);
        // The length is given because the start code begins with zero bytes, which would otherwise
        // end the string at once.
        return QByteArray("\x00\x00\x00\x01", 4) + w.nalUnit(0x42);
    }
    static QByteArray pps()
    {
        BitWriter w;
        w.ue(0), w.ue(0), w.u(1, 0), w.u(1, 0), w.u(3, 0);
        return QByteArray("\x00\x00\x00\x01", 4) + w.nalUnit(0x44);
    }
    // Carries no POC field, since an IDR picture has POC 0. That makes it the picture the later
    // units can refer back to.
    static QByteArray idr()
    {
        BitWriter w;
        w.u(1, 1), w.u(1, 0), w.ue(0), w.ue(2);
        return QByteArray("\x00\x00\x00\x01", 4) + w.nalUnit(0x26);
    }
    // A spsSet of 0 or more picks a set from the SPS, and inlineNegative is then ignored. An
    // inline {0} means the picture just before, delta -1.
    struct Refs {
        int spsSet = -1;                 // or inline:
        std::vector<int> inlineNegative; // deltas minus 1, in order
        std::vector<int> longTermLsbs;   // when long-term references are on
    };
    // longTerm must match the SPS, because it decides whether the long-term fields are there at
    // all. pocLsb has to fit the 8 bits set up in sps().
    static QByteArray trail(int pocLsb, const Refs &refs, bool longTerm)
    {
        BitWriter w;
        w.u(1, 1), w.ue(0), w.ue(1), w.u(8, std::uint64_t(pocLsb));
        if (refs.spsSet >= 0) {
            // Two sets in the SPS make the index one bit wide; another number of sets there could
            // need another width.
            w.u(1, 1), w.u(1, std::uint64_t(refs.spsSet));
        } else {
            w.u(1, 0), w.u(1, 0); // inline, not predicted
            w.ue(refs.inlineNegative.size()), w.ue(0);
            for (int minus1 : refs.inlineNegative)
                w.ue(std::uint64_t(minus1)), w.u(1, 1);
        }
        if (longTerm) {
            w.ue(refs.longTermLsbs.size());
            // LSB, "used" flag, and no high POC bits, so the picture is looked up by its LSB
            // alone.
            for (int lsb : refs.longTermLsbs)
                w.u(8, std::uint64_t(lsb)), w.u(1, 1), w.u(1, 0);
        }
        return QByteArray("\x00\x00\x00\x01", 4) + w.nalUnit(0x02);
    }
};

TEST(HevcReferenceTrackerTest, ReadsSetsFromTheSpsPredictedOnesAndLongTermReferences)
{
    struct Step {
        int poc;
        Synthetic::Refs refs;
        char verdict;
    };
    // Each step builds on those before it, starting from the IDR picture at POC 0. In the
    // long-term case, POC 2 needs 1 and the long-term 0; POC 3 finds 2 but no picture with LSB
    // 200, and a single absent reference is enough for m.
    const std::vector<std::pair<bool, std::vector<Step>>> cases = {
        {false,
         {{1, {.inlineNegative = {0}}, 'd'},
          {2, {.spsSet = 0}, 'd'},   // refers to 1 and 0
          {4, {.spsSet = 1}, 'd'},   // to 2 alone
          {5, {.spsSet = 0}, 'm'}}}, // to 4 and 3, which never came
        {true,
         {{1, {.longTermLsbs = {0}}, 'd'},
          {2, {.inlineNegative = {0}, .longTermLsbs = {0}}, 'd'},
          {3, {.inlineNegative = {0}, .longTermLsbs = {200}}, 'm'}}},
    };
    for (const auto &[longTerm, steps] : cases) {
        SCOPED_TRACE(longTerm ? "long-term" : "short-term");
        HevcReferenceTracker tracker;
        // configure takes bare units, so mid(4) cuts off the start code that admit needs.
        ASSERT_TRUE(tracker.configure(Synthetic::sps(longTerm).mid(4), Synthetic::pps().mid(4)));
        EXPECT_EQ(tracker.admit(Synthetic::idr()), Verdict::decodable);
        for (const Step &step : steps)
            EXPECT_EQ(letter(tracker.admit(Synthetic::trail(step.poc, step.refs, longTerm))), step.verdict)
                << "POC " << step.poc;
    }
}

TEST(HevcReferenceTrackerTest, ParameterSetsThatDoNotParseLeaveEveryUnitUnchecked)
{
    HevcReferenceTracker tracker;
    EXPECT_FALSE(tracker.configure(QByteArray("\x42\x01\x01", 3), Synthetic::pps().mid(4)));
    EXPECT_FALSE(tracker.configured());
    // With readable sets this unit would need POC 2 and 1 and count as missing a reference.
    // Without them the tracker makes no claim, and leaves it to the caller whether to decode.
    EXPECT_EQ(tracker.admit(Synthetic::trail(3, {.spsSet = 0}, false)), Verdict::unchecked);
}

} // namespace
