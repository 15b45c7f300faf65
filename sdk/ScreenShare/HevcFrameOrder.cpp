/*
 * Reads from HEVC NAL units just enough header fields to find a picture's order count and to
 * recognise random-access pictures. The parameter set parsers come first: the SPS gives the width
 * of the order count field and the reorder depth, the PPS gives the optional slice header bits,
 * and slicePocLsb needs these values to find its field. All parsing runs through a BitReader whose
 * valid_ flag stays false after a failed read, so callers can read several fields and check once
 * at the end.
 */
#include "sdk/ScreenShare/HevcFrameOrder.h"

#include <algorithm>

namespace Quorvane::HevcFrameOrder {

// Drops each 03 that follows two zero bytes, so 00 00 03 01 is stored as 00 00 01. Bit positions
// would shift from there on if it stayed in.
BitReader::BitReader(const QByteArray &rbsp)
{
    bytes_.reserve(std::size_t(rbsp.size()));
    int zeros = 0;
    for (qsizetype i = 0; i < rbsp.size(); ++i) {
        auto byte = static_cast<std::uint8_t>(rbsp[i]);
        if (zeros >= 2 && byte == 0x03) {
            zeros = 0;
            if (++i >= rbsp.size())
                break; // a trailing 03 is dropped
            // Taken without the 03 test, and the zero count restarts with it.
            byte = static_cast<std::uint8_t>(rbsp[i]);
        }
        bytes_.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
}

// Reads n bits, most significant first. Running out of data clears valid_ and returns the bits
// gathered so far, so the result means nothing until valid() is checked.
std::uint64_t BitReader::u(int n)
{
    if (n > 64 || n < 0) {
        valid_ = false;
        return 0;
    }
    std::uint64_t value = 0;
    const std::uint64_t total = std::uint64_t(bytes_.size()) * 8;
    for (int k = 0; k < n; ++k) {
        if (position_ >= total) {
            valid_ = false;
            return value;
        }
        const std::uint8_t byte = bytes_[std::size_t(position_ / 8)];
        value = (value << 1) | ((byte >> (7 - position_ % 8)) & 1u);
        ++position_;
    }
    return value;
}

// Exp-Golomb code: the leading zeros give the suffix length. For 00101 there are two zeros and the
// suffix 01, so the result is 4 - 1 + 1 = 4. Failure returns -1, which no real value can be.
std::int64_t BitReader::ue()
{
    const std::uint64_t total = std::uint64_t(bytes_.size()) * 8;
    int zeros = 0;
    while (true) {
        if (position_ >= total) {
            valid_ = false;
            return -1;
        }
        const bool bit = (bytes_[std::size_t(position_ / 8)] >> (7 - position_ % 8)) & 1u;
        ++position_;
        if (bit)
            break;
        if (++zeros > 32) {
            valid_ = false;
            return -1;
        }
    }
    const std::uint64_t suffix = u(zeros);
    if (!valid_)
        return -1;
    return std::int64_t((std::uint64_t(1) << zeros) - 1 + suffix);
}

bool skipProfileTierLevel(BitReader &reader, int maxSubLayersMinus1)
{
    for (const int bits : {2, 1, 5, 32, 4, 44, 8})
        reader.u(bits);
    const int n = maxSubLayersMinus1;
    if (n > 0) {
        std::vector<std::pair<bool, bool>> present;
        for (int i = 0; i < n; ++i) {
            const bool profile = reader.u(1);
            const bool level = reader.u(1);
            present.emplace_back(profile, level);
        }
        if (n <= 7) {
            // The flags are padded to eight pairs once a sub-layer exists: with n = 2, four flag
            // bits and twelve padding bits make 16.
            for (int i = n; i < 8; ++i)
                reader.u(2);
        }
        for (const auto &[profile, level] : present) {
            if (profile)
                return false; // sub-layer profile data is not supported
            if (level)
                reader.u(8);
        }
    }
    return reader.valid();
}

std::optional<SpsHead> readSpsHead(BitReader &r)
{
    r.u(4);
    const int maxSubLayersMinus1 = int(r.u(3));
    r.u(1);
    if (!skipProfileTierLevel(r, maxSubLayersMinus1))
        return std::nullopt;
    SpsHead head;
    r.ue();
    if (r.ue() == 3)
        head.separateColourPlanes = r.u(1);
    r.ue();
    r.ue();
    if (r.u(1)) {
        for (int i = 0; i < 4; ++i)
            r.ue();
    }
    r.ue();
    r.ue();
    const std::int64_t k = r.ue();
    // The field width is k + 4, so it stays within 4 to 16 bits; the failure value -1 is caught
    // here too.
    if (k < 0 || k > 12)
        return std::nullopt;
    const bool orderingInfoPresent = r.u(1);
    std::int64_t maxReorder = 0;
    // Without per-layer ordering info a single set is present, so the loop runs once; otherwise
    // the largest reorder depth of the sub-layers wins.
    for (int i = orderingInfoPresent ? 0 : maxSubLayersMinus1; i <= maxSubLayersMinus1; ++i) {
        r.ue();
        const std::int64_t reorder = r.ue();
        if (reorder < 0)
            return std::nullopt;
        maxReorder = std::max(maxReorder, reorder);
        r.ue();
    }
    if (!r.valid())
        return std::nullopt;
    head.info = SpsInfo {int(k) + 4, maxReorder};
    return head;
}

std::optional<SpsInfo> parseSPS(const QByteArray &nalUnit)
{
    if (nalUnit.size() < 3)
        return std::nullopt;
    // The two-byte NAL header is not part of the payload.
    BitReader r(nalUnit.mid(2));
    const auto head = readSpsHead(r);
    if (!head)
        return std::nullopt;
    return head->info;
}

std::optional<PpsInfo> parsePPS(const QByteArray &nalUnit)
{
    if (nalUnit.size() < 3)
        return std::nullopt;
    BitReader r(nalUnit.mid(2));
    r.ue();
    r.ue();
    r.u(1);
    const bool outputFlagPresent = r.u(1);
    const int extraBits = int(r.u(3));
    if (!r.valid())
        return std::nullopt;
    return PpsInfo {extraBits, outputFlagPresent};
}

std::vector<QByteArray> splitNALUnits(const QByteArray &accessUnit)
{
    const auto *b = reinterpret_cast<const unsigned char *>(accessUnit.constData());
    const qsizetype n = accessUnit.size();
    std::vector<QByteArray> units;
    qsizetype open = -1; // start of the open unit
    qsizetype i = 0;
    while (i < n) {
        qsizetype codeLength = 0;
        // The four-byte code is tested first, or its leading zero would end up at the tail of the
        // unit before it.
        if (n - i >= 4 && b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 0 && b[i + 3] == 1)
            codeLength = 4;
        else if (n - i >= 3 && b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1)
            codeLength = 3;
        if (codeLength == 0) {
            ++i;
            continue;
        }
        // Two start codes in a row yield no empty unit, and bytes before the first code are
        // ignored.
        if (open >= 0 && i > open)
            units.push_back(accessUnit.mid(open, i - open));
        i += codeLength;
        open = i;
    }
    if (open >= 0 && n > open)
        units.push_back(accessUnit.mid(open));
    return units;
}

// Returns the low bits of the order count from the first slice that carries them, or nothing when
// there is none or the header cannot be read.
std::optional<std::int64_t> slicePocLsb(const QByteArray &accessUnit, const StreamInfo &info)
{
    for (const QByteArray &unit : splitNALUnits(accessUnit)) {
        if (unit.size() < 2)
            continue;
        const auto header = static_cast<unsigned char>(unit[0]);
        const int type = (header >> 1) & 0x3F;
        // Types 32 and up are not slices, and IDR slices (19 and 20) carry no order count field,
        // so a unit holding only these gives nothing.
        if ((header & 0x40) || type == 19 || type == 20)
            continue;
        BitReader r(unit.mid(2));
        const bool firstSliceInPicture = r.u(1);
        // Types 16 to 23 have one extra flag before the PPS id.
        if ((header & 0x70) == 0x20)
            r.u(1);
        r.ue();
        // A later slice has a segment address next, which is not parsed here.
        if (!firstSliceInPicture)
            return std::nullopt;
        r.u(info.extraSliceHeaderBits);
        r.ue();
        if (info.outputFlagPresent)
            r.u(1);
        if (info.pocLsbBits > 64 || info.pocLsbBits < 0)
            return std::nullopt;
        const std::uint64_t lsb = r.u(info.pocLsbBits);
        if (!r.valid())
            return std::nullopt;
        return std::int64_t(lsb);
    }
    return std::nullopt;
}

bool hasIRAPPicture(const QByteArray &accessUnit)
{
    const auto units = splitNALUnits(accessUnit);
    return std::any_of(units.begin(), units.end(), [](const QByteArray &unit) {
        // The mask keeps the upper three type bits, matching types 16 to 23: header byte 0x26
        // (type 19) gives 0x20, while 0x40 (type 32) does not. IDR pictures count here although
        // slicePocLsb passes over them.
        return unit.size() >= 2 && (static_cast<unsigned char>(unit[0]) & 0x70) == 0x20;
    });
}

} // namespace Quorvane::HevcFrameOrder
