/*
 * Pins the meeting palette and the avatar view that draws on it. The theme tests check which
 * accessors hand out the InClassTokens colour object itself and which have a fixed hex value of
 * their own, then follow the identity hash into a seven-colour palette. The avatar tests build on
 * that: configure() takes an identity and a name, the letter comes from the name, and the fill
 * must equal what avatarColor() gives for the identity. Nothing is painted here; results are read
 * back through accessors.
 */
#include "app/RoomViews/MeetingNativeTheme.h"

#include "app/RoomViews/MeetingNativeAvatarView.h"
#include "app/Shared/Style/InClassTokens.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace {

namespace Theme = MeetingNativeTheme;

TEST(MeetingNativeThemeTest, AliasesAreTheInClassColoursThemselves)
{
    // Addresses are compared, not values, so a theme accessor returning an equal copy of its token
    // would fail. muted() and dimText() both lead to body(), so a change to that token moves both.
    const std::vector<std::pair<const QColor *, const QColor *>> aliases {
        {&Theme::background(), &InClassTokens::shell()},  {&Theme::topBar(), &InClassTokens::topbar()},
        {&Theme::panel(), &InClassTokens::paper()},       {&Theme::stage(), &InClassTokens::stageTop()},
        {&Theme::accent(), &InClassTokens::tealBright()}, {&Theme::accentDeep(), &InClassTokens::tealDeep()},
        {&Theme::danger(), &InClassTokens::danger()},     {&Theme::text(), &InClassTokens::ink()},
        {&Theme::muted(), &InClassTokens::body()},        {&Theme::dimText(), &InClassTokens::body()},
        {&Theme::chatOwn(), &InClassTokens::teal()},
    };
    for (const auto &[theme, token] : aliases)
        EXPECT_EQ(theme, token) << token->name().toStdString();

    // name() gives #rrggbb without the alpha, so a half-transparent colour would still pass the
    // hex check. That is why alphaF() is tested next to it.
    const std::vector<std::pair<const QColor *, const char *>> own {
        {&Theme::panelField(), "#f7f9fc"},     {&Theme::panelBubble(), "#f1f7fd"},
        {&Theme::deviceBadgeBg(), "#f1f5f8"},  {&Theme::deviceBadgeInk(), "#5c7186"},
        {&Theme::tile(), "#132030"},           {&Theme::tileDim(), "#0a101b"},
        {&Theme::warning(), "#f5bd63"},        {&Theme::warningInk(), "#b7791f"},
        {&Theme::warningInkDeep(), "#8a5a00"}, {&Theme::warningBg(), "#241d10"},
        {&Theme::warningSoft(), "#fff3dc"},    {&Theme::warningBorder(), "#6a5126"},
        {&Theme::faintText(), "#98a2b3"},      {&Theme::stageText(), "#ffffff"},
        {&Theme::stageMuted(), "#9ea8b2"},
    };
    for (const auto &[colour, hex] : own) {
        EXPECT_EQ(colour->name(), QLatin1String(hex));
        EXPECT_EQ(colour->alphaF(), 1.0f);
    }
    // Two calls must yield the same object, not two equal ones.
    EXPECT_EQ(&Theme::tile(), &Theme::tile());
}

