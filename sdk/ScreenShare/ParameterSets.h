#pragma once

#include "sdk/ScreenShare/ShareCodec.h"

#include <QByteArray>

#include <optional>

namespace Quorvane {

// The parameter sets of one access unit, each a whole NAL unit with its header bytes and without
// start code or length prefix. `vps` is absent for H.264 and for an H.265 unit that has none.
struct ParameterSets {
    std::optional<QByteArray> vps;
    QByteArray sps;
    QByteArray pps;

    bool operator==(const ParameterSets &) const = default;
};

// The last VPS, SPS and PPS (H.265) or SPS and PPS (H.264) of an Annex B access unit; absent
// unless both an SPS and a PPS are there.
std::optional<ParameterSets> parseParameterSets(const QByteArray &accessUnit, ShareCodec codec);

} // namespace Quorvane
