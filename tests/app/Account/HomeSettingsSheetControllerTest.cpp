/*
 * Builds the settings sheet from plain values and checks its rows, its account line and its
 * callbacks. The sheet is filled only by loadView(), so the tests call that before they touch a
 * row. Clicks are passed to the owner through callbacks, and the sheet stays open until the owner
 * acts. The last test draws a single row and inspects its pixels.
 */
#include "app/Account/HomeSettingsSheetController.h"

#include "app/Account/HomeSettingsRowButton.h"
#include "app/Shared/HomeKit/HomeTheme.h"
#include "tests/app/Home/HomeTestSupport.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace {

// Folds each row into "title|detail|danger", with empty parts left empty, so a whole sheet
// compares as one list.
QStringList rowTitles(const HomeSettingsSheetController &sheet)
{
    QStringList titles;
    for (const HomeSettingsRowButton *row : sheet.rows())
        titles << row->titleText() + QLatin1Char('|') + row->detail() + QLatin1Char('|') +
                      QLatin1String(row->danger() ? "danger" : "");
    return titles;
}

TEST(HomeSettingsSheetControllerTest, RowsAndAccountLineFollowTheAccountGivenAtCreation)
{
    struct Case {
        QString name, phone;
        bool loggedIn;
        QString policy;
        QString line;
        QStringList rows;
    };
    // The two red rows appear only when logged in. A missing name is replaced by a fixed text,
    // while a missing phone or policy version just leaves its place empty.
    const std::vector<Case> cases {
        {QString(),
         QString(),
         false,
         QStringLiteral("2"),
         QStringLiteral("未登录 · 快速会议 / 预约会议需要登录"),
         {"隐私政策|版本 2|", "关于青岚书苑|版本 1.4.0|", "检查更新||"}},
        {QString(),
         QStringLiteral("13800000000"),
         true,
         QString(),
         QStringLiteral("已登录 · 13800000000"),
         {"隐私政策|版本 |", "关于青岚书苑|版本 1.4.0|", "检查更新||", "注销账号||danger", "退出登录||danger"}},
        {QStringLiteral("王小明"),
         QString(),
         true,
         QStringLiteral("3"),
         QStringLiteral("王小明 · "),
         {"隐私政策|版本 3|", "关于青岚书苑|版本 1.4.0|", "检查更新||", "注销账号||danger", "退出登录||danger"}},
    };
    for (const Case &c : cases) {
        HomeSettingsSheetController sheet(c.name, c.phone, c.loggedIn, QStringLiteral("1.4.0"), c.policy);
        EXPECT_TRUE(sheet.rows().empty());
        sheet.loadView();
        EXPECT_EQ(sheet.accountLine(), c.line);
        EXPECT_EQ(rowTitles(sheet), c.rows);
        // The size is the same for three rows as for five.
        EXPECT_EQ(sheet.size(), QSize(420, 474));
        bool shown = false;
        for (const QLabel *label : sheet.findChildren<QLabel *>())
            shown = shown || label->text() == c.line;
        EXPECT_TRUE(shown);
    }
}

TEST(HomeSettingsSheetControllerTest, EachRowCallsOnlyItsCallbackAndNeverClosesTheSheet)
{
    HomeSettingsSheetController sheet(QStringLiteral("王小明"), QStringLiteral("13800000000"), true,
                                      QStringLiteral("1.4.0"), QStringLiteral("2"));
    QStringList calls;
    sheet.onPrivacy = [&] { calls << "privacy"; };
    sheet.onAbout = [&] { calls << "about"; };
    sheet.onCheckUpdate = [&] { calls << "update"; };
    sheet.onCancelAccount = [&] { calls << "cancel"; };
    sheet.onClose = [&] { calls << "close"; };
    sheet.loadView();
    sheet.show();
    for (HomeSettingsRowButton *row : sheet.rows())
        row->click(); // "退出登录" has no callback: nothing happens
    // Calling reject() must reach onClose without hiding the dialog, unlike the plain QDialog
    // behaviour.
    sheet.reject();   // Escape asks the owner, as the close button does
    EXPECT_EQ(calls, (QStringList {"privacy", "about", "update", "cancel", "close"}));
    EXPECT_TRUE(sheet.isVisible());
    // Set after the rows were built, and it still works: the callback is looked up at the click.
    // Row 4 is the fifth and last one.
    sheet.onLogout = [&] { calls << "logout"; };
    sheet.rows()[4]->click();
    EXPECT_EQ(calls.back(), QStringLiteral("logout"));
}

} // namespace

namespace {

TEST(HomeSettingsRowButtonTest, AHoveredDangerRowKeepsItsRedTitleOnThePaleFill)
{
    HomeSettingsRowButton row(QStringLiteral("注销账号"), QString(), true);
    row.resize(372, 44);
    EXPECT_EQ(row.sizeHint().height(), 44);
    qv::test::hover(row, true);
    ASSERT_TRUE(row.hovered());
    const QImage image = row.grab().toImage();
    // Six pixels from the top lies above the title, so only the fill is there; the bottom pixel
    // row is the dividing line.
    EXPECT_EQ(image.pixelColor(image.width() / 2, 6), HomeTheme::brandTint2);
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() - 1), HomeTheme::hairline);
    bool red = false;
    // Smoothed text blends with the fill, so the scan looks for one clearly red pixel in the
    // title's area instead of an exact colour, and stops at the first.
    for (int x = 8; x < 80 && !red; ++x)
        for (int y = 14; y < 34 && !red; ++y) {
            const QColor c = image.pixelColor(x, y);
            red = c.red() > 200 && c.green() < 140 && c.blue() < 130;
        }
    EXPECT_TRUE(red);
}

} // namespace
