/*
 * Pins down the colours and size sets of the in-class style. Each table row pairs a token function
 * with the channels and alpha it must give, and one loop calls the function and checks them, along
 * with the address of what it returns. The later tests cover tokens that share their channels and
 * the field values of the size sets.
 */
#include "app/Shared/Style/InClassTokens.h"

#include <gtest/gtest.h>

namespace {

using namespace InClassTokens;

// One expected colour: rgb is packed as 0xRRGGBB without alpha, which stands apart as a fraction
// from 0 to 1.
struct TokenRow {
    const char *name;
    // Returning a reference lets the loop compare addresses: two calls must give the same object,
    // not two equal ones.
    const QColor &(*token)();
    unsigned rgb;
    double alpha;
};

const TokenRow tokenTable[] {
    {"ink", ink, 0x0F2638, 1},
    {"navy", navy, 0x16324A, 1},
    {"body", body, 0x5B6F83, 1},
    {"line", line, 0xE7EEF1, 1},
    {"paper", paper, 0xFFFFFF, 0.975},
    {"shell", shell, 0xF2F7F8, 1},
    {"topbar", topbar, 0xFFFFFF, 0.9},
    {"dockDivider", dockDivider, 0xFFFFFF, 0.12},
    {"stageTop", stageTop, 0x0A1927, 1},
    {"stageBottom", stageBottom, 0x0D2133, 1},
    {"glass", glass, 0x091825, 0.92},
    {"glassStrong", glassStrong, 0x091825, 0.86},
    {"glassBorder", glassBorder, 0xFFFFFF, 0.13},
    {"chrome", chrome, 0x24405A, 1},
    {"chromeForeground", chromeForeground, 0xEAF4F7, 1},
    {"circleBorder", circleBorder, 0xB4CDDE, 0.16},
    {"teal", teal, 0x0091DB, 1},
    {"tealDeep", tealDeep, 0x004B98, 1},
    {"tealBright", tealBright, 0x38B6F2, 1},
    {"tealSoft", tealSoft, 0xEAF5FD, 1},
    {"tealLine", tealLine, 0xBFE1F6, 1},
    {"tealTint", tealTint, 0xEAF5FD, 1},
    {"success", success, 0x12A594, 1},
    {"successDeep", successDeep, 0x0A7B70, 1},
    {"danger", danger, 0xDE5A4B, 1},
    {"dangerSoft", dangerSoft, 0xDE5A4B, 0.16},
    {"dangerLine", dangerLine, 0xDE5A4B, 0.34},
    {"dangerIcon", dangerIcon, 0xFF9C8C, 1},
    {"label", label, 0x9EA8B2, 1},
};

TEST(InClassTokensTest, EveryColourHasItsChannelsAndAlpha)
{
    EXPECT_EQ(std::size(tokenTable), 29u);
    for (const TokenRow &row : tokenTable) {
        const QColor &color = row.token();
        // Takes the packed value apart byte by byte: 0x0091DB gives red 0, green 145 and blue 219.
        EXPECT_EQ(color.red(), int((row.rgb >> 16) & 0xff)) << row.name;
        EXPECT_EQ(color.green(), int((row.rgb >> 8) & 0xff)) << row.name;
        EXPECT_EQ(color.blue(), int(row.rgb & 0xff)) << row.name;
        // Exact multiples of 1/255 in the 16-bit channels Qt keeps.
        EXPECT_EQ(color.rgba64().red() % 257, 0) << row.name;
        // QColor keeps alpha in 16 bits: the nearest step to the value.
        EXPECT_NEAR(color.alphaF(), row.alpha, 0.5 / 65535) << row.name;
        EXPECT_EQ(&row.token(), &color) << row.name << " is built once";
    }
}

TEST(InClassTokensTest, TwinColoursStayTwoTokens)
{
    EXPECT_EQ(tealSoft(), tealTint());
    // Equal values, yet separate objects, so either token can change without the other.
    EXPECT_NE(&tealSoft(), &tealTint());
    // QColor::rgb leaves the alpha out, so 0.16 and 0.34 still match the opaque colour.
    EXPECT_EQ(dangerSoft().rgb(), danger().rgb());
    EXPECT_EQ(dangerLine().rgb(), danger().rgb());
    EXPECT_EQ(glass().rgb(), glassStrong().rgb());
}

TEST(InClassTokensTest, SizeSetsHoldTheirValuesInOrder)
{
    const ControlSize &dock = ControlSize::dock;
    // An array compares the six fields in one check. Its elements must share one type, which is
    // why the literals are doubles and the bool showsLabel is checked apart. The outer parentheses
    // keep the macro from splitting at the commas.
    EXPECT_EQ((std::array {dock.circle, dock.bar, dock.labelFont, dock.icon, dock.paddingY, dock.paddingX}),
              (std::array {44.0, 78.0, 12.0, 20.0, 6.0, 10.0}));
    const TraySize &regular = TraySize::regular;
    EXPECT_EQ((std::array {regular.height, regular.toolHeight, regular.icon, regular.fontSize, regular.paddingY,
                           regular.paddingX}),
              (std::array {56.0, 42.0, 18.0, 13.5, 6.0, 8.0}));
    EXPECT_TRUE(regular.showsLabel);
    const TraySize &compact = TraySize::compact;
    EXPECT_EQ((std::array {compact.height, compact.toolHeight, compact.icon, compact.fontSize, compact.paddingY,
                           compact.paddingX}),
              (std::array {42.0, 30.0, 16.0, 13.0, 6.0, 6.0}));
    EXPECT_FALSE(compact.showsLabel);
}

} // namespace
