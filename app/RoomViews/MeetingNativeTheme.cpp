/*
 * Supplies colours by two routes: some functions pass on a shared in-class token, the rest build
 * their own colour from a hex literal. It also maps an identity to a badge colour by hashing it to
 * an index into a fixed palette, so the same identity gets the same colour on every run.
 */
#include "app/RoomViews/MeetingNativeTheme.h"

#include "app/Shared/Style/InClassTokens.h"

#include <array>
#include <cstdint>

namespace MeetingNativeTheme {

namespace {

// Splits 0xRRGGBB into its three bytes: 0xF7F9FC becomes red 247, green 249, blue 252, fully
// opaque.
QColor rgb(std::uint32_t hex)
{
    return QColor::fromRgb(int((hex >> 16) & 0xff), int((hex >> 8) & 0xff), int(hex & 0xff));
}

// Defines an accessor with its own function-local static, so the returned reference stays valid
// until static destruction at exit.
#define QV_OWN_COLOUR(name, hex)                                                                                       \
    const QColor &name()                                                                                               \
    {                                                                                                                  \
        static const QColor colour = rgb(hex);                                                                         \
        return colour;                                                                                                 \
    }

} // namespace

const QColor &background()
{
    return InClassTokens::shell();
}
const QColor &topBar()
{
    return InClassTokens::topbar();
}
const QColor &panel()
{
    return InClassTokens::paper();
}
QV_OWN_COLOUR(panelField, 0xF7F9FC)
QV_OWN_COLOUR(panelBubble, 0xF1F7FD)
QV_OWN_COLOUR(deviceBadgeBg, 0xF1F5F8)
QV_OWN_COLOUR(deviceBadgeInk, 0x5C7186)
const QColor &stage()
{
    return InClassTokens::stageTop();
}
QV_OWN_COLOUR(tile, 0x132030)
QV_OWN_COLOUR(tileDim, 0x0A101B)
const QColor &accent()
{
    return InClassTokens::tealBright();
}
const QColor &accentDeep()
{
    return InClassTokens::tealDeep();
}
const QColor &danger()
{
    return InClassTokens::danger();
}
QV_OWN_COLOUR(warning, 0xF5BD63)
QV_OWN_COLOUR(warningInk, 0xB7791F)
QV_OWN_COLOUR(warningInkDeep, 0x8A5A00)
QV_OWN_COLOUR(warningBg, 0x241D10)
QV_OWN_COLOUR(warningSoft, 0xFFF3DC)
QV_OWN_COLOUR(warningBorder, 0x6A5126)
const QColor &text()
{
    return InClassTokens::ink();
}
const QColor &muted()
{
    return InClassTokens::body();
}
const QColor &dimText()
{
    return InClassTokens::body();
}
QV_OWN_COLOUR(faintText, 0x98A2B3)
QV_OWN_COLOUR(stageText, 0xFFFFFF)
QV_OWN_COLOUR(stageMuted, 0x9EA8B2)
const QColor &chatOwn()
{
    return InClassTokens::teal();
}

#undef QV_OWN_COLOUR

// For "AB" h becomes 65, then 65 * 31 + 66 = 2081, and 2081 % 7 gives index 2. An empty identity
// gives 0.
int avatarColorIndex(const QString &identity)
{
    std::uint64_t h = 0;
    for (const char32_t scalar : identity.toUcs4())
        h = h * 31u + std::uint64_t(scalar); // unsigned: wraps modulo 2^64
    return int(h % 7u);
}

QColor avatarColor(const QString &identity)
{
    // Seven entries to match the modulus in avatarColorIndex(); with fewer, index 6 would read
    // past the end.
    static constexpr std::array<std::uint32_t, 7> palette {0x3E6F8F, 0x5B6F9E, 0x6F5B8E, 0x8E6F5B,
                                                           0x4F8E7A, 0x8E5B6F, 0x5B8E8E};
    return rgb(palette[std::size_t(avatarColorIndex(identity))]);
}

} // namespace MeetingNativeTheme
