/*
 * Keeps one table row per background option with its raw text, picker label and image name.
 * Lookups that start from an option index the table directly, while lookups that start from text
 * scan it.
 */
#include "sdk/MeetingNativeVirtualBackground.h"

namespace VirtualBackground {
namespace {

struct Entry {
    MeetingNativeVirtualBackground option;
    const char16_t *raw;
    const char16_t *label;
    const char16_t *asset;
};

// Row order must match the enumerator order, because entryOf uses the enumerator's value as the
// index: calmBlue is 4 and reads the fifth row. A new option needs its row at the same position.
constexpr Entry kEntries[] = {
    {MeetingNativeVirtualBackground::off, u"off", u"关闭", u""},
    {MeetingNativeVirtualBackground::blurLight, u"blur-light", u"轻虚化", u""},
    {MeetingNativeVirtualBackground::blurStrong, u"blur-strong", u"强虚化", u""},
    {MeetingNativeVirtualBackground::warmStudy, u"warm-study", u"暖色书房", u"VirtBgWarmStudy"},
    {MeetingNativeVirtualBackground::calmBlue, u"calm-blue", u"静谧蓝", u"VirtBgCalmBlue"},
    {MeetingNativeVirtualBackground::lightOffice, u"light-office", u"明亮办公室", u"VirtBgLightOffice"},
    {MeetingNativeVirtualBackground::unifiedAI, u"unified-ai", u"澄光AI", u""},
};

const Entry &entryOf(MeetingNativeVirtualBackground option)
{
    return kEntries[static_cast<int>(option)];
}

} // namespace

QString rawValue(MeetingNativeVirtualBackground option)
{
    return QString::fromUtf16(entryOf(option).raw);
}

std::optional<MeetingNativeVirtualBackground> fromRawValue(const QString &text)
{
    for (const Entry &entry : kEntries)
        if (text == QString::fromUtf16(entry.raw))
            return entry.option;
    return std::nullopt;
}

QString shortLabel(MeetingNativeVirtualBackground option)
{
    return QString::fromUtf16(entryOf(option).label);
}

QString imageAsset(MeetingNativeVirtualBackground option)
{
    return QString::fromUtf16(entryOf(option).asset);
}

MeetingNativeVirtualBackground normalize(const QString &text)
{
    // The aliases are tested before the table because no row holds them. " Blur " becomes "blur"
    // and gives blurLight, while "Calm-Blue" matches no alias and is found in the table as
    // "calm-blue".
    const QString key = text.trimmed().toLower();
    if (key == u"blur" || key == u"light-blur")
        return MeetingNativeVirtualBackground::blurLight;
    if (key == u"strong-blur")
        return MeetingNativeVirtualBackground::blurStrong;
    return fromRawValue(key).value_or(MeetingNativeVirtualBackground::off);
}

} // namespace VirtualBackground
