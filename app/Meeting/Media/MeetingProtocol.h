#pragma once

#include "sdk/ScreenShare/ShareFormatDescription.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <utility>

// The socket meeting's binary messages (big-endian video, audio and mixed-audio frames) and the
// H.264 conversions its encoder, sender and decoder share. Stateless; callable from any thread.
// Malformed input never throws: readers answer nothing (or false).
namespace MeetingProtocol {

inline constexpr std::uint8_t kCameraVideoTag = 0xB1;
inline constexpr std::uint8_t kScreenVideoTag = 0xB2;
inline constexpr std::uint8_t kAudioTag = 0xA1;
inline constexpr std::uint8_t kAudioMixTag = 0xA2;
inline constexpr int kVideoHeaderLength = 20;
inline constexpr int kAudioHeaderLength = 9;

struct VideoHeader {
    std::uint8_t tag = 0; // 0xB1...0xB4; 0xB2 and 0xB4 are screen video
    bool keyframe = false;
    std::uint32_t uid = 0;
    std::uint32_t seq = 0;
    std::uint32_t timestampMs = 0;
    int width = 0;
    int height = 0;
    QByteArray payload; // one AVCC access unit, never empty

    bool isScreen() const { return tag == 0xB2 || tag == 0xB4; }
};

struct AudioMix {
    std::uint32_t seq = 0;
    std::uint32_t timestampMs = 0;
    QByteArray pcm;
};

struct ParameterSets {
    QByteArray sps;
    QByteArray pps;
};

// Stands in for the platform's video format description: parameter sets a decoder opens on.
using FormatDescription = Quorvane::ShareFormatDescription;

std::optional<VideoHeader> parseVideo(const QByteArray &message);
std::optional<AudioMix> parseAudioMix(const QByteArray &message);
QByteArray audioFrame(std::uint32_t seq, std::uint32_t timestampMs, const QByteArray &pcm);

// The caller guarantees four bytes at `offset`.
std::uint32_t be32(const QByteArray &data, qsizetype offset);
void appendBE32(QByteArray &data, std::uint32_t value);
void appendBE16(QByteArray &data, std::uint16_t value);

// "avc1.PPCCLL" from the record's profile, constraint and level bytes; "avc1.4D401F" for a record
// too short to hold them.
QString h264CodecString(const QByteArray &avcC);
// Whether a complete length-prefixed unit before any zero or overlong length is an IDR slice.
bool containsIDR(const QByteArray &avcc);
// The avcC record (one SPS, one PPS, 4-byte lengths) of an encoder's description.
std::optional<QByteArray> avcC(const FormatDescription &description);
// Whether the data is nothing but complete length-prefixed NAL units, as the wire's payloads are.
bool isLengthPrefixed(const QByteArray &data);
// Whether the data starts with a start code and is not length-prefixed: a length-prefixed unit of
// 256 to 511 bytes starts 00 00 01, and a one-byte unit 00 00 00 01.
bool looksLikeAnnexB(const QByteArray &data);
// Annex-B access units in length-prefixed form; anything else comes back unchanged.
QByteArray annexBToAVCC(const QByteArray &data);
// The last SPS and last PPS of an access unit in either form, when it holds both.
std::optional<ParameterSets> parameterSets(const QByteArray &accessUnit);
std::optional<FormatDescription> formatDescription(const QByteArray &sps, const QByteArray &pps);
std::optional<FormatDescription> formatDescription(const QByteArray &avcC);

} // namespace MeetingProtocol
