/*
 * Classifies encoded video by the type bits in NAL unit headers alone, without parsing payloads.
 * forEachNalHeader() finds the start codes, and sniff() and isRandomAccess() each collect flags
 * from the headers it reports.
 */
#include "sdk/ScreenShare/ShareCodec.h"

namespace Quorvane::ShareCodecs {

void forEachNalHeader(const QByteArray &annexB, const std::function<void(unsigned char)> &header)
{
    const auto *b = reinterpret_cast<const unsigned char *>(annexB.constData());
    const qsizetype n = annexB.size();
    qsizetype i = 0;
    while (i + 3 < n) {
        // Bytes 00 00 01 67 report 0x67 and the scan resumes after it.
        if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) {
            header(b[i + 3]);
            i += 4;
        } else if (i + 4 < n && b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 0 && b[i + 3] == 1) {
            header(b[i + 4]);
            i += 5;
        } else {
            ++i;
        }
    }
}

std::optional<ShareCodec> sniff(const QByteArray &accessUnit)
{
    bool vps = false, sps = false, pps = false, randomAccess = false;
    bool avcSps = false, avcPps = false;
    forEachNalHeader(accessUnit, [&](unsigned char header) {
        // The codec is unknown here, so each header is read both as H.265 and as H.264.
        switch ((header >> 1) & 0x3F) {
        case 32:
            vps = true;
            break;
        case 33:
            sps = true;
            break;
        case 34:
            pps = true;
            break;
        case 19:
        case 20:
        case 21:
            randomAccess = true;
            break;
        default:
            break;
        }
        switch (header & 0x1F) {
        case 7:
            avcSps = true;
            break;
        case 8:
            avcPps = true;
            break;
        default:
            break;
        }
    });
    // Tested first because an H.264 SPS header 0x27 also reads as H.265 type 19. Both flags are
    // needed, since an H.265 header 0x28 (type 20) reads as an H.264 PPS.
    if (avcSps && avcPps)
        return ShareCodec::h264;
    if (randomAccess || (vps && sps && pps))
        return ShareCodec::hevc;
    return std::nullopt;
}

bool isRandomAccess(const QByteArray &accessUnit, ShareCodec codec)
{
    bool found = false;
    forEachNalHeader(accessUnit, [&](unsigned char header) {
        if (codec == ShareCodec::h264)
            found = found || (header & 0x1F) == 5;
        else
            found = found || (header & 0x70) == 0x20; // types 16..23
    });
    return found;
}

} // namespace Quorvane::ShareCodecs
