/*
 * Builds decoder descriptions from raw parameter sets and checks them before handing them out.
 * Both factories collect the units in decoder order and pass them to describe(), which compares
 * NAL types, joins the units through annexB() and lets libavcodec try them. On failure the factory
 * logs the status and returns an absent value.
 */
#include "sdk/ScreenShare/ShareFormatDescription.h"

#include "platform/base/DebugLog.h"
#include "platform/codec/VideoDecoder.h"

#include <QStringList>

namespace Quorvane {

namespace {

// Unit sizes for the log line, for example "[24, 41, 7]".
QString sizeList(const std::vector<QByteArray> &units)
{
    QStringList sizes;
    for (const QByteArray &unit : units)
        sizes << QString::number(unit.size());
    return QLatin1Char('[') + sizes.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Reads the first byte, so the unit must not be empty; describe() checks the size first. Byte 0x42
// gives 33 for H.265, 0x67 gives 7 for H.264.
int nalType(ShareCodec codec, const QByteArray &unit)
{
    const auto header = static_cast<unsigned char>(unit[0]);
    return codec == ShareCodec::hevc ? (header >> 1) & 0x3F : header & 0x1F;
}

// The description when each unit is of its expected type and libavcodec opens a decoder on them,
// else the failing status (-1 for a unit of the wrong type: libavcodec skips units it does not expect,
// so the types are checked here).
std::pair<std::optional<ShareFormatDescription>, int> describe(ShareCodec codec, std::vector<QByteArray> units,
                                                               const std::vector<int> &types)
{
    // `types` must hold one entry per unit, in the same order.
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (units[i].size() < 2 || nalType(codec, units[i]) != types[i])
            return {std::nullopt, -1};
    }
    ShareFormatDescription description {codec, std::move(units)};
    const QByteArray annexB = description.annexB();
    const int status = qv::VideoDecoder::parameterSetStatus(
        codec == ShareCodec::hevc ? qv::VideoCodec::H265 : qv::VideoCodec::H264,
        {reinterpret_cast<const std::uint8_t *>(annexB.constData()), std::size_t(annexB.size())});
    // Only negative values count as a refusal; zero or above passes.
    if (status < 0)
        return {std::nullopt, status};
    return {std::move(description), 0};
}

} // namespace

QByteArray ShareFormatDescription::annexB() const
{
    QByteArray out;
    // The length is given because the literal begins with a zero byte, which would otherwise end
    // it at once.
    for (const QByteArray &unit : parameterSets)
        out.append(QByteArray("\x00\x00\x00\x01", 4)).append(unit);
    return out;
}

std::optional<ShareFormatDescription> ShareFormatDescription::makeHEVCFmtDesc(const std::optional<QByteArray> &vps,
                                                                              const QByteArray &sps,
                                                                              const QByteArray &pps)
{
    std::vector<QByteArray> units;
    if (vps)
        units.push_back(*vps);
    units.push_back(sps);
    units.push_back(pps);
    // Sizes and count are taken now because the units are moved into describe() before the log
    // line is written.
    const QString sizes = sizeList(units);
    const qsizetype count = qsizetype(units.size());
    std::vector<int> types {33, 34};
    // Kept in step with `units`: {32, 33, 34} with a VPS, {33, 34} without.
    if (vps)
        types.insert(types.begin(), 32);
    auto [description, status] = describe(ShareCodec::hevc, std::move(units), types);
    if (!description)
        quorvaneDebugLog(QStringLiteral("receiver: avcodec_open2 hevc parameter sets status=%1 count=%2 sizes=%3")
                             .arg(status)
                             .arg(count)
                             .arg(sizes));
    return description;
}

std::optional<ShareFormatDescription> ShareFormatDescription::makeH264FmtDesc(const QByteArray &sps,
                                                                              const QByteArray &pps)
{
    std::vector<QByteArray> units {sps, pps};
    const QString sizes = sizeList(units);
    auto [description, status] = describe(ShareCodec::h264, std::move(units), {7, 8});
    if (!description)
        quorvaneDebugLog(
            QStringLiteral("receiver: avcodec_open2 h264 parameter sets status=%1 sizes=%2").arg(status).arg(sizes));
    return description;
}

} // namespace Quorvane
