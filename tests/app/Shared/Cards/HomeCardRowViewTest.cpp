/*
 * Exercises the row card, its lead view, its chips and its action buttons by rendering them to
 * images, sending mouse events and asking the accessibility interface. The card tests build a row
 * through card(), hook onTap or onAction, and then check counters, colours or roles. Colours are
 * compared with the tokens within a tolerance, and sample points are chosen away from glyphs where
 * a plain fill is expected. Geometry is compared with the row's own rowGeometry at the width it
 * was resized to.
 */
#include "app/Shared/Cards/HomeCardRowView.h"

#include "app/Shared/Cards/HomeCardMetaLayout.h"
#include "app/Shared/Cards/HomeCardStyles.h"
#include "app/Shared/Cards/HomeCardTokens.h"
#include "app/Shared/Style/InClassStyles.h"
#include "tests/app/Home/HomeTestSupport.h"
#include "tests/app/PixelProbe.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QPainter>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;
using Content = HomeCardLeadView::Content;

// Builds a time card at width 640, on the wide side of the 560 threshold, with the height the row
// itself asks for. Tests that compare frames must therefore call rowGeometry(640). The caller owns
// the row, which has no parent widget.
std::unique_ptr<HomeCardRowView> card(bool clickable, std::vector<HomeCardRowView::ActionSpec> actions = {})
{
    auto row = std::make_unique<HomeCardRowView>(
        Content::makeTime({QStringLiteral("09:30"), QStringLiteral("今天")}), QStringLiteral("产品周会"),
        std::vector<HomeCardMetaItem> {HomeCardMetaItem::text(QStringLiteral("会议号 123 456 789"))}, actions,
        clickable);
    row->resize(640, row->heightForWidth(640));
    row->show();
    return row;
}

// A pixel inside the card, away from its text and border.
QColor cardFillAt(HomeCardRowView &row)
{
    // In a wide card the action buttons sit at the right, so this point shows the card fill only
    // for rows built without actions.
    return renderWidget(row).pixelColor(row.width() - 40, row.height() / 2);
}

TEST(HomeCardRowViewTest, HoverAndPressFillTheCard)
{
    auto row = card(true);
    EXPECT_TRUE(closeTo(cardFillAt(*row), HomeCardTokens::cardFill));
    hover(*row, true);
    EXPECT_TRUE(closeTo(cardFillAt(*row), HomeCardTokens::cardHoverFill));
    QTest::mousePress(row.get(), Qt::LeftButton, {}, QPoint(300, 20));
    EXPECT_TRUE(row->pressed());
    EXPECT_TRUE(closeTo(cardFillAt(*row), HomeCardTokens::cardPressFill));
    QTest::mouseRelease(row.get(), Qt::LeftButton, {}, QPoint(300, 20));
    // The release ends the press but not the hover, so the hover has to be taken away before the
    // plain fill is expected again.
    hover(*row, false);
    EXPECT_TRUE(closeTo(cardFillAt(*row), HomeCardTokens::cardFill));
    // The border is the card border colour, on the 0.5 inset.
    const QImage image = renderWidget(*row);
    // Row 0 holds the border line, which may be blended with what lies around it, hence the wider
    // tolerance of 40.
    EXPECT_TRUE(closeTo(image.pixelColor(row->width() / 2, 0), HomeCardTokens::cardBorder, 40));
}

TEST(HomeCardRowViewTest, APressCountsOnlyWhenReleasedInside)
{
    auto row = card(true);
    int taps = 0;
    row->onTap = [&] { ++taps; };
    QTest::mouseClick(row.get(), Qt::LeftButton, {}, QPoint(300, 20));
    EXPECT_EQ(taps, 1);
    QTest::mousePress(row.get(), Qt::LeftButton, {}, QPoint(300, 20));
    // The release lands 30 below the bottom edge, so the count stays at 1.
    QTest::mouseRelease(row.get(), Qt::LeftButton, {}, QPoint(300, row->height() + 30));
    EXPECT_EQ(taps, 1);
    // Leaving during the press ends it, even when the release comes back inside.
    QTest::mousePress(row.get(), Qt::LeftButton, {}, QPoint(300, 20));
    // x = 900 lies outside the 640-wide card. The press is dropped at this move, so the release
    // back at the starting point has nothing left to complete.
    QTest::mouseMove(row.get(), QPoint(900, 20));
    QTest::mouseRelease(row.get(), Qt::LeftButton, {}, QPoint(300, 20));
    EXPECT_EQ(taps, 1);
}

