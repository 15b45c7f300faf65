// The card kit: the card's column, a button that closes its card before its action runs, the
// sheet that ignores Return and Escape, the floating card that Escape closes without an action,
// centred on its screen at level 1002 and left out of capture, and the rename card's field.
#include "app/RoomViews/MeetingNativeDialog.h"

#include "app/RoomViews/MeetingNativeActionButton.h"
#include "platform/window/FloatingPanel.h"
#include "platform/window/WindowLevel.h"
#include "tests/fixtures/Wait.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <gtest/gtest.h>

namespace qv::test {
namespace {

using Style = MeetingNativeDialog::Style;

// The search goes through all descendants, and the tests index the result in the order in which
// the buttons were passed to the card.
QList<MeetingNativeActionButton *> buttonsOf(const QWidget &window)
{
    return window.findChildren<MeetingNativeActionButton *>();
}

TEST(MeetingNativeDialogTest, ButtonsStandOnePerRowAndAnEmptySubtitleShowsNothing)
{
    // The title is one label. An empty subtitle must add no label at all, not an empty one that
    // would still take up space.
    const struct {
        QString subtitle;
        int labels;
    } cases[] = {{QString(), 1}, {QStringLiteral("说明"), 2}};
    for (const auto &c : cases) {
        const auto card = MeetingNativeDialog::makeCard(
            QStringLiteral("标题"), c.subtitle, nullptr,
            {{"一", Style::primary, {}}, {"二", Style::normal, {}}, {"三", Style::danger, {}}}, [] {});
        // The view comes back without a parent, so the test has to own it.
        std::unique_ptr<QWidget> view(card.view);
        // The card reports the height it needs. The view is given exactly that size, so the last
        // check can measure the bottom margin against it.
        view->resize(MeetingNativeDialog::width, card.height);
        view->show();
        EXPECT_EQ(view->findChildren<QLabel *>().size(), c.labels);
        const auto buttons = buttonsOf(*view);
        ASSERT_EQ(buttons.size(), 3);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(buttons[i]->width(), MeetingNativeDialog::column);
            EXPECT_EQ(buttons[i]->x(), 20);
            // QRect::bottom() is y + height - 1, so the + 1 gives the real lower edge. The 10 is
            // the gap between rows, and the 20 after the loop is the margin under the last button.
            if (i > 0)
                EXPECT_EQ(buttons[i]->y(), buttons[i - 1]->geometry().bottom() + 1 + 10) << "one per row";
        }
        EXPECT_EQ(buttons.back()->geometry().bottom() + 1 + 20, card.height);
    }
}

TEST(MeetingNativeDialogTest, AButtonClosesItsCardBeforeItsActionRuns)
{
    QWidget parent;
    parent.resize(600, 400);
    parent.show();
    // Starts as true so that the final check passes only if the action ran and found no sheet.
    bool sheetUpAtAction = true;
    int runs = 0;
    // The card deletes itself after closing. QPointer turns null at that moment, which is what the
    // last wait looks for.
    QPointer<MeetingNativeSheetWindow> sheet =
        MeetingNativeDialog::present(parent, QStringLiteral("标题"), QString(), nullptr,
                                     {{QStringLiteral("好"), Style::primary, [&] {
                                           ++runs;
                                           sheetUpAtAction = MeetingNativeDialog::hasAttachedSheet(&parent);
                                       }}});
    ASSERT_TRUE(waitUntil([&] { return sheet && sheet->isVisible(); }));
    EXPECT_TRUE(MeetingNativeDialog::hasAttachedSheet(&parent));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    buttonsOf(*sheet).front()->click();
    // The click only queues the action. Running it inside the click would find the sheet still
    // attached, and an action that opens another card would collide with this one.
    EXPECT_EQ(runs, 0) << "the action waits for a later turn";
    ASSERT_TRUE(waitUntil([&] { return runs == 1; }));
    EXPECT_FALSE(sheetUpAtAction);
    EXPECT_TRUE(waitUntil([&] { return !sheet; })) << "the closed card goes";
}

TEST(MeetingNativeDialogTest, TheSheetIgnoresReturnAndEscape)
{
    QWidget parent;
    parent.show();
    int runs = 0;
    QPointer<MeetingNativeSheetWindow> sheet =
        MeetingNativeDialog::present(parent, QStringLiteral("标题"), QStringLiteral("说明"), nullptr,
                                     {{QStringLiteral("一"), Style::primary, [&] { ++runs; }},
                                      {QStringLiteral("二"), Style::normal, [&] { ++runs; }}});
    ASSERT_TRUE(waitUntil([&] { return sheet && sheet->isVisible(); }));
    // Each key goes to the window and also to its focused child, because a focused button would
    // handle Space or Return itself before the window saw it.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape, Qt::Key_Space}) {
        QTest::keyClick(sheet, key);
        if (QWidget *focus = sheet->focusWidget())
            QTest::keyClick(focus, key);
    }
    // The condition can't become true, so this just runs the event loop for 50 ms. Actions are
    // deferred, and without the pause a wrongly started one would not have been counted yet.
    waitUntil([] { return false; }, std::chrono::milliseconds(50));
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(sheet && sheet->isVisible());
}

