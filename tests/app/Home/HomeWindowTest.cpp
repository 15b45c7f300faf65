/*
 * Presents the home window on virtual time and checks what can be seen from outside: title,
 * minimum size, frame position and a line in the debug log. The first test plays a resize while
 * the window is unmoved and another after a move; the second installs the home view into a window
 * that already has other content and another title. Nothing waits on the real clock, because the
 * window gets the test's clock and acts when it is advanced.
 */
#include "app/Home/HomeWindow.h"

#include "app/Home/HomeViewController.h"
#include "platform/base/DebugLog.h"
#include "tests/fixtures/VirtualTime.h"
#include "tests/fixtures/Wait.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::chrono_literals;

TEST(HomeWindowTest, OpensCentredAndRecentresALateResizeUnlessMoved)
{
    qv::test::VirtualTime time;
    std::unique_ptr<QMainWindow> window(quorvanePresentHomeWindow(time));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("青岚书苑 教室"));
    EXPECT_EQ(window->minimumSize(), QSize(1000, 660));
    const QRect first = window->frameGeometry();
    // The log and the comparisons use frame sizes, while resize() takes the client size, so this
    // difference is added back to the sizes expected below.
    const QSize decorations = first.size() - window->size();
    const auto text = [](const QSize &s) { return QStringLiteral("(%1, %2)").arg(s.width()).arg(s.height()); };

    // Drops earlier log lines, so a match below can only come from the resize that follows.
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
    // Long enough for a late recentring to show up; the empty task queue then proves that nothing
    // is left to move the window afterwards.
    time.advance(3s);
    EXPECT_EQ(window->frameGeometry().topLeft(), moved);
    EXPECT_EQ(time.pendingTasks(), 0u);
}
// A class gives its window back with its own title on it: the fresh home view brings the home's.
TEST(HomeWindowTest, AHomeViewInstalledAfterAClassTakesTheHomesTitle)
{
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("教室 · 演示课堂:古诗词赏析 — 青岚书苑"));
    window.setCentralWidget(new QLabel(QStringLiteral("课堂")));
    quorvaneInstallHomeView(window);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("青岚书苑 教室"));
    // Without the null check a missing view would crash the test; this way it compares nullptr
    // with the window and fails normally.
    EXPECT_EQ(quorvaneCurrentHomeView() ? quorvaneCurrentHomeView()->parent() : nullptr, &window);
}

} // namespace
