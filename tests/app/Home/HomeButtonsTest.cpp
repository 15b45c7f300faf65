/*
 * Draws the small controls of the home window into images and checks single pixels, counts of
 * pixels near a colour, and the bounds of what was painted. Colours are mostly compared with a
 * tolerance, since smoothed edges, gradients and blending shift them a little. Clicks, hovering
 * and accessibility roles are checked on the same widgets, some of them in a window that is really
 * shown.
 */
#include "app/Account/HomeCircleIconButton.h"
#include "app/Home/HomeSegmentedControl.h"
#include "app/Home/HomeToastView.h"
#include "app/Shared/HomeKit/HomeMiniButton.h"
#include "app/Shared/HomeKit/HomeTheme.h"
#include "app/Shared/Style/InClassStyles.h"
#include "tests/app/Home/HomeTestSupport.h"
#include "tests/app/PixelProbe.h"

#include <QAccessible>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;
using Style = HomeMiniButton::Style;

// Paints the widget over white without its window background, so a translucent or missing fill
// shows as its blend with white. That is the form in which the expected colours are given.
QImage onWhite(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST(HomeMiniButtonTest, EachStyleDrawsItsBackground)
{
    struct Case {
        Style style;
        bool hovered;
        bool enabled;
        QPoint probe;
        QColor expected; // over white
    };
    // In a 76 by 40 button, (6, 20) lies in the fill near the left end and (38, 0) on the top
    // edge, where a ghost button has its outline. Disabled rows expect the usual colour at 0.45
    // opacity laid over white; a disabled ghost still shows its hover tint.
    const Case cases[] = {
        {Style::primary, false, true, QPoint(38, 38), HomeTheme::brand},     // bottom: the gradient's start
        {Style::primary, false, true, QPoint(38, 2), HomeTheme::brandPress}, // top: its end
        {Style::soft, false, true, QPoint(6, 20), HomeTheme::brandSoft2},
        {Style::soft, true, true, QPoint(6, 20), HomeTheme::brandSoft2},
        {Style::ghost, false, true, QPoint(6, 20), Qt::white},
        {Style::ghost, true, true, QPoint(6, 20), HomeTheme::brandTint2},
        {Style::ghost, false, true, QPoint(38, 0), HomeTheme::lineStrong},
        {Style::ghost, true, false, QPoint(6, 20), over(withAlpha(HomeTheme::brandTint2, 0.45), Qt::white)},
        {Style::ghost, false, false, QPoint(38, 0), over(withAlpha(HomeTheme::lineStrong, 0.45), Qt::white)},
        {Style::link, false, true, QPoint(6, 20), Qt::white},
        {Style::link, true, true, QPoint(6, 20), HomeTheme::brandTint2},
    };
    for (const Case &c : cases) {
        // Neither title nor icon, so nothing is drawn over the probed points.
        HomeMiniButton button(QString(), std::nullopt, c.style);
        button.resize(76, 40);
        button.setEnabled(c.enabled);
        hover(button, c.hovered);
        const QColor actual = onWhite(button).pixelColor(c.probe);
        EXPECT_TRUE(closeTo(actual, c.expected, 12))
            << int(c.style) << c.hovered << c.enabled << " " << actual.name().toStdString();
    }
}

TEST(HomeMiniButtonTest, APrimaryCapsuleWithAWhiteTitle)
{
    HomeMiniButton go(QStringLiteral("进入"), std::nullopt, Style::primary);
    go.resize(76, 40);
    const QImage image = renderWidget(go);
    EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0); // outside the 20-radius capsule
    // Counts near-white pixels around the middle instead of comparing glyphs, so the check doesn't
    // hang on one font.
    EXPECT_GT(countPixels(image, Qt::white, 20, QRect(20, 8, 36, 24)), 20);
    EXPECT_EQ(go.sizeHint().height(), 40);
    EXPECT_EQ(HomeMiniButton(QString(), std::nullopt, Style::link).sizeHint().height(), 34);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&go)->role(), QAccessible::Button);
    // A new label must reach the accessible name too, not only the drawing.
    go.setLabel(QStringLiteral("加入"));
    EXPECT_EQ(go.accessibleName(), QStringLiteral("加入"));
}

