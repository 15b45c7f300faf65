#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <vector>

// Just enough of the H.265 bitstream to put decoded pictures back in display order: the POC width
// and reorder depth from the SPS, the two PPS fields that shift the slice header, and the POC LSB
// of an access unit's first slice. Every read is bounds-checked, so hostile units give absent.
namespace Quorvane::HevcFrameOrder {

struct StreamInfo {
    int pocLsbBits = 0;                 // 4..16
    std::int64_t maxNumReorderPics = 0; // >= 0
    int extraSliceHeaderBits = 0;       // 0..7
    bool outputFlagPresent = false;

    bool operator==(const StreamInfo &) const = default;
};

// Reads a NAL unit payload with its emulation-prevention bytes removed. Positions are 64-bit;
// reading past the end marks the reader invalid for good.
class BitReader {
public:
    explicit BitReader(const QByteArray &rbsp);

    // The next n bits, most significant first; n > 64 or running out marks the reader invalid.
    std::uint64_t u(int n);
    // The next Exp-Golomb unsigned value, or -1 (and invalid) when it cannot be read.
    std::int64_t ue();

    bool valid() const { return valid_; }
    const std::vector<std::uint8_t> &bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint64_t position_ = 0; // bit 0 is the most significant bit of the first byte
    bool valid_ = true;
};

struct SpsInfo {
    int pocLsbBits = 0;
    std::int64_t maxNumReorderPics = 0;
    bool operator==(const SpsInfo &) const = default;
};

struct PpsInfo {
    int extraSliceHeaderBits = 0;
    bool outputFlagPresent = false;
    bool operator==(const PpsInfo &) const = default;
};

// What an SPS says up to and including its sub-layer ordering info.
struct SpsHead {
    SpsInfo info;
    bool separateColourPlanes = false;
};

// Skips profile_tier_level; sub-layer profile data is not supported and invalidates the reader.
bool skipProfileTierLevel(BitReader &reader, int maxSubLayersMinus1);
// Reads an SPS payload (its 2-byte header dropped) up to the end of its sub-layer ordering info,
// leaving the reader there for a caller that reads on.
std::optional<SpsHead> readSpsHead(BitReader &reader);
// From one SPS or PPS NAL unit with its 2-byte header.
std::optional<SpsInfo> parseSPS(const QByteArray &nalUnit);
std::optional<PpsInfo> parsePPS(const QByteArray &nalUnit);
// The NAL units of an Annex B access unit, without start codes; none without a start code. Unlike
// AnnexB::forEachUnit, a start code in the last three bytes still ends the unit before it.
std::vector<QByteArray> splitNALUnits(const QByteArray &accessUnit);
// The POC LSB of the first slice (not IDR) that starts its picture; absent otherwise.
std::optional<std::int64_t> slicePocLsb(const QByteArray &accessUnit, const StreamInfo &info);
// True when a NAL unit of types 16..23 (random access) is in the access unit.
bool hasIRAPPicture(const QByteArray &accessUnit);

} // namespace Quorvane::HevcFrameOrder
