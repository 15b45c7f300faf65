/*
 * Builds the main menu on a plain window and checks the three menus by position: quit in the
 * first, the editing commands in the second, closing the window in the third. Labels and shortcuts
 * are compared as text, then the close action is triggered for real. That last part needs a
 * platform where a window can become active, or the wait before it fails.
 */
#include "app/MainMenu.h"

#include "tests/fixtures/Wait.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <gtest/gtest.h>

namespace {

TEST(MainMenuTest, HasTheThreeMenusAndCloseWindowClosesTheActiveWindow)
{
    QMainWindow window;
    quorvaneBuildMainMenu(&window);
    const QList<QAction *> menus = window.menuBar()->actions();
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menus[1]->text(), QStringLiteral("编辑"));
    EXPECT_EQ(menus[2]->text(), QStringLiteral("窗口"));
    QStringList editItems;
    // Flattens an item to "text:shortcut" and a separator to "-", so one comparison covers order,
    // wording and keys. An item without a shortcut ends in the colon.
    for (QAction *item : menus[1]->menu()->actions())
        editItems << (item->isSeparator() ? QStringLiteral("-")
                                          : item->text() + QLatin1Char(':') + item->shortcut().toString());
    EXPECT_EQ(editItems,
              (QStringList {QStringLiteral("剪切:Ctrl+X"), QStringLiteral("复制:Ctrl+C"), QStringLiteral("粘贴:Ctrl+V"),
                            QStringLiteral("删除:"), QStringLiteral("-"), QStringLiteral("全选:Ctrl+A")}));
    EXPECT_EQ(menus[0]->menu()->actions().first()->text(), QStringLiteral("退出 青岚书苑"));
    EXPECT_EQ(menus[0]->menu()->actions().first()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

    window.show();
    window.activateWindow();
    // Activation arrives through the event loop, and the close action goes by the active window,
    // so triggering it earlier could miss this one.
    ASSERT_TRUE(qv::test::waitUntil([&] { return QApplication::activeWindow() == &window; }));
    QAction *close = menus[2]->menu()->actions().first();
    EXPECT_EQ(close->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_W));
    close->trigger();
    EXPECT_FALSE(window.isVisible());
}
} // namespace
