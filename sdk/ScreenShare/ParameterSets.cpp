#include "sdk/ScreenShare/ParameterSets.h"

#include "sdk/ScreenShare/AnnexB.h"

namespace Quorvane {

std::optional<ParameterSets> parseParameterSets(const QByteArray &accessUnit, ShareCodec codec)
{
    std::optional<QByteArray> vps, sps, pps;
    AnnexB::forEachUnit(accessUnit, [&](qsizetype begin, qsizetype length) {
        if (length < 2)
            return;
        const auto header = static_cast<unsigned char>(accessUnit[begin]);
        const QByteArray unit = accessUnit.mid(begin, length);
        if (codec == ShareCodec::hevc) {
            switch ((header >> 1) & 0x3F) {
            case 32:
                vps = unit;
                break;
            case 33:
                sps = unit;
                break;
            case 34:
                pps = unit;
                break;
            default:
                break;
            }
        } else {
            switch (header & 0x1F) {
            case 7:
                sps = unit;
                break;
            case 8:
                pps = unit;
                break;
            default:
                break;
            }
        }
    });
    if (!sps || !pps)
        return std::nullopt;
    return ParameterSets {vps, *sps, *pps};
}

} // namespace Quorvane
