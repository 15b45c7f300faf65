/*
 * Rewrites H.265 access units between length-prefixed and start-code framing, copying the payload
 * bytes unchanged. One direction walks the lengths itself; the other is built on the start-code
 * scanner, which hands out offsets into the caller's buffer instead of copies. No call depends on
 * an earlier one.
 */
#include "sdk/ScreenShare/AnnexB.h"

#include <cstdint>

namespace Quorvane::AnnexB {

namespace {

const unsigned char *bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

void appendBigEndian32(QByteArray &out, std::uint32_t value)
{
    const char field[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(field, 4);
}

} // namespace

QByteArray avccToAnnexB(const QByteArray &lengthPrefixed)
{
    static const QByteArray startCode("\x00\x00\x00\x01", 4);
    const unsigned char *b = bytes(lengthPrefixed);
    // 64-bit arithmetic: a hostile length near 2^32 cannot wrap the bounds check.
    const std::int64_t n = lengthPrefixed.size();
    QByteArray out;
    std::int64_t o = 0;
    while (o + 4 <= n) {
        // Each byte is widened before its shift, so a first byte of 0x80 or more still gives a
        // positive length. Bytes 00 00 01 02 give 258.
        const std::int64_t length = (std::int64_t(b[o]) << 24) | (std::int64_t(b[o + 1]) << 16) |
                                    (std::int64_t(b[o + 2]) << 8) | std::int64_t(b[o + 3]);
        if (length == 0 || o + 4 + length > n)
            break;
        out.append(startCode);
        out.append(lengthPrefixed.constData() + o + 4, qsizetype(length));
        o += 4 + length;
    }
    return out;
}

void forEachUnit(const QByteArray &annexB, const std::function<void(qsizetype begin, qsizetype length)> &unit)
{
    const unsigned char *b = bytes(annexB);
    const qsizetype n = annexB.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype r = n - i;
        qsizetype codeLength = 0;
        if (r >= 4 && b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 0 && b[i + 3] == 1)
            codeLength = 4;
        else if (r >= 3 && b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1)
            codeLength = 3;
        if (codeLength == 0) {
            ++i;
            continue;
        }
        const qsizetype start = i + codeLength;
        qsizetype end = n;
        // A 4-byte code ends the unit at its first zero, so that zero is not taken as payload. In
        // 00 00 00 01 40 01 00 00 01 42 the units are (4, 2) and (9, 1).
        for (qsizetype j = start; j + 3 < n; ++j) {
            if (b[j] == 0 && b[j + 1] == 0 && (b[j + 2] == 1 || (b[j + 2] == 0 && b[j + 3] == 1))) {
                end = j;
                break;
            }
        }
        if (end > start)
            unit(start, end - start);
        // Resumes on the next start code itself. Two codes in a row make an empty unit, which is
        // skipped.
        i = end;
    }
}

QByteArray annexBToAvcc(const QByteArray &annexB)
{
    QByteArray out;
    forEachUnit(annexB, [&](qsizetype begin, qsizetype length) {
        appendBigEndian32(out, std::uint32_t(std::uint64_t(length) & 0xFFFFFFFFu));
        out.append(annexB.constData() + begin, length);
    });
    return out;
}

} // namespace Quorvane::AnnexB