TEST(HomeCardRowViewTest, AnInertCardNeverTapsOrHovers)
{
    // Without clickable the row ignores hover and mouse, keeps the arrow cursor, refuses the
    // accessibility press and reports itself as a group rather than a button, even though onTap is
    // set.
    auto row = card(false);
    int taps = 0;
    row->onTap = [&] { ++taps; };
    hover(*row, true);
    EXPECT_TRUE(closeTo(cardFillAt(*row), HomeCardTokens::cardFill));
    QTest::mouseClick(row.get(), Qt::LeftButton, {}, QPoint(300, 20));
    EXPECT_FALSE(row->pressed());
    EXPECT_EQ(taps, 0);
    EXPECT_EQ(row->cursor().shape(), Qt::ArrowCursor);
    EXPECT_FALSE(row->accessibilityPress());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(row.get())->role(), QAccessible::Grouping);

    auto clickable = card(true);
    EXPECT_EQ(clickable->cursor().shape(), Qt::PointingHandCursor);
    QAccessibleInterface *a11y = QAccessible::queryAccessibleInterface(clickable.get());
    EXPECT_EQ(a11y->role(), QAccessible::Button);
    clickable->onTap = [&] { ++taps; };
    // The accessibility press takes the same path to onTap as a click. The counter is still 0 from
    // the inert card, so 1 can only come from this action.
    a11y->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(taps, 1);
}

TEST(HomeCardRowViewTest, SpeaksItsTitleAndMetaTexts)
{
    // The empty muted text is there to show that blank parts are skipped: no doubled separator
    // appears between B and C. Chips are spoken by their text.
    const std::vector<HomeCardMetaItem> items {HomeCardMetaItem::text("B"), HomeCardMetaItem::muted(""),
                                               HomeCardMetaItem::makeChip({"C", HomeCardChipStyle::live})};
    EXPECT_EQ(HomeCardRowView::spokenText("A", items), QStringLiteral("A，B，C"));
    EXPECT_EQ(HomeCardRowView::spokenText("", {}), QString());
    HomeCardRowView spoken(Content::makeTime({}), "A", items, {}, true);
    EXPECT_EQ(spoken.accessibleName(), QStringLiteral("A，B，C"));
    // The last argument replaces the computed name. Passing an empty string silences the card,
    // while leaving it out, as above, derives the name from title and meta.
    HomeCardRowView silent(Content::makeTime({}), "A", items, {}, true, QString());
    EXPECT_EQ(silent.accessibleName(), QString());
}

