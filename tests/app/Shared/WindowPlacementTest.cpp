#include "app/Shared/WindowPlacement.h"

#include "app/Home/HomeWindow.h"
#include "app/MainMenu.h"
#include "platform/base/DebugLog.h"
#include "tests/fixtures/VirtualTime.h"
#include "tests/fixtures/Wait.h"

#include <QApplication>
#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;

TEST(WindowPlacementTest, CentresOnTheDesktopScreenWithoutResizing)
{
    ASSERT_NE(quorvaneDesktopScreen(), nullptr);
    const QRect visible = quorvaneDesktopScreen()->availableGeometry();
    for (const QSize size : {QSize(301, 201), visible.size() + QSize(400, 300)}) {
        QWidget window;
        window.resize(size);
        window.show();
        const QSize frame = window.frameGeometry().size(); // the window with its decorations
        ASSERT_TRUE(quorvaneCenterWindowOnDesktop(&window));
        EXPECT_EQ(window.frameGeometry().size(), frame); // never resized, even when larger than the area
        const QPoint origin = window.frameGeometry().topLeft();
        EXPECT_NEAR(origin.x(), visible.x() + visible.width() / 2.0 - frame.width() / 2.0, 0.5);
        EXPECT_NEAR(origin.y(), visible.y() + visible.height() / 2.0 - frame.height() / 2.0, 0.5);
        ASSERT_TRUE(quorvaneCenterWindowOnDesktop(&window));
        EXPECT_EQ(window.frameGeometry().topLeft(), origin); // already centred: not moved
    }
}

TEST(WindowPlacementTest, SameScreen)
{
    QScreen *screen = quorvaneDesktopScreen();
    EXPECT_TRUE(quorvaneSameScreen(screen, screen));
    EXPECT_FALSE(quorvaneSameScreen(screen, nullptr));
    EXPECT_FALSE(quorvaneSameScreen(nullptr, nullptr));
}

TEST(HomeWindowTest, OpensCentredAndRecentresALateResizeUnlessMoved)
{
    qv::test::VirtualTime time;
    std::unique_ptr<QMainWindow> window(quorvanePresentHomeWindow(time));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("青岚书苑 教室"));
    EXPECT_EQ(window->minimumSize(), QSize(1000, 660));
    const QRect first = window->frameGeometry();
    const QSize decorations = first.size() - window->size();
    const auto text = [](const QSize &s) { return QStringLiteral("(%1, %2)").arg(s.width()).arg(s.height()); };

    QFile::remove(*qv::debugLogPath());
    window->resize(1050, 700); // the content settles to another size; the window stayed put
    time.advance(200ms);
    const QRect recentred = window->frameGeometry();
    EXPECT_EQ(recentred.size(), QSize(1050, 700) + decorations);
    EXPECT_NE(recentred.topLeft(), first.topLeft());
    QFile log(*qv::debugLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString expected = QStringLiteral("home: 上屏后尺寸又变了 ") + text(first.size()) + QStringLiteral(" → ") +
                             text(QSize(1050, 700) + decorations) + QStringLiteral(",重新居中");
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(expected)) << expected.toStdString();

    // Moved by the user, then resized: left where the user put it.
    window->move(recentred.topLeft() + QPoint(37, 11));
    window->resize(1100, 710);
    const QPoint moved = window->frameGeometry().topLeft();
    time.advance(3s);
    EXPECT_EQ(window->frameGeometry().topLeft(), moved);
    EXPECT_EQ(time.pendingTasks(), 0u);
}

TEST(MainMenuTest, HasTheThreeMenusAndCloseWindowClosesTheActiveWindow)
{
    QMainWindow window;
    quorvaneBuildMainMenu(&window);
    const QList<QAction *> menus = window.menuBar()->actions();
    ASSERT_EQ(menus.size(), 3);
    EXPECT_EQ(menus[1]->text(), QStringLiteral("编辑"));
    EXPECT_EQ(menus[2]->text(), QStringLiteral("窗口"));
    QStringList editItems;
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
    ASSERT_TRUE(qv::test::waitUntil([&] { return QApplication::activeWindow() == &window; }));
    QAction *close = menus[2]->menu()->actions().first();
    EXPECT_EQ(close->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_W));
    close->trigger();
    EXPECT_FALSE(window.isVisible());
}

} // namespace
