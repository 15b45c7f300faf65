/*
 * Checks the join bar in two ways: the rectangles it computes for its parts, and its behaviour in
 * a shown window under simulated keys and clicks. The fixture counts each callback of the bar, so
 * a test can tell a missing call from a doubled one. A second field in the window holds the focus
 * at first, which makes it visible when the bar takes the focus.
 */
#include "app/Home/HomeJoinBarView.h"

#include "tests/app/Home/HomeTestSupport.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(HomeJoinBarViewTest, PlacesItsPartsInBothModes)
{
    // The parts are laid out from the right edge inwards: go starts at 516, the separator at 507,
    // scan at 427 and clear at 399. The field gets what is left, from 56 to 395. Compact mode
    // moves only its left edge, to 14.
    const auto f = HomeJoinBarView::frames(QSizeF(600, 56), false);
    EXPECT_EQ(f.lead, QRectF(14, 12, 32, 32));
    // Relative to the lead box, not to the bar: (32 − 17) / 2 = 7.5.
    EXPECT_EQ(f.leadIcon, QRectF(7.5, 7.5, 17, 17));
    EXPECT_EQ(f.go, QRectF(600 - 8 - 76, 8, 76, 40));
    EXPECT_EQ(f.separator, QRectF(f.go.left() - 8 - 1, 18, 1, 20));
    EXPECT_EQ(f.scan, QRectF(f.separator.left() - 8 - 72, 11, 72, 34));
    EXPECT_EQ(f.clear, QRectF(f.scan.left() - 4 - 24, 16, 24, 24));
    EXPECT_EQ(f.field, QRectF(14 + 32 + 10, 17, f.clear.left() - 4 - 56, 22));
    const auto compact = HomeJoinBarView::frames(QSizeF(600, 56), true);
    EXPECT_EQ(compact.field.left(), 14);
    EXPECT_EQ(compact.field.right(), f.field.right());
}

// A bar in a window that also holds another field, which has the focus at the start.
struct HomeJoinBar : ::testing::Test {
    HomeJoinBar()
    {
        window.resize(640, 100);
        other = new QLineEdit(&window);
        other->setGeometry(0, 80, 100, 20);
        bar = new HomeJoinBarView(&window);
        bar->setGeometry(20, 20, 600, 56);
        bar->onTextChange = [this] { ++textChanges; };
        bar->onGo = [this] { ++gos; };
        bar->onScan = [this] { ++scans; };
        bar->onFocus = [this] { ++focuses; };
        window.show();
        window.activateWindow();
        // Focus checks need an active window, so it is made active here instead of waiting for the
        // platform.
        QApplication::setActiveWindow(&window);
        other->setFocus();
        // Drops any focus call raised while the window was set up.
        focuses = 0;
    }
    QWidget window;
    QLineEdit *other = nullptr;
    HomeJoinBarView *bar = nullptr;
    int textChanges = 0, gos = 0, scans = 0, focuses = 0;
};

TEST_F(HomeJoinBar, TheClearButtonShowsForRealTextAndEmptiesTheField)
{
    EXPECT_TRUE(bar->clearButton()->isHidden());
    bar->field()->setFocus();
    QTest::keyClicks(bar->field(), QStringLiteral("   "));
    EXPECT_TRUE(bar->clearButton()->isHidden());
    QTest::keyClicks(bar->field(), QStringLiteral("a"));
    EXPECT_FALSE(bar->clearButton()->isHidden());
    // Each key counts as a change, the three blanks too, although they don't bring up the button.
    EXPECT_EQ(textChanges, 4);
    // Moves the focus away, so that the last check proves clearing brings it back.
    other->setFocus();
    QTest::mouseClick(bar->clearButton(), Qt::LeftButton);
    EXPECT_EQ(bar->field()->text(), QString());
    EXPECT_EQ(textChanges, 5);
    EXPECT_TRUE(bar->clearButton()->isHidden());
    EXPECT_TRUE(bar->field()->hasFocus());
}

TEST_F(HomeJoinBar, SetTextShowsAtOnceWithoutATextChange)
{
    bar->field()->setFocus();
    QTest::keyClicks(bar->field(), QStringLiteral("12"));
    const int before = textChanges;
    bar->setText(QStringLiteral("https://meet.example.invalid/j/123456789"));
    EXPECT_EQ(bar->field()->displayText(), QStringLiteral("https://meet.example.invalid/j/123456789"));
    EXPECT_EQ(textChanges, before);
    EXPECT_FALSE(bar->clearButton()->isHidden());
}

TEST_F(HomeJoinBar, ButtonsRaiseTheirOwnCallbackAndTheMarginsFocusTheField)
{
    QTest::mouseClick(bar->goButton(), Qt::LeftButton);
    EXPECT_EQ(std::tuple(gos, scans, focuses), std::tuple(1, 0, 0));
    QTest::mouseClick(bar->scanButton(), Qt::LeftButton);
    EXPECT_EQ(scans, 1);
    EXPECT_FALSE(bar->field()->hasFocus());
    // The lead box lets the click through to the bar.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(20 + 30, 20 + 28));
    // The point (30, 28) within the bar is the centre of the lead, which spans 14 to 46 across and
    // 12 to 44 down.
    EXPECT_TRUE(bar->field()->hasFocus());
    EXPECT_EQ(focuses, 1);
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, QPoint(20 + 3, 20 + 3));
    EXPECT_EQ(focuses, 1); // already focused
}

TEST_F(HomeJoinBar, CompactModeHidesTheLead)
{
    bar->applyCompact(true);
    EXPECT_TRUE(bar->lead()->isHidden());
    EXPECT_EQ(bar->field()->geometry().left(), 14);
    bar->applyCompact(false);
    EXPECT_FALSE(bar->lead()->isHidden());
    // Left inset 14, lead 32 and gap 10 make 56 again.
    EXPECT_EQ(bar->field()->geometry().left(), 56);
}

} // namespace
