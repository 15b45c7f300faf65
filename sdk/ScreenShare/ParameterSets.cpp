/*
 * Scans an access unit's NAL units and copies out the parameter sets, a later one replacing an
 * earlier one of the same type.
 */
#include "sdk/ScreenShare/ParameterSets.h"

#include "sdk/ScreenShare/AnnexB.h"

namespace Quorvane {

std::optional<ParameterSets> parseParameterSets(const QByteArray &accessUnit, ShareCodec codec)
{
    std::optional<QByteArray> vps, sps, pps;
    AnnexB::forEachUnit(accessUnit, [&](qsizetype begin, qsizetype length) {
        // Also guards the header read below against an empty unit.
        if (length < 2)
            return;
        const auto header = static_cast<unsigned char>(accessUnit[begin]);
        // H.265 keeps the type in bits 1 to 6, H.264 in the low five: 0x42 gives 33 and 0x67 gives
        // 7, each an SPS.
        const int type = codec == ShareCodec::hevc ? (header >> 1) & 0x3F : header & 0x1F;
        std::optional<QByteArray> *slot = nullptr;
        if (codec == ShareCodec::hevc)
            slot = type == 32 ? &vps : type == 33 ? &sps : type == 34 ? &pps : nullptr;
        else
            slot = type == 7 ? &sps : type == 8 ? &pps : nullptr;
        if (slot) // slices are not copied
            *slot = accessUnit.mid(begin, length);
    });
    if (!sps || !pps)
        return std::nullopt;
    return ParameterSets {vps, *sps, *pps};
}

} // namespace Quorvane
