#pragma once

#include <QByteArray>

#include <functional>

// Conversions between the relay's Annex B access units (start codes) and the length-prefixed form
// with 4-byte big-endian lengths that encoders and decoders of the other form use.
namespace Quorvane::AnnexB {

// Length-prefixed units as Annex B with 4-byte start codes; a zero or truncated length ends the
// conversion, and what came before it is the result.
QByteArray avccToAnnexB(const QByteArray &lengthPrefixed);

// Annex B units, each prefixed by the low 32 bits of its length.
QByteArray annexBToAvcc(const QByteArray &annexB);

// Calls `unit` with each non-empty NAL unit of an Annex B buffer (start codes of 3 or 4 bytes,
// bytes before the first one ignored); `begin` and `length` locate it in the buffer.
void forEachUnit(const QByteArray &annexB, const std::function<void(qsizetype begin, qsizetype length)> &unit);

} // namespace Quorvane::AnnexB