TEST(MeetingNativeDialogTest, AFloatingCardSitsCentredAtLevel1002AndEscapeClosesItWithoutAction)
{
    // Takes the last screen, which with several screens checks that the given one is used and that
    // its origin is added to the position.
    QScreen *screen = QGuiApplication::screens().back();
    int runs = 0;
    QPointer<MeetingFloatingDialogWindow> card = MeetingNativeDialog::presentFloating(
        screen, QStringLiteral("标题"), QString(), nullptr, {{QStringLiteral("一"), Style::normal, [&] { ++runs; }}});
    ASSERT_TRUE(waitUntil([&] { return card && card->isVisible(); }));
    EXPECT_TRUE(MeetingNativeDialog::floatingCardShown());
    EXPECT_EQ(window::windowLevel(*card->windowHandle()), 1002);
    EXPECT_TRUE(window::leftOutOfCapture(*card->windowHandle()));
    EXPECT_TRUE(card->canBecomeMain());
    const QRect area = screen->availableGeometry();
    EXPECT_EQ(card->width(), MeetingNativeDialog::width);
    // 210 is half the card's width. On an available area 1920 wide starting at 0, x is 960 - 210 =
    // 750. The available area leaves out space the system reserves, so the centre can differ from
    // that of the full screen.
    EXPECT_EQ(card->x(), qRound(area.x() + area.width() / 2.0 - 210));
    EXPECT_EQ(card->y(), qRound(area.y() + area.height() / 2.0 - card->height() / 2.0));
    QTest::keyClick(card, Qt::Key_Return);
    EXPECT_TRUE(card && card->isVisible()) << "Return presses nothing";
    // Escape closes the card without pressing its button. The 30 ms pause after the card has gone
    // gives a deferred action time to show up in `runs`.
    QTest::keyClick(card, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !card; }));
    waitUntil([] { return false; }, std::chrono::milliseconds(30));
    EXPECT_EQ(runs, 0);
    EXPECT_FALSE(MeetingNativeDialog::floatingCardShown());
}

TEST(MeetingNativeDialogTest, TheRenameFieldHasTheFocusAndSavesTheTrimmedText)
{
    // `button` is an index: 0 saves and 1 cancels. The name is trimmed before it is saved. A blank
    // one closes the card without calling back, and so does cancel, even with a valid name typed.
    // The last name has 23 characters and must arrive whole, so the field sets no shorter limit.
    const struct {
        const char *typed;
        int button;
        QStringList saved;
    } cases[] = {
        {"  张三 \n", 0, {"张三"}},
        {"   ", 0, {}},
        {"李四", 1, {}},
        {"一二三四五六七八九十一二三四五六七八九十一二三", 0, {"一二三四五六七八九十一二三四五六七八九十一二三"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        QStringList saved;
        // A null screen is accepted here and the card still appears.
        QPointer<MeetingFloatingDialogWindow> card =
            MeetingNativeDialog::presentRenameFloating(nullptr, QStringLiteral("修改成员昵称"), QStringLiteral("旧名"),
                                                       [&](const QString &name) { saved.push_back(name); });
        ASSERT_TRUE(waitUntil([&] { return card && card->isVisible(); }));
        auto *field = card->findChild<QLineEdit *>();
        ASSERT_TRUE(field);
        EXPECT_EQ(field->text(), QStringLiteral("旧名"));
        // Asks the card for its own focus widget, which doesn't depend on the system having made
        // the window active.
        EXPECT_EQ(card->focusWidget(), field);
        field->setText(QString::fromUtf8(c.typed));
        const auto buttons = buttonsOf(*card);
        ASSERT_EQ(buttons.size(), 2);
        EXPECT_EQ(buttons[0]->text(), QStringLiteral("保存"));
        EXPECT_EQ(buttons[1]->text(), QStringLiteral("取消"));
        buttons[c.button]->click();
        ASSERT_TRUE(waitUntil([&] { return !card; }));
        // The save may arrive after the card is gone, so the loop runs a little longer before
        // comparing. `saved` is captured by reference and belongs to this round, so a late call
        // must land before the round ends.
        waitUntil([] { return false; }, std::chrono::milliseconds(20));
        EXPECT_EQ(saved, c.saved);
    }
}

} // namespace
} // namespace qv::test
