#pragma once

#include <QString>

#include <array>
#include <optional>

// The camera-background effects a participant can choose, shared by both meeting engines, the
// pre-join window and the pickers. The raw values are what user defaults and peers carry.
enum class MeetingNativeVirtualBackground {
    off,
    blurLight,
    blurStrong,
    warmStudy,
    calmBlue,
    lightOffice,
    unifiedAI,
};

namespace VirtualBackground {

// Every option, in picker order.
inline constexpr std::array<MeetingNativeVirtualBackground, 7> allCases {
    MeetingNativeVirtualBackground::off,        MeetingNativeVirtualBackground::blurLight,
    MeetingNativeVirtualBackground::blurStrong, MeetingNativeVirtualBackground::warmStudy,
    MeetingNativeVirtualBackground::calmBlue,   MeetingNativeVirtualBackground::lightOffice,
    MeetingNativeVirtualBackground::unifiedAI,
};

QString rawValue(MeetingNativeVirtualBackground option);
// Exactly one of the seven raw values, case included; nothing for any other text.
std::optional<MeetingNativeVirtualBackground> fromRawValue(const QString &text);
QString shortLabel(MeetingNativeVirtualBackground option);
// Tolerant reading of a stored or received value: trimmed and lower-cased, "blur" and "light-blur"
// mean blurLight, "strong-blur" blurStrong; anything unknown, the empty text included, is off.
MeetingNativeVirtualBackground normalize(const QString &text);
// The application image a picture background shows; empty for the other options.
QString imageAsset(MeetingNativeVirtualBackground option);

} // namespace VirtualBackground
