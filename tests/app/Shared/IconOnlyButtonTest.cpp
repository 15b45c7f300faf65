/*
 * Checks the geometry and colour rules of the icon button and the icon view, mostly by asking the
 * widgets for their computed rectangles and fills without showing them. Only the last test
 * renders, to confirm that the painted pixels stay in the rectangle the view reports.
 */
#include "app/Shared/IconOnlyButton.h"

#include "app/Shared/InClassIconView.h"
#include "tests/app/PixelProbe.h"

#include <QApplication>
#include <QEnterEvent>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;

TEST(IconOnlyButtonTest, FocusRingHugsTheButtonWithItsCornerRadius)
{
    IconOnlyButton button(InClassIcon::mic, QStringLiteral("mic"), 20, Qt::white,
                          controlCircleButton(InClassTokens::ControlSize::dock));
    button.resize(44, 44);
    EXPECT_EQ(button.focusRingRect(), QRectF(2, 2, 40, 40));
    EXPECT_EQ(button.focusRingRadius(), 20);
    // Too flat for a 20-pixel radius, which drops to half the height: 6 / 2 = 3.
    button.resize(30, 6);
    EXPECT_EQ(button.focusRingRadius(), 3);

    IconOnlyButton more(InClassIcon::more, QStringLiteral("more"), 20, Qt::white,
                        moreBarButton(InClassTokens::ControlSize::dock));
    more.resize(44, 44);
    EXPECT_TRUE(more.focusRingRect().isNull());
}

TEST(IconOnlyButtonTest, OnlyAFilledButtonBrightensUnderThePointer)
{
    IconOnlyButton chevron(InClassIcon::chevronRight, QStringLiteral("chevron"), 15, QColor(0xAFC7D4));
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(&chevron, &enter);
    EXPECT_TRUE(chevron.hovering());
    EXPECT_EQ(chevron.currentFill(), std::nullopt);
    // The pointer is still over the button, so the new fill brightens at once. Disabling then ends
    // the hover and brings back the plain colour.
    chevron.setBaseColor(InClassTokens::chrome());
    EXPECT_NE(*chevron.currentFill(), InClassTokens::chrome());
    chevron.setEnabled(false);
    EXPECT_FALSE(chevron.hovering());
    EXPECT_EQ(*chevron.currentFill(), InClassTokens::chrome());
}

TEST(IconOnlyButtonTest, NewIconsResizeTheIconSquare)
{
    IconOnlyButton button(InClassIcon::chevronLeft, QStringLiteral("chevron"), 15, Qt::white);
    button.resize(26, 26);
    // The square is 2 larger than the point size and centred: 15 + 2 = 17, and (26 - 17) / 2 =
    // 4.5.
    EXPECT_EQ(button.iconViewRect(), QRectF(4.5, 4.5, 17, 17));
    button.setIcon(InClassIcon::chevronRight, QStringLiteral("chevron"), 20, Qt::red);
    EXPECT_EQ(button.iconViewRect(), QRectF(2, 2, 22, 22));
    EXPECT_EQ(button.icon(), InClassIcon::chevronRight);
    EXPECT_EQ(button.tint(), QColor(Qt::red));
    EXPECT_EQ(button.focusPolicy(), Qt::ClickFocus);
}

TEST(InClassIconViewTest, PaintsTheLargestCentredSquare)
{
    InClassIconView view;
    EXPECT_EQ(view.icon(), InClassIcon::mic);
    EXPECT_EQ(view.iconSize(), 20);
    EXPECT_EQ(view.sizeHint(), QSize(20, 20));
    view.setIcon(InClassIcon::record);
    view.setTint(Qt::black);
    view.resize(40, 20);
    // The shorter side sets the square and the spare width is split: (40 - 20) / 2 = 10.
    EXPECT_EQ(view.iconRect(), QRectF(10, 0, 20, 20));
    const QRect painted = paintedBounds(renderWidget(view));
    EXPECT_TRUE(QRect(10, 0, 20, 20).contains(painted));
    EXPECT_TRUE(painted.contains(QPoint(20, 10)));
    view.resize(0, 20);
    EXPECT_TRUE(view.iconRect().isEmpty());
}

} // namespace
