/*
 * Checks the geometry and the click handling of the small input widgets without a server or a
 * controller. The box must shrink its text field to make room for an accessory, and the row must
 * tell a click on the policy title from any other, using the title area recorded when it was last
 * drawn.
 */
#include "app/Account/HomeAgreeRow.h"
#include "app/Account/HomeInputBox.h"

#include <QPointer>
#include <gtest/gtest.h>

namespace {

TEST(HomeInputBoxTest, TheFieldEndsBeforeTheOneAccessory)
{
    HomeInputBox box(InClassIcon::lock, QStringLiteral("6 位短信验证码"));
    box.resize(348, 46);
    box.show();
    EXPECT_EQ(box.field().placeholderText(), QStringLiteral("6 位短信验证码"));
    EXPECT_EQ(box.field().geometry(), QRect(39, 12, 348 - 13 - 39, 22));

    // A QPointer turns null if its widget is deleted, so the later look at the parent also shows
    // that the replaced accessory still exists.
    QPointer<QWidget> first = new QWidget;
    box.setAccessory(first, 24);
    auto *second = new QWidget;
    box.setAccessory(second, 88);
    EXPECT_EQ(second->geometry(), QRect(348 - 8 - 88, 8, 88, 30));
    // QRect::right() is one less than the true edge, hence the +1. The accessory starts at 348 - 8
    // - 88 = 252, and the field ends 6 pixels before it, at 246.
    EXPECT_EQ(box.field().geometry().right() + 1, second->geometry().left() - 6);
    EXPECT_EQ(first->parent(), nullptr); // only the second is in the box
    EXPECT_TRUE(box.findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly).contains(second));
    box.resize(400, 46); // the accessory follows the right edge
    EXPECT_EQ(second->geometry().right() + 1, 400 - 8);
}

TEST(HomeAgreeRowTest, ThePolicyTitleOpensThePolicyAndEveryOtherClickToggles)
{
    HomeAgreeRow row;
    row.resize(348, 24);
    std::vector<bool> toggles;
    int privacy = 0;
    row.onToggle = [&](bool on) { toggles.push_back(on); };
    row.onPrivacy = [&] { ++privacy; };

    row.tap(QPointF(150, 10)); // before the first drawing every click toggles
    EXPECT_TRUE(row.isOn());
    // Grabbing renders the row without showing it, which is what fills in the title's rectangle.
    row.grab();
    const QRectF title = row.privacyRect();
    ASSERT_FALSE(title.isEmpty());
    EXPECT_EQ(title.height(), 24);

    row.tap(title.center());
    EXPECT_EQ(privacy, 1);
    EXPECT_TRUE(row.isOn());
    for (const QPointF point : {QPointF(8, 10), QPointF(40, 12), QPointF(title.right() + 10, 12)})
        row.tap(point);
    // The click before drawing gave the first value and the three points the others; the click on
    // the title added none.
    EXPECT_EQ(toggles, (std::vector<bool> {true, false, true, false}));
    EXPECT_EQ(privacy, 1);
}

} // namespace
