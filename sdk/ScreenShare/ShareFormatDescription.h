#pragma once

#include "sdk/ScreenShare/ShareCodec.h"

#include <QByteArray>

#include <optional>
#include <vector>

namespace Quorvane {

// What a decoder is set up from: the codec, its parameter sets (whole NAL units, in the order
// VPS, SPS, PPS) and the length-prefix width of the units it will be fed. Made only for parameter
// sets on which libavcodec opens a decoder.
struct ShareFormatDescription {
    static constexpr int kNalUnitHeaderLength = 4;

    ShareCodec codec = ShareCodec::hevc;
    std::vector<QByteArray> parameterSets;
    int nalUnitHeaderLength = kNalUnitHeaderLength;

    // The parameter sets as one Annex B buffer, 4-byte start codes.
    QByteArray annexB() const;

    // Absent, after a "receiver: " log line with libavcodec's status, when the units are refused.
    static std::optional<ShareFormatDescription> makeHEVCFmtDesc(const std::optional<QByteArray> &vps,
                                                                 const QByteArray &sps, const QByteArray &pps);
    static std::optional<ShareFormatDescription> makeH264FmtDesc(const QByteArray &sps, const QByteArray &pps);
};

} // namespace Quorvane
