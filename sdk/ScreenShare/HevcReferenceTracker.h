#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

namespace Quorvane {

namespace HevcFrameOrder {
class BitReader;
}

// Follows, from each access unit's first slice header, the pictures an H.265 decoder holds as
// references, so that a unit referring to a picture the decoder never got is kept from it:
// libavcodec would log the missing reference and build the picture on grey. It also tells a
// repeat of a picture already decoded (a resync's answer overlapping what had arrived), which the
// decoder would refuse as a duplicate, from a loss. No lock of its own: the receiver drives it
// under its decode lock.
class HevcReferenceTracker {
public:
    enum class Verdict {
        decodable,        // every picture it refers to is held, or it starts a sequence
        missingReference, // it refers to a picture that never reached the decoder
        repeat,           // a picture decoded before, or an older one whose references are gone
        leading,          // a leading picture of the random-access picture decoding started at
        unchecked,        // no first slice header could be read, or no stream is known
    };

    static constexpr std::size_t kRememberedPictures = 512; // per sequence, for telling repeats

    // Takes the stream's SPS and PPS, whole NAL units with their 2-byte headers; false when they
    // do not parse, and every unit is then unchecked. Forgets every picture.
    bool configure(const QByteArray &sps, const QByteArray &pps);
    // Forgets every picture: decoding starts afresh at the next random-access picture.
    void reset();
    // Judges the unit and, when it is decodable, notes its picture as decoded.
    Verdict admit(const QByteArray &accessUnit);

    bool configured() const { return stream_.has_value(); }

private:
    // Picture order count deltas of one short-term reference picture set, before and after.
    struct ShortTermSet {
        std::vector<std::int64_t> negative;
        std::vector<std::int64_t> positive;
    };
    struct LongTermEntry {
        std::int64_t pocLsb = 0;
        std::optional<std::int64_t> msbCycles; // present when the slice gives the POC in full
    };
    struct Stream {
        int pocLsbBits = 0;
        bool separateColourPlanes = false;
        int extraSliceHeaderBits = 0;
        bool outputFlagPresent = false;
        std::vector<ShortTermSet> shortTermSets;
        bool longTermPresent = false;
        std::vector<std::int64_t> longTermLsbs;
    };
    struct Slice {
        int type = 0;
        int temporalId = 0;
        std::int64_t pocLsb = 0;
        ShortTermSet shortTerm;
        std::vector<LongTermEntry> longTerm;
    };

    // st_ref_pic_set(index) of an SPS with `count` sets, of which `sets` have been read.
    static bool readShortTermSet(HevcFrameOrder::BitReader &reader, std::size_t index, std::size_t count,
                                 const std::vector<ShortTermSet> &sets, ShortTermSet &set);
    std::optional<Slice> readFirstSlice(const QByteArray &accessUnit) const;
    std::int64_t continuedPoc(std::int64_t lsb) const;
    bool held(std::int64_t poc) const;
    // Whether `ref` is the picture a long-term entry of the picture `poc` (slice POC LSB `lsb`) names.
    bool matchesLongTerm(const LongTermEntry &entry, std::int64_t ref, std::int64_t poc, std::int64_t lsb) const;
    void hold(const Slice &slice, std::int64_t poc);

    std::optional<Stream> stream_;
    bool fresh_ = true;
    bool skipLeading_ = false;          // the last random-access picture started decoding
    std::vector<std::int64_t> refs_;    // POCs the decoder holds for reference
    std::vector<std::int64_t> decoded_; // POCs decoded since the last random-access picture
    std::optional<std::int64_t> newestPoc_;
    std::int64_t prevTid0Poc_ = 0;
};

} // namespace Quorvane