TEST(HomeMiniButtonTest, AFixedCornerRadiusReplacesTheCapsule)
{
    HomeMiniButton button(QString(), std::nullopt, Style::soft);
    // Height 46 makes the capsule's radius 23. The centre of pixel (5, 5) is at 5.5, so it lies
    // 17.5 × √2 ≈ 24.7 from the centre of that corner, outside it. With radius 14 the distance is
    // 8.5 × √2 ≈ 12, inside.
    button.resize(100, 46);
    // At (4, 4) a 23-radius corner leaves the pixel outside; a 14-radius one covers it.
    EXPECT_EQ(renderWidget(button).pixelColor(5, 5).alpha(), 0);
    button.setCornerRadius(14);
    EXPECT_TRUE(closeTo(renderWidget(button).pixelColor(5, 5), HomeTheme::brandSoft2, 30));
}

TEST(HomeMiniButtonTest, TheIconAndTitleFormOneCentredGroup)
{
    // Both buttons have the same title and size, so any shift of the painted bounds comes from the
    // icon.
    HomeMiniButton plain(QStringLiteral("扫码"), std::nullopt, Style::soft);
    HomeMiniButton withIcon(QStringLiteral("扫码"), InClassIcon::scan, Style::soft);
    for (HomeMiniButton *b : {&plain, &withIcon})
        b->resize(120, 34);
    // Picks out the title and icon from the soft background by their dark colour; the wide
    // tolerance keeps the smoothed edges.
    const auto ink = [](const QColor &c) { return closeTo(c, HomeTheme::brandDeep, 80); };
    const QRect text = paintedBounds(renderWidget(plain), ink);
    const QRect group = paintedBounds(renderWidget(withIcon), ink);
    // 14 of icon and 6 of gap: the group starts 10 further left and ends 10 further right.
    EXPECT_NEAR(group.left(), text.left() - 10, 2);
    EXPECT_NEAR(group.right(), text.right() + 10, 2);
}

TEST(HomeCircleIconButtonTest, ABackgroundShowsAtRestElseOnlyWhileHovered)
{
    HomeCircleIconButton plain(InClassIcon::close, 12, HomeTheme::faint, std::nullopt);
    plain.resize(24, 24);
    // The point (3, 12) is inside the 24-wide circle but left of the icon, whose box starts at 6,
    // so it shows the background alone.
    EXPECT_EQ(renderWidget(plain).pixelColor(3, 12).alpha(), 0);
    hover(plain, true);
    EXPECT_TRUE(closeTo(renderWidget(plain).pixelColor(3, 12), HomeTheme::brandTint2));
    HomeCircleIconButton filled(InClassIcon::close, 12, HomeTheme::faint, HomeTheme::lineStrong);
    filled.resize(24, 24);
    EXPECT_TRUE(closeTo(renderWidget(filled).pixelColor(3, 12), HomeTheme::lineStrong));
    // Takes only opaque, darker pixels as the icon. This works as long as the fill's lightness is
    // 215 or more.
    const QRect icon =
        paintedBounds(renderWidget(filled), [](const QColor &c) { return c.alpha() > 200 && c.lightness() < 215; });
    // A 12-wide icon centred in 24 leaves 6 on each side.
    EXPECT_TRUE(QRect(6, 6, 12, 12).contains(icon)) << icon.x() << "," << icon.y();
    EXPECT_FALSE(icon.isEmpty());
}

TEST(HomeToastViewTest, ADarkBubbleThatClicksGoThrough)
{
    QWidget window;
    window.resize(300, 120);
    auto *beneath = new QPushButton(&window);
    beneath->setGeometry(0, 0, 300, 120);
    // Created after the button, so it is stacked above it and covers the clicked point.
    auto *toast = new HomeToastView(&window);
    toast->setGeometry(50, 30, 200, 60);
    int clicks = 0;
    QObject::connect(beneath, &QPushButton::clicked, [&] { ++clicks; });
    window.show();
    // Sent to the window, not to a widget, so that Qt itself picks the receiver. A click sent
    // straight to the button would pass even if the toast swallowed real ones.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(150, 60));
    EXPECT_EQ(clicks, 1);

    const QImage empty = renderWidget(*toast);
    EXPECT_TRUE(closeTo(empty.pixelColor(100, 30), withAlpha(Qt::black, 0.78), 3));
    // No white before a text is set, so the white counted afterwards must be the text. The area is
    // the 200 by 60 toast less 14 at each side and 9 at top and bottom.
    EXPECT_EQ(countPixels(empty, Qt::white, 60, QRect(14, 9, 172, 42)), 0);
    toast->setText(QStringLiteral("已复制会议链接"));
    EXPECT_GT(countPixels(renderWidget(*toast), Qt::white, 60, QRect(14, 9, 172, 42)), 20);
}

