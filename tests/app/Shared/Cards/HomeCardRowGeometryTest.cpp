/*
 * Checks the frames that HomeCardRowGeometry::compute gives to the lead, title, meta and action
 * buttons of a card for a given width. The table test covers both sides of the 560 threshold; the
 * later tests take one rule each, such as button wrapping, the minimum text width and vertical
 * centring. Meta heights come from HomeCardMetaLayout, which has to be asked at the same text
 * width that the geometry uses, or the line count could differ.
 */
#include "app/Shared/Cards/HomeCardRowGeometry.h"

#include "app/Shared/Cards/HomeCardMetaLayout.h"
#include "tests/app/Home/HomeTestSupport.h"

#include <gtest/gtest.h>

namespace {

using Kind = HomeCardLeadView::Content::Kind;

// Short enough to stay on one line at the text widths of the table below, which its fixed heights
// depend on.
const std::vector<HomeCardMetaItem> oneLine {HomeCardMetaItem::text(QStringLiteral("会议号 123"))};

struct Case {
    const char *name;
    Kind lead;
    double width;
    std::vector<QSizeF> buttons;
    // expected
    QRectF leadFrame;
    // Margin, lead width and gap added up: 16 + 96 + 14 = 126 for a wide cover, 12 + 84 + 10 = 106
    // for a narrow one.
    double textX;
    // Runs to the right margin, or in a wide card to 14 before the buttons. At 700 the buttons
    // take 60 + 6 + 50 = 116, so the text ends at 700 - 16 - 130 = 554 and is 554 - 86 = 468 wide.
    double textWidth;
    // In a wide card the buttons are centred on the body at the right; in a narrow one they go
    // below it, after a gap of 10.
    std::vector<QRectF> actions;
    double height; // with a meta line of one line (20): text block 43
};

TEST(HomeCardRowGeometryTest, PlacesEveryPieceAtBothWidths)
{
    // Text block 43 (meta 20 + 23); body = max(lead height, 43).
    const std::vector<Case> cases = {
        {"560 is wide: margin 16, cover 96x54",
         Kind::cover,
         560,
         {},
         QRectF(16, 16, 96, 54),
         126,
         560 - 16 - 126,
         {},
         54 + 32},
        {"559 is narrow: margin 12, cover 84x47",
         Kind::cover,
         559,
         {},
         QRectF(12, 12, 84, 47),
         106,
         559 - 12 - 106,
         {},
         12 + 47 + 12},
        {"wide time block, buttons at the right",
         Kind::time,
         700,
         {QSizeF(60, 30), QSizeF(50, 30)},
         QRectF(16, 16 + (47 - 47) / 2, 56, 47),
         86,
         (700 - 16 - (60 + 6 + 50 + 14)) - 86,
         {QRectF(700 - 16 - 116, 16 + (47 - 30) / 2.0, 60, 30), QRectF(700 - 16 - 50, 16 + (47 - 30) / 2.0, 50, 30)},
         47 + 32},
        {"narrow time block, one button row",
         Kind::time,
         400,
         {QSizeF(60, 30)},
         QRectF(12, 12, 48, 47),
         70,
         400 - 12 - 70,
         {QRectF(400 - 12 - 60, 12 + 47 + 10, 60, 30)},
         12 + 47 + 12 + 10 + 30},
    };
    for (const Case &c : cases) {
        const auto g = HomeCardRowGeometry::compute(c.lead, c.buttons, oneLine, c.width);
        // Guards the table: its numbers assume a 20-high meta, so a wrapped meta line stops the
        // test here before the frames are compared.
        const double metaHeight = HomeCardMetaLayout::layout(oneLine, c.textWidth).height;
        ASSERT_EQ(metaHeight, 20) << c.name;
        EXPECT_EQ(g.leadFrame, c.leadFrame) << c.name;
        const double body = std::max(c.leadFrame.height(), 43.0);
        const double p = c.width >= 560 ? 16 : 12;
        // The text block is centred in the body. For the wide cover the body is 54, so the title
        // starts at 16 + (54 - 43) / 2 = 21.5, and the meta follows 23 lower, after the 18-high
        // title and a gap of 5.
        EXPECT_EQ(g.titleFrame, QRectF(c.textX, p + (body - 43) / 2, c.textWidth, 18)) << c.name;
        EXPECT_EQ(g.metaFrame, QRectF(c.textX, p + (body - 43) / 2 + 23, c.textWidth, 20)) << c.name;
        EXPECT_EQ(g.actionFrames, c.actions) << c.name;
        EXPECT_EQ(g.height, c.height) << c.name;
    }
}

TEST(HomeCardRowGeometryTest, NarrowButtonsWrapIntoRightAlignedRows)
{
    // W = 200, three buttons 80 wide: available 176; 80 + 6 + 80 = 166 fits, the third wraps.
    const std::vector<QSizeF> buttons(3, QSizeF(80, 30));
    const auto g = HomeCardRowGeometry::compute(Kind::time, buttons, {}, 200);
    const double body = 47; // no meta: text block 23, body = lead height
    ASSERT_EQ(g.actionFrames.size(), 3u);
    const double top = 12 + body + 10;
    // Each row is aligned to the right edge 200 - 12 = 188: the first button starts at 22, the
    // second at 108. The wrapped one starts at 108 too, 30 + 6 lower.
    EXPECT_EQ(g.actionFrames[0], QRectF(188 - 166, top, 80, 30));
    EXPECT_EQ(g.actionFrames[1], QRectF(188 - 80, top, 80, 30));
    EXPECT_EQ(g.actionFrames[2], QRectF(188 - 80, top + 36, 80, 30));
    EXPECT_EQ(g.height, 12 + body + 10 + 30 + 6 + 30 + 12);
}

TEST(HomeCardRowGeometryTest, AButtonWiderThanTheRowStandsAlone)
{
    const std::vector<QSizeF> buttons {QSizeF(30, 30), QSizeF(300, 30), QSizeF(30, 30)};
    const auto g = HomeCardRowGeometry::compute(Kind::time, buttons, {}, 100);
    ASSERT_EQ(g.actionFrames.size(), 3u);
    // Available width 76: each button gets a row of its own.
    EXPECT_EQ(g.actionFrames[0].y() + 36, g.actionFrames[1].y());
    EXPECT_EQ(g.actionFrames[1].y() + 36, g.actionFrames[2].y());
    // The right edge stays at the margin, 100 - 12 = 88, even for a button wider than the 76
    // available.
    EXPECT_EQ(g.actionFrames[1].right(), 88);
}

TEST(HomeCardRowGeometryTest, TheTextNeverNarrowsBelowEighty)
{
    // The buttons need 300 + 6 + 200 + 14 = 520, which would end the text at 64, left of its start
    // at 126. The narrow card would leave 150 - 12 - 106 = 32. Both are raised to 80.
    const auto wide = HomeCardRowGeometry::compute(Kind::cover, {QSizeF(300, 30), QSizeF(200, 30)}, oneLine, 600);
    EXPECT_EQ(wide.titleFrame.width(), 80);
    const auto narrow = HomeCardRowGeometry::compute(Kind::cover, {}, oneLine, 150);
    EXPECT_EQ(narrow.titleFrame.width(), 80);
}

TEST(HomeCardRowGeometryTest, WithoutMetaTheBodyIsTheLead)
{
    const auto g = HomeCardRowGeometry::compute(Kind::cover, {}, {}, 800);
    EXPECT_EQ(g.metaFrame.height(), 0);
    EXPECT_EQ(g.height, 54 + 32);
    // Without meta the text block still counts 23, the title plus its gap, so the title starts at
    // 31.5 beside the 54-high cover.
    EXPECT_EQ(g.titleFrame.y(), 16 + (54 - 23) / 2.0);
}

TEST(HomeCardRowGeometryTest, ATallMetaLineSetsTheBody)
{
    std::vector<HomeCardMetaItem> many;
    for (int i = 0; i < 12; ++i)
        many.push_back(HomeCardMetaItem::text(QStringLiteral("会议说明 %1").arg(i)));
    const auto g = HomeCardRowGeometry::compute(Kind::time, {}, many, 300);
    const double metaHeight = HomeCardMetaLayout::layout(many, g.titleFrame.width()).height;
    // Makes sure the text block is taller than the 47-high lead; otherwise the checks below would
    // not exercise a body set by the text.
    ASSERT_GT(metaHeight + 23, 47);
    EXPECT_EQ(g.height, 12 + metaHeight + 23 + 12);
    // The roles swap: the text fills the body and starts at the margin, while the lead is centred.
    // A meta height of 43, for example, gives a body of 66 and puts the lead at 12 + 19 / 2 =
    // 21.5.
    EXPECT_EQ(g.leadFrame.y(), 12 + (metaHeight + 23 - 47) / 2);
    EXPECT_EQ(g.titleFrame.y(), 12);
}

} // namespace