TEST(MeetingNativeThemeTest, AvatarColourHashesTheIdentityAsGiven)
{
    // A 40-letter identity passes 2^64 on the way; its index is h mod 7 of the wrapped value.
    const QString wraps = QString(40, QLatin1Char('z'));
    std::uint64_t h = 0;
    // Unsigned arithmetic wraps by definition, which makes this loop a valid reference. Walking
    // UTF-16 units is enough because z is a single unit.
    for (QChar c : wraps)
        h = h * 31u + c.unicode();
    // Where colour is null, the expected hex is looked up in palette by index. Case and spaces
    // count: "host" gives 5 but "Host" gives 2255304 mod 7 = 2, and "a" gives 6 but " a" gives
    // 1089 mod 7 = 4.
    const struct {
        QString identity;
        int index;
        const char *colour;
    } cases[] = {
        {QString(), 0, "#3e6f8f"},
        {QStringLiteral("a"), 6, "#5b8e8e"},   // 97 mod 7
        {QStringLiteral("abc"), 6, "#5b8e8e"}, // 96354 mod 7
        {QStringLiteral("host"), 5, "#8e5b6f"},
        {QStringLiteral("Host"), int(((((72ull * 31 + 111) * 31 + 115) * 31) + 116) % 7), nullptr}, // no case folding
        {QStringLiteral(" a"), int((32ull * 31 + 97) % 7), nullptr},                                // no trimming
        {QStringLiteral("😀"), int(0x1F600u % 7), nullptr}, // one scalar, not two UTF-16 units
        {wraps, int(h % 7), nullptr},
    };
    const char *palette[] = {"#3e6f8f", "#5b6f9e", "#6f5b8e", "#8e6f5b", "#4f8e7a", "#8e5b6f", "#5b8e8e"};
    for (const auto &c : cases) {
        EXPECT_EQ(Theme::avatarColorIndex(c.identity), c.index) << c.identity.toStdString();
        EXPECT_EQ(Theme::avatarColor(c.identity).name(), QLatin1String(c.colour ? c.colour : palette[c.index]))
            << c.identity.toStdString();
    }
}

TEST(MeetingNativeAvatarViewTest, LetterFromTheNameColourFromTheIdentity)
{
    const struct {
        QString name;
        QString letter;
    } cases[] = {
        {QStringLiteral("alice"), QStringLiteral("A")},
        {QStringLiteral("   lena"), QStringLiteral("L")},
        {QStringLiteral(" \n\t "), QStringLiteral("?")},
        {QString(), QStringLiteral("?")},
        {QStringLiteral("张三"), QStringLiteral("张")},
        {QStringLiteral("ßen"), QStringLiteral("SS")},              // the whole upper-case form
        {QStringLiteral("e\u0301mile"), QStringLiteral("E\u0301")}, // one user-perceived character
        {QStringLiteral("👍🏽ok"), QStringLiteral("👍🏽")},
    };
    // One view serves all the cases, so configure() must also replace the letter left by the case
    // before.
    MeetingNativeAvatarView avatar(54);
    for (const auto &c : cases) {
        avatar.configure(QStringLiteral("id-1"), c.name);
        EXPECT_EQ(avatar.label().text(), c.letter) << c.name.toStdString();
        // The name comes back as given, leading spaces included, although the letter skips them.
        EXPECT_EQ(avatar.name(), c.name);
        EXPECT_EQ(avatar.fill(), Theme::avatarColor(QStringLiteral("id-1"))) << "a rename keeps the colour";
    }
    // 0.38 * 54 is 20.52 pixels; at 0.75 point per pixel (72 / 96) that makes 15.39 points.
    EXPECT_EQ(avatar.label().font().pointSizeF(), 0.38 * 54 * 0.75) << "0.38 of the diameter, in pixels";
}

TEST(MeetingNativeAvatarViewTest, RingComesAndGoesAndTheViewStaysRound)
{
    MeetingNativeAvatarView avatar(44);
    EXPECT_EQ(avatar.size(), 44);
    EXPECT_EQ(avatar.cornerRadius(), 22);
    avatar.configure(QStringLiteral("x"), QStringLiteral("x"), QColor(Qt::red));
    ASSERT_TRUE(avatar.ring());
    avatar.configure(QStringLiteral("x"), QStringLiteral("x"));
    EXPECT_FALSE(avatar.ring()) << "no ring colour: no border at all";
    // Height 30 gives a radius of 15; following the width of 80 would give 40.
    avatar.resize(80, 30);
    EXPECT_EQ(avatar.cornerRadius(), 15) << "half the height of a non-square frame";
}

} // namespace
