/*
 * Feeds lists of text and chip items to HomeCardMetaLayout::layout at chosen widths and reads back
 * the rectangles, the dot prefixes and the total height. Expected widths and text heights are
 * measured with the same token fonts, so they follow the font in use; line height, gaps and chip
 * padding are fixed numbers. A result with no placements is expected to have height 0.
 */
#include "app/Shared/Cards/HomeCardMetaLayout.h"

#include "app/Shared/Cards/HomeCardTokens.h"

#include <QFontMetricsF>
#include <gtest/gtest.h>

#include <cmath>

namespace {

using Item = HomeCardMetaItem;

// The advance is rounded up and given 1 more pixel. Where a dot is expected it has to be part of
// the measured string, since the placement's width includes its prefix.
double textWidth(const QString &text)
{
    return std::ceil(QFontMetricsF(HomeCardTokens::metaFont()).horizontalAdvance(text)) + 1;
}

double textHeight()
{
    return std::ceil(QFontMetricsF(HomeCardTokens::metaFont()).height());
}

double chipWidth(const QString &text)
{
    return std::ceil(QFontMetricsF(HomeCardTokens::chipFont()).horizontalAdvance(text)) + 16;
}

TEST(HomeCardMetaLayoutTest, NeighbouringTextsJoinWithADot)
{
    const auto result = HomeCardMetaLayout::layout({Item::text("A"), Item::muted("B")}, 400);
    ASSERT_EQ(result.placements.size(), 2u);
    EXPECT_EQ(result.height, 20);
    EXPECT_EQ(result.placements[0].prefix, QString());
    EXPECT_EQ(result.placements[1].prefix, QStringLiteral(" \u00B7 "));
    // The dot string is itself the gap between two texts, so the second rectangle starts exactly
    // where the first ends.
    EXPECT_EQ(result.placements[1].rect.x(), result.placements[0].rect.right());
    EXPECT_EQ(result.placements[1].rect.width(), textWidth(QStringLiteral(" \u00B7 B")));
    // A text sits centred on its 20-high line.
    EXPECT_EQ(result.placements[0].rect.y(), (20 - textHeight()) / 2);
}

TEST(HomeCardMetaLayoutTest, ChipsStandEightApartWithoutDots)
{
    const auto chipText =
        HomeCardMetaLayout::layout({Item::makeChip({"进行中", HomeCardChipStyle::live}), Item::text("B")}, 400);
    EXPECT_EQ(chipText.placements[0].rect, QRectF(0, 0, chipWidth("进行中"), 20));
    EXPECT_EQ(chipText.placements[1].rect.x(), chipWidth("进行中") + 8);
    EXPECT_EQ(chipText.placements[1].prefix, QString());

    const auto textChipText = HomeCardMetaLayout::layout(
        {Item::text("A"), Item::makeChip({"C", HomeCardChipStyle::normal}), Item::text("B")}, 400);
    const double a = textWidth("A");
    EXPECT_EQ(textChipText.placements[1].rect.x(), a + 8);
    EXPECT_EQ(textChipText.placements[2].rect.x(), a + 8 + chipWidth("C") + 8);
    EXPECT_EQ(textChipText.placements[2].prefix, QString());
}

TEST(HomeCardMetaLayoutTest, WrappedItemsLoseTheirDotAndLinesStack)
{
    const double a = textWidth("AAAA");
    // Room for AAAA but not for " · BBBB" after it.
    const auto two = HomeCardMetaLayout::layout({Item::text("AAAA"), Item::text("BBBB")}, a + 5);
    ASSERT_EQ(two.placements.size(), 2u);
    EXPECT_EQ(two.placements[1].prefix, QString());
    EXPECT_EQ(two.placements[1].rect.x(), 0);
    // Lines are 20 high with 3 between them: the second starts at 23, two lines take 43 and three
    // take 66.
    EXPECT_EQ(two.placements[1].rect.y(), 23 + (20 - textHeight()) / 2);
    EXPECT_EQ(two.height, 43);
    const auto three = HomeCardMetaLayout::layout({Item::text("AAAA"), Item::text("BBBB"), Item::text("CCCC")}, a + 5);
    EXPECT_EQ(three.height, 66);
}

TEST(HomeCardMetaLayoutTest, AWideFirstItemStaysAndIsCut)
{
    const auto result = HomeCardMetaLayout::layout({Item::text("一段很长很长很长很长的会议说明文字")}, 50);
    ASSERT_EQ(result.placements.size(), 1u);
    EXPECT_EQ(result.placements[0].rect.x(), 0);
    EXPECT_EQ(result.placements[0].rect.width(), 50);
    EXPECT_EQ(result.height, 20);
}

TEST(HomeCardMetaLayoutTest, NothingToLayOutGivesNoHeight)
{
    EXPECT_EQ(HomeCardMetaLayout::layout({}, 400).height, 0);
    // Width 1 drops the item, whereas width 50 above keeps it and cuts it.
    const auto narrow = HomeCardMetaLayout::layout({Item::text("A")}, 1);
    EXPECT_EQ(narrow.height, 0);
    EXPECT_TRUE(narrow.placements.empty());
}

} // namespace
