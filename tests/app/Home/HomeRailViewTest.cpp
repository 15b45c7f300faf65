/*
 * Checks the rail's layout, click callbacks, accessible names and painted pixels. Expected frames
 * are written bottom-up, flipped to Qt's top-down coordinates and compared with the static layout
 * function, then two of its results with the geometry of live child widgets. Behaviour is driven
 * by synthetic mouse clicks that feed counters or a list. The drawing tests render a widget to an
 * image and probe chosen pixels, with wider tolerances where gradients or soft edges shift the
 * colour.
 */
#include "app/Home/HomeRailView.h"

#include "app/Shared/HomeKit/HomeTheme.h"
#include "tests/app/Home/HomeTestSupport.h"
#include "tests/app/PixelProbe.h"

#include <QAccessible>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;

// The rail's frames are given bottom-up (y from the bottom edge); top = H - y - height.
QRectF fromBottomUp(double x, double y, double w, double h, double railHeight)
{
    // The settings button, 58 high at y 16 in a rail of 700, gets the top 700 - 16 - 58 = 626.
    return {x, railHeight - y - h, w, h};
}

TEST(HomeRailViewTest, PlacesItsButtonsFromBothEnds)
{
    const auto f = HomeRailView::frames(QSizeF(72, 700));
    ASSERT_TRUE(f);
    EXPECT_EQ(f->avatar, fromBottomUp(15, 640, 42, 42, 700));
    // The page buttons sit 64 apart and are 58 high, which leaves gaps of 6; their tops come out
    // at 80, 144, 208 and 272.
    const double pageY[] = {562, 498, 434, 370};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(f->nav[std::size_t(i)], fromBottomUp(4, pageY[i], 64, 58, 700)) << i;
    EXPECT_EQ(f->contact, fromBottomUp(4, 80, 64, 58, 700));
    EXPECT_EQ(f->settings, fromBottomUp(4, 16, 64, 58, 700));
    // A side of 1 gives no frames at all, so the result has to be tested before it is
    // dereferenced.
    EXPECT_FALSE(HomeRailView::frames(QSizeF(1, 700)));
    EXPECT_FALSE(HomeRailView::frames(QSizeF(72, 1)));

    HomeRailView rail;
    rail.resize(72, 700);
    // Qt holds back a hidden widget's resize event until it is shown, so show comes before the
    // child geometry is read.
    rail.show();
    EXPECT_EQ(rail.navButtons()[2]->geometry(), f->nav[2].toRect());
    EXPECT_EQ(rail.settingsButton()->geometry(), f->settings.toRect());
}

