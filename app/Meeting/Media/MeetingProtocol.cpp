/*
 * Reads and builds the socket meeting's binary frames and converts H.264 data between its
 * start-code, length-prefixed and avcC forms. The parsers check size and tag before reading a
 * field, because byteAt(), be16() and be32() leave the bounds to their caller. The H.264 scans
 * share forEachLengthPrefixed(), which hands each unit to a visitor; parameterSets() converts
 * Annex B input first. formatDescription() leads from an avcC record or a bare SPS and PPS to a
 * description, and avcC() leads back.
 */
#include "app/Meeting/Media/MeetingProtocol.h"

#include "sdk/ScreenShare/AnnexB.h"

#include <QString>

namespace MeetingProtocol {

namespace {

std::uint8_t byteAt(const QByteArray &data, qsizetype offset)
{
    return static_cast<std::uint8_t>(data[offset]);
}

std::uint16_t be16(const QByteArray &data, qsizetype offset)
{
    return std::uint16_t((byteAt(data, offset) << 8) | byteAt(data, offset + 1));
}

// Calls `unit` with each complete length-prefixed NAL unit until a zero length, fewer than four
// remaining bytes or a unit running past the end; `unit` returns false to stop early.
template <typename Visit> void forEachLengthPrefixed(const QByteArray &avcc, Visit unit)
{
    // 64-bit arithmetic: a hostile length near 2^32 cannot wrap the bounds check.
    const std::int64_t n = avcc.size();
    std::int64_t offset = 0;
    // The bytes 00 00 00 02 65 88 hold one unit of two bytes: offset moves from 0 to 6 and the
    // loop ends.
    while (offset + 4 <= n) {
        const std::int64_t length = be32(avcc, qsizetype(offset));
        if (length == 0 || offset + 4 + length > n)
            return;
        if (!unit(avcc.mid(qsizetype(offset + 4), qsizetype(length))))
            return;
        offset += 4 + length;
    }
}

int nalType(const QByteArray &unit)
{
    // The type is the low five bits, so 0x65 gives 5. The unit must not be empty, which the walker
    // ensures by stopping at a zero length.
    return byteAt(unit, 0) & 0x1F;
}

// Reads `count` entries of a 16-bit length and that many bytes from `offset` on, keeping the last;
// absent when one does not fit.
std::optional<QByteArray> lastEntry(const QByteArray &record, qsizetype &offset, int count)
{
    // offset ends up right behind the last entry, where the caller reads on. A count of zero gives
    // an empty array, not an absent one, so callers must refuse that case themselves.
    QByteArray last;
    for (int i = 0; i < count; ++i) {
        if (offset + 2 > record.size())
            return std::nullopt;
        const qsizetype length = be16(record, offset);
        if (offset + 2 + length > record.size())
            return std::nullopt;
        last = record.mid(offset + 2, length);
        offset += 2 + length;
    }
    return last;
}

} // namespace

std::optional<VideoHeader> parseVideo(const QByteArray &message)
{
    // The extra byte demands a payload: a message of 20 bytes is refused, one of 21 carries a
    // single byte.
    if (message.size() < kVideoHeaderLength + 1)
        return std::nullopt;
    const std::uint8_t tag = byteAt(message, 0);
    if (tag < 0xB1 || tag > 0xB4)
        return std::nullopt;
    VideoHeader header;
    header.tag = tag;
    // Only the lowest bit of this byte counts, and bytes 2 and 3 are not read.
    header.keyframe = (byteAt(message, 1) & 1) != 0;
    header.uid = be32(message, 4);
    header.seq = be32(message, 8);
    header.timestampMs = be32(message, 12);
    header.width = be16(message, 16);
    header.height = be16(message, 18);
    header.payload = message.mid(kVideoHeaderLength);
    return header;
}

std::optional<AudioMix> parseAudioMix(const QByteArray &message)
{
    if (message.size() < kAudioHeaderLength + 1 || byteAt(message, 0) != kAudioMixTag)
        return std::nullopt;
    return AudioMix {be32(message, 1), be32(message, 5), message.mid(kAudioHeaderLength)};
}

QByteArray audioFrame(std::uint32_t seq, std::uint32_t timestampMs, const QByteArray &pcm)
{
    QByteArray frame;
    frame.reserve(pcm.size() + kAudioHeaderLength);
    frame.append(char(kAudioTag));
    appendBE32(frame, seq);
    appendBE32(frame, timestampMs);
    frame.append(pcm);
    return frame;
}

std::uint32_t be32(const QByteArray &data, qsizetype offset)
{
    return (std::uint32_t(byteAt(data, offset)) << 24) | (std::uint32_t(byteAt(data, offset + 1)) << 16) |
           (std::uint32_t(byteAt(data, offset + 2)) << 8) | std::uint32_t(byteAt(data, offset + 3));
}

void appendBE32(QByteArray &data, std::uint32_t value)
{
    const char field[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    data.append(field, 4);
}

void appendBE16(QByteArray &data, std::uint16_t value)
{
    const char field[2] = {char(value >> 8), char(value)};
    data.append(field, 2);
}

QString h264CodecString(const QByteArray &avcC)
{
    if (avcC.size() < 4)
        return QStringLiteral("avc1.4D401F");
    // A record that starts 01 64 00 1F gives "avc1.64001F".
    return QString::asprintf("avc1.%02X%02X%02X", byteAt(avcC, 1), byteAt(avcC, 2), byteAt(avcC, 3));
}

bool containsIDR(const QByteArray &avcc)
{
    bool idr = false;
    forEachLengthPrefixed(avcc, [&](const QByteArray &unit) {
        // Returning false at the first IDR slice ends the walk with idr still true; otherwise the
        // last unit leaves it false.
        idr = nalType(unit) == 5;
        return !idr;
    });
    return idr;
}

std::optional<QByteArray> avcC(const FormatDescription &description)
{
    if (description.parameterSets.size() < 2)
        return std::nullopt;
    const QByteArray &sps = description.parameterSets[0];
    const QByteArray &pps = description.parameterSets[1];
    // The record copies bytes 1 to 3 of the SPS, so four must be there, and both sizes must fit a
    // 16-bit length field.
    if (sps.size() < 4 || pps.isEmpty() || sps.size() > 0xFFFF || pps.size() > 0xFFFF)
        return std::nullopt;
    QByteArray record;
    // The 11 fixed bytes are six up to the SPS count, two for the SPS length, one for the PPS
    // count and two for the PPS length.
    record.reserve(sps.size() + pps.size() + 11);
    // The low two bits of 0xFF hold the length size less one, so 3 means four bytes; the low five
    // bits of 0xE1 say one SPS.
    record.append(char(0x01)).append(sps.mid(1, 3)).append(char(0xFF)).append(char(0xE1));
    appendBE16(record, std::uint16_t(sps.size()));
    record.append(sps).append(char(0x01));
    appendBE16(record, std::uint16_t(pps.size()));
    record.append(pps);
    return record;
}

bool isLengthPrefixed(const QByteArray &data)
{
    const std::int64_t n = data.size();
    std::int64_t end = 0;
    bool whole = true;
    forEachLengthPrefixed(data, [&](const QByteArray &unit) {
        end += 4 + unit.size();
        whole = (byteAt(unit, 0) & 0x80) == 0; // forbidden_zero_bit
        return whole;
    });
    // The walker returns silently at a bad length, which leaves end short of n, so comparing the
    // two exposes trailing or cut-off data. Empty data fails on end > 0.
    return whole && end > 0 && end == n;
}

bool looksLikeAnnexB(const QByteArray &data)
{
    if (isLengthPrefixed(data))
        return false;
    if (data.size() < 3 || byteAt(data, 0) != 0 || byteAt(data, 1) != 0)
        return false;
    return byteAt(data, 2) == 1 || (data.size() >= 4 && byteAt(data, 2) == 0 && byteAt(data, 3) == 1);
}

QByteArray annexBToAVCC(const QByteArray &data)
{
    if (!looksLikeAnnexB(data))
        return data;
    return Quorvane::AnnexB::annexBToAvcc(data);
}

std::optional<ParameterSets> parameterSets(const QByteArray &accessUnit)
{
    std::optional<QByteArray> sps;
    std::optional<QByteArray> pps;
    forEachLengthPrefixed(annexBToAVCC(accessUnit), [&](const QByteArray &unit) {
        if (nalType(unit) == 7)
            sps = unit;
        else if (nalType(unit) == 8)
            pps = unit;
        // The walk goes on to the end, so that a later set replaces an earlier one.
        return true;
    });
    if (!sps || !pps)
        return std::nullopt;
    return ParameterSets {*sps, *pps};
}

std::optional<FormatDescription> formatDescription(const QByteArray &sps, const QByteArray &pps)
{
    if (sps.size() < 4 || pps.isEmpty())
        return std::nullopt;
    return FormatDescription::makeH264FmtDesc(sps, pps);
}

std::optional<FormatDescription> formatDescription(const QByteArray &avcC)
{
    // Eight bytes cover the six fixed ones and the first SPS length; lastEntry() checks the bounds
    // from there on.
    if (avcC.size() < 8)
        return std::nullopt;
    const int spsCount = byteAt(avcC, 5) & 0x1F;
    qsizetype offset = 6;
    const std::optional<QByteArray> sps = lastEntry(avcC, offset, spsCount);
    if (!sps || offset >= avcC.size())
        return std::nullopt;
    const int ppsCount = byteAt(avcC, offset);
    ++offset;
    if (ppsCount == 0)
        return std::nullopt;
    const std::optional<QByteArray> pps = lastEntry(avcC, offset, ppsCount);
    // An SPS count of zero passes lastEntry() with an empty result, so it is refused here.
    if (!pps || spsCount == 0 || sps->isEmpty() || pps->isEmpty())
        return std::nullopt;
    return formatDescription(*sps, *pps);
}

} // namespace MeetingProtocol
