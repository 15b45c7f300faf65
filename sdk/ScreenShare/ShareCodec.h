#pragma once

#include <QByteArray>

#include <functional>
#include <optional>

namespace Quorvane {

// The two codecs a share receiver understands; an undetermined codec is an absent value.
enum class ShareCodec { hevc, h264 };

namespace ShareCodecs {

// Calls `header` with the first byte of each NAL unit of an Annex B buffer, in order. A start code
// counts only when its header byte lies inside the buffer.
void forEachNalHeader(const QByteArray &annexB, const std::function<void(unsigned char)> &header);

// The codec of an Annex B access unit, judged by its NAL unit types: H.264 when it holds an H.264
// SPS and PPS, H.265 when it holds a random-access slice or all three H.265 parameter sets.
std::optional<ShareCodec> sniff(const QByteArray &accessUnit);

// Whether a decoder of `codec` can start at this access unit: it holds an H.265 random-access
// (IRAP) slice, or an H.264 IDR slice.
bool isRandomAccess(const QByteArray &accessUnit, ShareCodec codec);

} // namespace ShareCodecs
} // namespace Quorvane