TEST(HomeToastViewTest, LongTextWrapsAtWordsAndCentresEachLine)
{
    const QString text = QStringLiteral("The meeting link was copied to the clipboard just now");
    // At a width of 10000 the text stays on one line and gives the height of a line; 200 forces it
    // to wrap.
    const QSizeF one = HomeToastView::measure(text, 10000);
    const QSizeF wrapped = HomeToastView::measure(text, 200);
    EXPECT_LE(wrapped.width(), 200);
    EXPECT_GT(wrapped.height(), 1.5 * one.height());
    HomeToastView toast;
    toast.setText(text);
    // The measured size excludes the insets: 228 is 200 plus twice 14, and 18 is twice 9.
    toast.resize(228, int(wrapped.height()) + 18);
    // The text is opaque and light, while the bubble has an alpha of only about 199, so this finds
    // the text alone.
    const QRect ink =
        paintedBounds(renderWidget(toast), [](const QColor &c) { return c.alpha() > 240 && c.lightness() > 200; });
    // Centred lines: as much room on the left as on the right, inside the 14-point insets.
    EXPECT_GE(ink.left(), 14);
    EXPECT_LE(ink.right(), 228 - 14);
    // QRect::right() is the last column inside, hence the extra 1: with ink ending at column 207,
    // 20 columns stay free on the right.
    EXPECT_NEAR(ink.left(), 228 - 1 - ink.right(), 4);
    EXPECT_TRUE(HomeToastView::textOption().wrapMode() == QTextOption::WordWrap);
}

TEST(HomeSegmentedControlTest, DrawsTheTrackAndTheSelectedPill)
{
    // Three segments share a width of 300, so each takes 100 and the selected one covers 100 to
    // 199. The last label is empty on purpose.
    HomeSegmentedControl control({QStringLiteral("全部"), QStringLiteral("我主持的"), QString()});
    control.resize(300, 32);
    control.setSelectedSegment(1);
    const QImage image = renderWidget(control);
    EXPECT_TRUE(closeTo(image.pixelColor(20, 4), HomeTheme::segTrack));
    // Inside the selected pill, but left of and above its label.
    EXPECT_TRUE(closeTo(image.pixelColor(110, 6), Qt::white));
    EXPECT_GT(countPixels(image, HomeTheme::tealDeep, 60, QRect(100, 0, 100, 32)), 10);
    EXPECT_GT(countPixels(image, HomeTheme::segIdle, 60, QRect(0, 0, 100, 32)), 10);
    // The empty label draws only its track.
    EXPECT_EQ(countPixels(image, HomeTheme::segTrack, 2, QRect(210, 6, 80, 20)), 80 * 20);

    HomeSegmentedControl tiny({QStringLiteral("A")});
    // Too narrow to hold a segment: nothing at all may be painted.
    tiny.resize(8, 32);
    EXPECT_EQ(paintedBounds(renderWidget(tiny)), QRect());
    EXPECT_FALSE(HomeSegmentedControl({QStringLiteral("A")}).labelFont().has_value());
}

TEST(HomeSegmentedControlTest, AClickSelectsOneSegmentAndReportsIt)
{
    HomeSegmentedControl control({QStringLiteral("回放"), QStringLiteral("会议"), QStringLiteral("待办")});
    control.resize(300, 32);
    control.show();
    std::vector<int> actions;
    control.onAction = [&](int i) { actions.push_back(i); };
    // x = 250 falls in the third segment, index 2.
    QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(250, 16));
    EXPECT_EQ(control.selectedSegment(), 2);
    control.setSelectedSegment(0); // from code: no action
    // Pressing on segment 1 and letting go on segment 0 is no click: nothing is reported, and the
    // press alone must not select segment 1.
    QTest::mousePress(&control, Qt::LeftButton, {}, QPoint(150, 16));
    QTest::mouseRelease(&control, Qt::LeftButton, {}, QPoint(20, 16)); // released on another segment
    EXPECT_EQ(actions, std::vector<int> {2});
    EXPECT_EQ(control.selectedSegment(), 0);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&control)->role(), QAccessible::PageTabList);
}

} // namespace