TEST(HomeCardRowViewTest, ActionButtonsReportTheirIndexAndTakeTheirFrames)
{
    auto row = card(true, {{"进入", HomeCardActionButton::Style::primary, true},
                           {"删除", HomeCardActionButton::Style::danger, false}});
    std::vector<int> actions;
    int taps = 0;
    row->onAction = [&](int i) { actions.push_back(i); };
    row->onTap = [&] { ++taps; };
    // The width must equal the one card() resized to, or these frames would not match the laid-out
    // buttons.
    const auto g = row->rowGeometry(640);
    ASSERT_EQ(row->actionButtons().size(), 2u);
    // Frames are fractional while widget geometry is whole pixels, so the expected frame goes
    // through toRect first.
    EXPECT_EQ(row->actionButtons()[0]->geometry(), g.actionFrames[0].toRect());
    QTest::mouseClick(row->actionButtons()[0], Qt::LeftButton);
    QTest::mouseClick(row->actionButtons()[1], Qt::LeftButton); // disabled
    // Only index 0 arrives: the disabled button reports nothing. Neither click may fall through to
    // the card either, which is why taps stays 0 although the card is clickable.
    EXPECT_EQ(actions, std::vector<int> {0});
    EXPECT_EQ(taps, 0);
    EXPECT_EQ(row->actionButtons()[0]->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(row->actionButtons()[1]->cursor().shape(), Qt::ArrowCursor);
    QAccessibleInterface *a11y = QAccessible::queryAccessibleInterface(row.get());
    // The two buttons are the card's only accessible children, in action order. The disabled one
    // is still listed and keeps its name.
    ASSERT_EQ(a11y->childCount(), 2);
    EXPECT_EQ(a11y->child(0)->object(), row->actionButtons()[0]);
    EXPECT_EQ(a11y->child(1)->text(QAccessible::Name), QStringLiteral("删除"));
    EXPECT_EQ(a11y->indexOfChild(a11y->child(1)), 1);
}

TEST(HomeCardRowViewTest, WithoutAWidthItReportsItsWideHeight)
{
    HomeCardRowView row(Content::makeCover({}), "A", {}, {}, true);
    // A width of 0 can be asked before any layout has happened. It takes the wide form, 54 + 2 *
    // 16 = 86, where the narrow rule would give 71, as the next line shows for 559.
    EXPECT_EQ(row.heightForWidth(0), 54 + 32);
    EXPECT_EQ(row.heightForWidth(559), 12 + 47 + 12);
}

TEST(HomeCardLeadViewTest, DrawsTheTimeBlockOrTheCoverPlaceholder)
{
    HomeCardLeadView time(Content::makeTime({QStringLiteral("09:30"), QString()}));
    time.resize(56, 47);
    const QImage block = renderWidget(time);
    EXPECT_TRUE(closeTo(block.pixelColor(4, 40), HomeCardTokens::timeBlockFill));
    // No day line: the lower half holds only the fill.
    EXPECT_EQ(countPixels(block, HomeCardTokens::timeBlockFill, 2, QRect(4, 30, 48, 12)), 48 * 12);
    // Glyph edges are blended, so the check counts pixels near the text colour in the band of the
    // time line instead of sampling one point.
    EXPECT_GT(countPixels(block, HomeCardTokens::timeBlockText, 60, QRect(0, 7, 56, 18)), 10);

    // No picture is expected from this address, so the view keeps drawing its placeholder.
    HomeCardLeadView cover(Content::makeCover(QStringLiteral("http://127.0.0.1:9/a.png")));
    cover.resize(96, 54);
    const QImage placeholder = renderWidget(cover);
    EXPECT_TRUE(closeTo(placeholder.pixelColor(10, 27), HomeTheme::surface2));
    // The rectangle is the 18 x 18 centre of the cover: (96 - 18) / 2 = 39 and (54 - 18) / 2 = 18.
    // It must hold some pixels of the placeholder's mark.
    EXPECT_GT(countPixels(placeholder, HomeTheme::body, 40, QRect(39, 18, 18, 18)), 5);
    QImage picture(20, 10, QImage::Format_ARGB32);
    picture.fill(QColor(200, 30, 30));
    // One flat colour makes the centre pixel predictable however the 20 x 10 picture is scaled
    // into 96 x 54.
    cover.setCoverImage(picture);
    EXPECT_TRUE(closeTo(renderWidget(cover).pixelColor(48, 27), QColor(200, 30, 30)));
    cover.setCoverImage(QImage()); // an empty picture changes nothing
    EXPECT_TRUE(cover.coverImage().has_value());
}

TEST(HomeCardMetaLayoutTest, ChipsTakeTheirStyleColours)
{
    struct Case {
        HomeCardChipStyle style;
        QColor fill;
        // Left empty for a chip without a border; its top edge must then show the fill.
        std::optional<QColor> border;
    };
    const Case cases[] = {{HomeCardChipStyle::normal, HomeCardTokens::chipNormalBG, {}},
                          {HomeCardChipStyle::live, HomeCardTokens::chipLiveBG, {}},
                          {HomeCardChipStyle::done, HomeCardTokens::chipDoneBG, HomeCardTokens::chipDoneBorder}};
    for (const Case &c : cases) {
        QImage image(60, 20, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        {
            // The painter lives in its own scope so that it has finished with the image before the
            // pixels are read.
            QPainter painter(&image);
            HomeCardMetaLayout::drawChip(painter, {QString(), c.style}, QRectF(0, 0, 60, 20));
        }
        EXPECT_TRUE(closeTo(image.pixelColor(30, 10), c.fill));
        if (c.border)
            EXPECT_TRUE(closeTo(image.pixelColor(30, 0), *c.border, 20));
        else
            EXPECT_TRUE(closeTo(image.pixelColor(30, 0), c.fill, 20));
    }
}

TEST(HomeCardActionButtonTest, StylesHotFillsAndTheDisabledAlpha)
{
    struct Case {
        HomeCardActionButton::Style style;
        bool enabled;
        bool hovering;
        QColor expected; // over white
    };
    // Translucent fills are worked out over white. The last row is hovered and disabled at once,
    // and expects the resting danger fill at 0.45 alpha, not the hover fill at 0.16.
    const Case cases[] = {
        {HomeCardActionButton::Style::primary, true, false, HomeCardTokens::primaryBG},
        {HomeCardActionButton::Style::primary, true, true, over(withAlpha(HomeTheme::brandLine, 0.55), Qt::white)},
        {HomeCardActionButton::Style::ghost, true, true, HomeTheme::soft},
        {HomeCardActionButton::Style::danger, true, true, over(withAlpha(HomeTheme::dangerRed, 0.16), Qt::white)},
        {HomeCardActionButton::Style::ghost, false, false, over(withAlpha(HomeCardTokens::ghostBG, 0.45), Qt::white)},
        // Disabled shows no hot fill.
        {HomeCardActionButton::Style::danger, false, true, over(withAlpha(HomeCardTokens::dangerBG, 0.45), Qt::white)},
    };
    for (const Case &c : cases) {
        // The empty label leaves the centre pixel free of glyphs.
        HomeCardActionButton button(QString(), c.style);
        button.resize(button.sizeHint());
        button.setEnabled(c.enabled);
        hover(button, c.hovering);
        QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        // DrawChildren without DrawWindowBackground keeps the white canvas under the button. With
        // a window background the translucent fills would blend with another colour and miss the
        // expected values.
        button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        EXPECT_TRUE(closeTo(image.pixelColor(button.width() / 2, button.height() / 2), c.expected))
            << int(c.style) << c.enabled << c.hovering;
    }
    HomeCardActionButton sized(QStringLiteral("进入"), HomeCardActionButton::Style::primary);
    EXPECT_EQ(sized.sizeHint().height(), 30);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&sized)->role(), QAccessible::Button);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&sized)->text(QAccessible::Name), QStringLiteral("进入"));
}

} // namespace