TEST(HomeRailViewTest, SelectingFromCodeCallsNothingAndTappingAlwaysReports)
{
    HomeRailView rail;
    rail.resize(72, 700);
    rail.show();
    std::vector<HomeRailItem> selected;
    rail.onSelect = [&](HomeRailItem item) { selected.push_back(item); };
    EXPECT_TRUE(rail.navButtons()[0]->selectedState());
    // Setting the selection from code moves the highlight without calling onSelect, so a caller
    // can bring the rail in line with its page without triggering itself.
    rail.setSelected(HomeRailItem::meeting);
    EXPECT_TRUE(selected.empty());
    for (HomeRailItemButton *button : rail.navButtons())
        EXPECT_EQ(button->selectedState(), button->item() == HomeRailItem::meeting);
    QTest::mouseClick(rail.navButtons()[1], Qt::LeftButton);
    // The second click hits the item that is already selected and is still reported, hence replay
    // twice in the list.
    QTest::mouseClick(rail.navButtons()[1], Qt::LeftButton);
    EXPECT_EQ(selected, (std::vector<HomeRailItem> {HomeRailItem::replay, HomeRailItem::replay}));
    EXPECT_EQ(rail.selected(), HomeRailItem::replay);
    int settings = 0, contact = 0, avatar = 0;
    rail.onSettings = [&] { ++settings; };
    rail.onContact = [&] { ++contact; };
    rail.onAvatar = [&] { ++avatar; };
    QTest::mouseClick(rail.settingsButton(), Qt::LeftButton);
    QTest::mouseClick(rail.contactButton(), Qt::LeftButton);
    QTest::mouseClick(rail.avatar(), Qt::LeftButton);
    EXPECT_EQ(std::tuple(settings, contact, avatar), std::tuple(1, 1, 1));
    // Settings only fires its callback; unlike a page button it does not stay highlighted.
    EXPECT_FALSE(rail.settingsButton()->selectedState());
    EXPECT_EQ(rail.navButtons()[3]->accessibleName(), QStringLiteral("待办"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(rail.contactButton())->text(QAccessible::Name),
              QStringLiteral("客服"));
    EXPECT_EQ(homeRailItemFromRaw(2), HomeRailItem::meeting);
    EXPECT_EQ(homeRailItemFromRaw(4), std::nullopt);
    EXPECT_EQ(homeRailItemFromRaw(-1), std::nullopt);
}

TEST(HomeAvatarButtonTest, TheInitialIsTheFirstCharacterOfTheTrimmedName)
{
    struct Case {
        QString name;
        QString phone;
        bool loggedIn;
        QString initial;
        QString spoken;
    };
    // The initial is a whole visible character, not one QChar: "𠀋" takes two UTF-16 units and the
    // joined emoji five. A blank name falls back to the trimmed phone, so " 13800000000 " gives
    // "1". Signed out, the initial stays but the spoken name becomes the login label.
    const Case cases[] = {
        {QStringLiteral("王小明"), QStringLiteral("13800000000"), true, QStringLiteral("王"),
         QStringLiteral("我的账号 王小明")},
        {QStringLiteral("  \n王小明 "), {}, true, QStringLiteral("王"), QStringLiteral("我的账号 王小明")},
        {QStringLiteral("𠀋太郎"), {}, true, QStringLiteral("𠀋"), QStringLiteral("我的账号 𠀋太郎")},
        {QStringLiteral("👩‍💻 Ada"),
         {},
         true,
         QStringLiteral("👩‍💻"),
         QStringLiteral("我的账号 👩‍💻 Ada")},
        {QStringLiteral("   "), QStringLiteral(" 13800000000 "), true, QStringLiteral("1"),
         QStringLiteral("我的账号 13800000000")},
        {QString(), QString(), true, QString(), QStringLiteral("我的账号 ")},
        {QStringLiteral("王小明"), QString(), false, QStringLiteral("王"), QStringLiteral("登录")},
    };
    for (const Case &c : cases) {
        HomeAvatarButton avatar;
        avatar.update(c.name, c.phone, c.loggedIn);
        EXPECT_EQ(avatar.initial(), c.initial) << c.name.toStdString();
        EXPECT_EQ(avatar.accessibleName(), c.spoken) << c.name.toStdString();
    }
}

TEST(HomeAvatarButtonTest, DrawsTheSignedInAndSignedOutLooks)
{
    HomeAvatarButton avatar;
    avatar.resize(42, 42);
    // Signed out: the grey disc, brand tint while hovered.
    EXPECT_TRUE(closeTo(renderWidget(avatar).pixelColor(8, 21), QColor(0xF1F4F6)));
    hover(avatar, true);
    EXPECT_TRUE(closeTo(renderWidget(avatar).pixelColor(8, 21), HomeTheme::brandTint2));
    // Empty name and phone give an empty initial, so no letter can cover the probed pixels. Hover
    // is still on, which makes this the hovered picture for the comparison at the end.
    avatar.update(QString(), QString(), true);
    const QImage in = renderWidget(avatar);
    // The gradient runs from the upper right (light) to the lower left (deep).
    const QColor upperRight = in.pixelColor(28, 8);
    const QColor lowerLeft = in.pixelColor(12, 34);
    EXPECT_GT(upperRight.lightness(), lowerLeft.lightness());
    EXPECT_TRUE(closeTo(lowerLeft, QColor(0x004B98), 60));
    // Presence dot, bottom-up (W - 12, H - 12, 10, 10): top-left (30, 2, 10, 10), in a white ring 2.5 wide.
    EXPECT_TRUE(closeTo(in.pixelColor(35, 7), HomeTheme::successGreen, 8));
    // The dot starts at x 30 and its ring reaches out to 27.5, so x 29 falls inside the ring.
    EXPECT_TRUE(closeTo(in.pixelColor(29, 7), Qt::white, 30));
    // Hover changes nothing while signed in.
    hover(avatar, false);
    EXPECT_EQ(renderWidget(avatar), in);
}

TEST(HomeRailItemButtonTest, SelectedAndHoveredBlocks)
{
    HomeRailItemButton button(HomeRailItem::home);
    button.resize(64, 58);
    // Alpha 0 means an idle button paints no block here.
    EXPECT_EQ(renderWidget(button).pixelColor(3, 3).alpha(), 0);
    hover(button, true);
    EXPECT_TRUE(closeTo(renderWidget(button).pixelColor(4, 29), HomeTheme::brandTint2));
    // Hover is left on, so the next probe also shows that the selected colour wins over the hover
    // tint.
    button.setSelectedState(true);
    const QImage selected = renderWidget(button);
    EXPECT_TRUE(closeTo(selected.pixelColor(4, 29), HomeTheme::brandSoft2));
    EXPECT_GT(countPixels(selected, HomeTheme::brandDeep, 40), 20);
}

TEST(HomeRailViewTest, DrawsItsRightEdgeLine)
{
    HomeRailView rail;
    rail.resize(72, 300);
    const QImage image = renderWidget(rail);
    // Column 71 is the last of 72; white at column 70 shows that the line is one pixel wide.
    EXPECT_TRUE(closeTo(image.pixelColor(71, 150), HomeTheme::lineStrong));
    EXPECT_TRUE(closeTo(image.pixelColor(70, 150), Qt::white));
}

} // namespace
