/*
 * Judges whether a decoder can decode an access unit by modelling the set of POCs it still holds.
 * configure reads the SPS and PPS far enough to parse slice headers; admit then reads the first
 * slice, rebuilds its full POC and compares its reference sets with refs_. Only a decodable
 * verdict goes through hold, which replaces refs_ and moves the POC state on, so units must be
 * offered in decoding order. The other verdicts leave the state as it was.
 */
#include "sdk/ScreenShare/HevcReferenceTracker.h"

#include "sdk/ScreenShare/HevcFrameOrder.h"

#include <algorithm>

namespace Quorvane {

namespace {

using HevcFrameOrder::BitReader;

// These caps bound the loops and vectors that counts read from the bitstream would otherwise size.
constexpr std::size_t kMostShortTermSets = 64;
constexpr std::size_t kMostLongTermPictures = 32;
constexpr std::size_t kMostDeltas = 16; // each side of one reference picture set

bool isIdr(int type)
{
    return type == 19 || type == 20;
}

bool isBla(int type)
{
    return type >= 16 && type <= 18;
}

bool isIrap(int type)
{
    return type >= 16 && type <= 23;
}

// Leading pictures that may refer to pictures from before their random-access picture, which a
// decoder starting there does not have.
bool isRasl(int type)
{
    return type == 8 || type == 9;
}

// Pictures whose POC the next pictures' POCs are not derived from.
bool skippedForPocDerivation(int type)
{
    // Even types up to 14 are not referred to within their own temporal sub-layer, so type 0 is
    // skipped while type 1 is not.
    const bool subLayerNonReference = type <= 14 && type % 2 == 0;
    return subLayerNonReference || type == 6 || type == 7 || isRasl(type);
}

// The width of an index that picks one of n entries: 5 entries need 3 bits, and 1 entry needs
// none.
int ceilLog2(std::size_t n)
{
    int bits = 0;
    while ((std::size_t(1) << bits) < n)
        ++bits;
    return bits;
}

// The values are thrown away, but each must be read at its exact length, or every later SPS field
// would be read from the wrong bit.
void skipScalingListData(BitReader &r)
{
    for (int sizeId = 0; sizeId < 4; ++sizeId) {
        for (int matrixId = 0; matrixId < 6; matrixId += sizeId == 3 ? 3 : 1) {
            if (!r.u(1)) {
                r.ue(); // scaling_list_pred_matrix_id_delta
                continue;
            }
            // This gives 16 coefficients for the smallest size and 64 for the other three, where
            // larger matrices are coded at reduced resolution.
            const int coefficients = std::min(64, 1 << (4 + (sizeId << 1)));
            if (sizeId > 1)
                r.ue(); // scaling_list_dc_coef_minus8, se(v): as long as a ue(v)
            for (int i = 0; i < coefficients; ++i)
                r.ue(); // scaling_list_delta_coef, se(v)
        }
    }
}

std::int64_t lsbOf(std::int64_t poc, std::int64_t modulus)
{
    // The remainder of a negative POC is negative in C++, so the modulus is added before reducing
    // again: -3 with modulus 16 gives 13.
    return ((poc % modulus) + modulus) % modulus;
}

} // namespace

// Fills set either from explicitly coded gaps or by shifting an earlier set from sets. The result
// is appended to set, so callers pass an empty one; on false its contents are partial and must be
// dropped.
bool HevcReferenceTracker::readShortTermSet(BitReader &r, std::size_t index, std::size_t count,
                                            const std::vector<ShortTermSet> &sets, ShortTermSet &set)
{
    const bool predicted = index != 0 && r.u(1);
    if (!predicted) {
        const std::int64_t negatives = r.ue();
        const std::int64_t positives = r.ue();
        if (negatives < 0 || positives < 0 || std::size_t(negatives) > kMostDeltas ||
            std::size_t(positives) > kMostDeltas)
            return false;
        std::int64_t delta = 0;
        for (std::int64_t i = 0; i < negatives; ++i) {
            // Gaps are coded less one and add up: codes 0 and 1 give -1 and -3. A failed read
            // yields -1 and so adds nothing, and the valid check at the end rejects the set.
            delta -= r.ue() + 1;
            r.u(1); // used_by_curr_pic_s0_flag: a picture kept for later is looked up all the same
            set.negative.push_back(delta);
        }
        delta = 0;
        for (std::int64_t i = 0; i < positives; ++i) {
            delta += r.ue() + 1;
            r.u(1);
            set.positive.push_back(delta);
        }
        return r.valid();
    }
    // Inside the SPS the source is the set just before this one; a distance is coded only in a
    // slice header.
    std::size_t distance = 1;
    if (index == count) { // the slice header's own set may be predicted from any of the SPS's
        const std::int64_t minus1 = r.ue();
        if (minus1 < 0 || std::size_t(minus1) + 1 > index)
            return false;
        distance = std::size_t(minus1) + 1;
    }
    // The distance is at most index here, so the unsigned subtraction cannot wrap.
    if (index - distance >= sets.size())
        return false;
    const ShortTermSet &ref = sets[index - distance];
    const bool negativeSign = r.u(1);
    const std::int64_t magnitude = r.ue() + 1;
    // A failed read makes the magnitude 0 and is refused here.
    if (magnitude <= 0 || magnitude > 32768)
        return false;
    // Shifting by deltaRps makes the source's deltas relative to the new picture. With source
    // negatives -1 and -3, positive 2, deltaRps -1 and every entry kept, the result is negatives
    // -1, -2, -4 and positive 1. A delta that lands on 0 would be the picture itself and goes into
    // neither list.
    const std::int64_t deltaRps = negativeSign ? -magnitude : magnitude;
    const std::size_t negatives = ref.negative.size(), deltas = negatives + ref.positive.size();
    // Flags run over the negatives, then the positives; the extra last one stands for the source
    // set's own picture, whose delta is deltaRps itself.
    std::vector<bool> useDelta(deltas + 1, true);
    for (std::size_t j = 0; j <= deltas; ++j) {
        // The second bit exists only when the first is 0. It separates a picture merely kept for
        // later, which stays in the set, from one that is dropped.
        if (!r.u(1)) // used_by_curr_pic_flag
            useDelta[j] = r.u(1);
    }
    // The derivation of the predicted set, in the order the standard lists its entries.
    for (std::size_t j = ref.positive.size(); j-- > 0;) {
        const std::int64_t d = ref.positive[j] + deltaRps;
        if (d < 0 && useDelta[negatives + j])
            set.negative.push_back(d);
    }
    if (deltaRps < 0 && useDelta[deltas])
        set.negative.push_back(deltaRps);
    for (std::size_t j = 0; j < negatives; ++j) {
        const std::int64_t d = ref.negative[j] + deltaRps;
        if (d < 0 && useDelta[j])
            set.negative.push_back(d);
    }
    // Walked backwards because the most distant negative, shifted above zero, ends up nearest to
    // the new picture; both lists thus run from nearest to farthest.
    for (std::size_t j = negatives; j-- > 0;) {
        const std::int64_t d = ref.negative[j] + deltaRps;
        if (d > 0 && useDelta[j])
            set.positive.push_back(d);
    }
    if (deltaRps > 0 && useDelta[deltas])
        set.positive.push_back(deltaRps);
    for (std::size_t j = 0; j < ref.positive.size(); ++j) {
        const std::int64_t d = ref.positive[j] + deltaRps;
        if (d > 0 && useDelta[negatives + j])
            set.positive.push_back(d);
    }
    return r.valid() && set.negative.size() <= kMostDeltas && set.positive.size() <= kMostDeltas;
}

bool HevcReferenceTracker::configure(const QByteArray &sps, const QByteArray &pps)
{
    // Cleared first and assigned again only after the whole parse succeeds, so a failed call
    // cannot leave the previous stream's parameters in use.
    stream_.reset();
    reset();
    const auto ppsInfo = HevcFrameOrder::parsePPS(pps);
    if (sps.size() < 3 || !ppsInfo)
        return false;
    // readSpsHead leaves the reader just after the ordering info, and the fields below must be
    // consumed in bitstream order from there.
    BitReader r(sps.mid(2));
    const auto head = HevcFrameOrder::readSpsHead(r);
    if (!head)
        return false;
    Stream stream;
    stream.pocLsbBits = head->info.pocLsbBits;
    stream.separateColourPlanes = head->separateColourPlanes;
    stream.extraSliceHeaderBits = ppsInfo->extraSliceHeaderBits;
    stream.outputFlagPresent = ppsInfo->outputFlagPresent;
    for (int i = 0; i < 6; ++i)
        r.ue();           // coding and transform block sizes, transform hierarchy depths
    // The short circuit matters: the second flag is in the bitstream only when the first is 1.
    if (r.u(1) && r.u(1)) // scaling_list_enabled_flag, sps_scaling_list_data_present_flag
        skipScalingListData(r);
    r.u(1);       // amp_enabled_flag
    r.u(1);       // sample_adaptive_offset_enabled_flag
    if (r.u(1)) { // pcm_enabled_flag
        r.u(4);
        r.u(4);
        r.ue();
        r.ue();
        r.u(1);
    }
    const std::int64_t sets = r.ue();
    if (sets < 0 || std::size_t(sets) > kMostShortTermSets)
        return false;
    for (std::int64_t i = 0; i < sets; ++i) {
        ShortTermSet set;
        // Sets are stored as they are read because the next one may be predicted from them.
        if (!readShortTermSet(r, std::size_t(i), std::size_t(sets), stream.shortTermSets, set))
            return false;
        stream.shortTermSets.push_back(std::move(set));
    }
    stream.longTermPresent = r.u(1);
    if (stream.longTermPresent) {
        const std::int64_t count = r.ue();
        if (count < 0 || std::size_t(count) > kMostLongTermPictures)
            return false;
        for (std::int64_t i = 0; i < count; ++i) {
            stream.longTermLsbs.push_back(std::int64_t(r.u(stream.pocLsbBits)));
            r.u(1); // used_by_curr_pic_lt_sps_flag
        }
    }
    // One check covers all the unchecked reads above, since an invalid reader stays invalid.
    if (!r.valid())
        return false;
    stream_ = std::move(stream);
    return true;
}

// Leaves stream_ alone, so slice headers can still be parsed and the next random-access picture
// can start a sequence without another configure.
void HevcReferenceTracker::reset()
{
    fresh_ = true;
    skipLeading_ = false;
    refs_.clear();
    decoded_.clear();
    newestPoc_.reset();
    prevTid0Poc_ = 0;
}

// Needs stream_ to be set, which admit checks first. Absent means the header could not be followed
// to the end of its reference sets.
std::optional<HevcReferenceTracker::Slice> HevcReferenceTracker::readFirstSlice(const QByteArray &accessUnit) const
{
    const Stream &stream = *stream_;
    for (const QByteArray &unit : HevcFrameOrder::splitNALUnits(accessUnit)) {
        if (unit.size() < 3)
            continue;
        const auto header = static_cast<unsigned char>(unit[0]);
        const auto second = static_cast<unsigned char>(unit[1]);
        Slice slice;
        // The type sits in bits 1 to 6 of the first byte: 0x26 gives 19, an IDR picture. The layer
        // number straddles both bytes.
        slice.type = (header >> 1) & 0x3F;
        const int layer = ((header & 1) << 5) | (second >> 3);
        // Parameter sets, other non-slice units and units of other layers are passed over in
        // search of the first base-layer slice.
        if (slice.type >= 32 || layer != 0)
            continue;
        // Coded plus one, so a low field of 1 means temporal layer 0.
        slice.temporalId = (second & 7) - 1;
        BitReader r(unit.mid(2));
        if (!r.u(1)) // first_slice_segment_in_pic_flag: the picture's first segment carries the references
            return std::nullopt;
        if (isIrap(slice.type))
            r.u(1); // no_output_of_prior_pics_flag
        r.ue();     // slice_pic_parameter_set_id
        r.u(stream.extraSliceHeaderBits);
        r.ue(); // slice_type
        if (stream.outputFlagPresent)
            r.u(1);
        if (stream.separateColourPlanes)
            r.u(2);
        // An IDR slice codes neither a POC nor reference sets, so those fields keep their zero and
        // empty defaults.
        if (!isIdr(slice.type)) {
            slice.pocLsb = std::int64_t(r.u(stream.pocLsbBits));
            if (!r.u(1)) { // short_term_ref_pic_set_sps_flag
                const std::size_t sets = stream.shortTermSets.size();
                // Passing the number of sets as both index and count marks this as the slice's own
                // set, which turns on the coded distance.
                if (!readShortTermSet(r, sets, sets, stream.shortTermSets, slice.shortTerm))
                    return std::nullopt;
            } else {
                const std::size_t sets = stream.shortTermSets.size();
                // With one set the index is implied and takes no bits; with none, index 0 fails
                // the test below.
                const std::size_t index = sets > 1 ? std::size_t(r.u(ceilLog2(sets))) : 0;
                if (index >= sets)
                    return std::nullopt;
                slice.shortTerm = stream.shortTermSets[index];
            }
            if (stream.longTermPresent) {
                const std::size_t inSps = stream.longTermLsbs.size();
                const std::int64_t fromSps = inSps > 0 ? r.ue() : 0;
                const std::int64_t inSlice = r.ue();
                if (fromSps < 0 || inSlice < 0 || std::size_t(fromSps) > inSps ||
                    std::size_t(fromSps + inSlice) > kMostLongTermPictures)
                    return std::nullopt;
                std::int64_t cycles = 0;
                for (std::int64_t i = 0; i < fromSps + inSlice; ++i) {
                    LongTermEntry entry;
                    if (i < fromSps) {
                        const std::size_t index = inSps > 1 ? std::size_t(r.u(ceilLog2(inSps))) : 0;
                        if (index >= inSps)
                            return std::nullopt;
                        entry.pocLsb = stream.longTermLsbs[index];
                    } else {
                        entry.pocLsb = std::int64_t(r.u(stream.pocLsbBits));
                        r.u(1); // used_by_curr_pic_lt_flag
                    }
                    const bool msbPresent = r.u(1);
                    const std::int64_t cycle = msbPresent ? r.ue() : 0;
                    // Cycle counts are coded as differences, so 1 then 2 mean 1 and 3. The sum
                    // restarts at the first entry coded in the slice, and an entry without the
                    // flag carries it on unchanged.
                    cycles = i == 0 || i == fromSps ? cycle : cycle + cycles;
                    if (msbPresent)
                        entry.msbCycles = cycles;
                    slice.longTerm.push_back(entry);
                }
            }
        }
        if (!r.valid())
            return std::nullopt;
        return slice;
    }
    return std::nullopt;
}

// Picks the POC with this LSB closest to prevTid0Poc_. With 8 LSB bits and a previous POC of 250,
// LSB 4 gives 260; from 260, LSB 250 gives 250 again.
std::int64_t HevcReferenceTracker::continuedPoc(std::int64_t lsb) const
{
    const std::int64_t modulus = std::int64_t(1) << stream_->pocLsbBits;
    const std::int64_t prevLsb = lsbOf(prevTid0Poc_, modulus);
    std::int64_t msb = prevTid0Poc_ - prevLsb;
    if (lsb < prevLsb && prevLsb - lsb >= modulus / 2)
        msb += modulus;
    else if (lsb > prevLsb && lsb - prevLsb > modulus / 2)
        msb -= modulus;
    return msb + lsb;
}

bool HevcReferenceTracker::held(std::int64_t poc) const
{
    return std::find(refs_.begin(), refs_.end(), poc) != refs_.end();
}

bool HevcReferenceTracker::matchesLongTerm(const LongTermEntry &entry, std::int64_t ref, std::int64_t poc,
                                           std::int64_t lsb) const
{
    const std::int64_t modulus = std::int64_t(1) << stream_->pocLsbBits;
    // With modulus 16, a picture at POC 37 (LSB 5) naming LSB 3 one cycle back means 37 - 16 - 2 =
    // 19. Without cycles, every held POC with that LSB matches.
    if (entry.msbCycles)
        return ref == poc - *entry.msbCycles * modulus - (lsb - entry.pocLsb);
    return lsbOf(ref, modulus) == entry.pocLsb;
}

// Entries that are not in refs_ are passed over, so admit must have judged completeness
// beforehand. The picture itself joins the new list, available to those that follow.
void HevcReferenceTracker::hold(const Slice &slice, std::int64_t poc)
{
    // The slice's reference picture set is everything kept: the rest is gone for good.
    std::vector<std::int64_t> kept;
    for (const auto *side : {&slice.shortTerm.negative, &slice.shortTerm.positive})
        for (const std::int64_t delta : *side)
            if (held(poc + delta))
                kept.push_back(poc + delta);
    for (const LongTermEntry &entry : slice.longTerm)
        for (const std::int64_t ref : refs_)
            if (matchesLongTerm(entry, ref, poc, slice.pocLsb))
                kept.push_back(ref);
    kept.push_back(poc);
    // Replaced only now, because held and the long-term search above still need the old list.
    refs_ = std::move(kept);
    decoded_.push_back(poc);
    if (decoded_.size() > kRememberedPictures)
        decoded_.erase(decoded_.begin());
    // The maximum, not the last: after decoding 0, 4, 2 the newest in output order is still 4.
    newestPoc_ = newestPoc_ ? std::max(*newestPoc_, poc) : poc;
    // Limited to these pictures to match the anchor the encoder counts from; moving it on others
    // could put later POCs a whole modulus off.
    if (slice.temporalId == 0 && !skippedForPocDerivation(slice.type))
        prevTid0Poc_ = poc;
    fresh_ = false;
}

HevcReferenceTracker::Verdict HevcReferenceTracker::admit(const QByteArray &accessUnit)
{
    if (!stream_)
        return Verdict::unchecked;
    const std::optional<Slice> slice = readFirstSlice(accessUnit);
    if (!slice)
        return Verdict::unchecked;
    if (isIrap(slice->type)) {
        const bool startsSequence = fresh_ || isIdr(slice->type) || isBla(slice->type);
        if (startsSequence) {
            // Its POC has no most significant part, and nothing before it is held.
            const std::int64_t poc = isIdr(slice->type) ? 0 : slice->pocLsb;
            reset();
            // Set after reset, which clears it. IDR pictures have no RASL pictures to skip.
            skipLeading_ = !isIdr(slice->type);
            hold(*slice, poc);
            return Verdict::decodable;
        }
        const std::int64_t poc = continuedPoc(slice->pocLsb);
        // Every picture before a random-access picture in decoding order precedes it in output
        // order: one that does not follow the newest picture is a repeat.
        if (newestPoc_ && poc <= *newestPoc_)
            return Verdict::repeat;
        // Decoding was already under way before this picture, so its RASL pictures may find their
        // references and are judged like others.
        skipLeading_ = false;
        decoded_.clear();
        hold(*slice, poc);
        return Verdict::decodable;
    }
    // Without a random-access picture there is neither a POC to continue from nor a held
    // reference.
    if (fresh_)
        return Verdict::missingReference;
    if (isRasl(slice->type) && skipLeading_)
        return Verdict::leading;
    const std::int64_t poc = continuedPoc(slice->pocLsb);
    // Comes before the reference test, since a repeat whose references are still held would
    // otherwise pass as decodable.
    if (std::find(decoded_.begin(), decoded_.end(), poc) != decoded_.end())
        return Verdict::repeat;
    bool complete = true;
    for (const auto *side : {&slice->shortTerm.negative, &slice->shortTerm.positive})
        for (const std::int64_t delta : *side)
            complete = complete && held(poc + delta);
    for (const LongTermEntry &entry : slice->longTerm)
        complete = complete && std::any_of(refs_.begin(), refs_.end(), [&](std::int64_t ref) {
                       return matchesLongTerm(entry, ref, poc, slice->pocLsb);
                   });
    // With references gone, the POC decides: if the newest is 40, a picture at 36 counts as a
    // repeat and one at 44 as following a loss.
    if (!complete)
        return newestPoc_ && poc < *newestPoc_ ? Verdict::repeat : Verdict::missingReference;
    hold(*slice, poc);
    return Verdict::decodable;
}

} // namespace Quorvane
