/*
 * Feeds synthetic mouse events to a drag handle and checks when it reports a click and when it
 * reports movement. Gesture records both callbacks. Its press, drag and release take global
 * positions and go through send, which works out the local position afresh, so the handle may move
 * in between.
 */
#include "app/Shared/DragHandleView.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace {

struct Gesture {
    DragHandleView handle;
    std::vector<QPointF> deltas;
    int clicks = 0;

    Gesture()
    {
        handle.resize(100, 100);
        handle.onDragDelta = [this](QPointF delta) { deltas.push_back(delta); };
        handle.onClick = [this] { ++clicks; };
    }

    void send(QEvent::Type type, QPointF global)
    {
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, handle.mapFromGlobal(global), global, Qt::LeftButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(&handle, &event);
    }
    void press(QPointF at) { send(QEvent::MouseButtonPress, at); }
    void drag(QPointF to) { send(QEvent::MouseMove, to); }
    void release(QPointF at) { send(QEvent::MouseButtonRelease, at); }
};

TEST(DragHandleViewTest, ASmallWobbleIsAClick)
{
    Gesture g;
    g.press({50, 50});
    g.drag({53, 50});
    g.release({53, 50});
    EXPECT_EQ(g.clicks, 1);
    EXPECT_TRUE(g.deltas.empty());
}

// (2, 2) counts as four pixels because the two axes are added. The first delta runs from the press
// point, the next from the previous position: (55, 51) - (52, 52) = (3, -1).
TEST(DragHandleViewTest, MovingFourPixelsStartsADragFromThePressPoint)
{
    Gesture g;
    g.press({50, 50});
    g.drag({52, 52});
    g.drag({55, 51});
    g.release({55, 51});
    EXPECT_EQ(g.clicks, 0);
    ASSERT_EQ(g.deltas.size(), 2u);
    EXPECT_EQ(g.deltas[0], QPointF(2, 2));
    EXPECT_EQ(g.deltas[1], QPointF(3, -1));
    // Once a drag, a move back inside the slop still moves.
    g.press({10, 10});
    g.drag({14, 10});
    g.drag({13, 10});
    EXPECT_EQ(g.deltas.back(), QPointF(-1, 0));
}

TEST(DragHandleViewTest, DeltasFollowThePointerWhileThePanelMovesUnderIt)
{
    Gesture g;
    // The handle follows the pointer, whose local position therefore stays at 55; only global
    // positions yield steps of 5.
    g.handle.onDragDelta = [&](QPointF delta) {
        g.deltas.push_back(delta);
        g.handle.move(g.handle.pos() + delta.toPoint());
    };
    g.press({50, 50});
    for (int x = 55; x <= 75; x += 5)
        g.drag({double(x), 50});
    ASSERT_EQ(g.deltas.size(), 5u);
    for (const QPointF &delta : g.deltas)
        EXPECT_EQ(delta, QPointF(5, 0));
}

TEST(DragHandleViewTest, MovesWithoutAPressAreIgnored)
{
    Gesture g;
    g.drag({90, 90});
    g.release({90, 90});
    EXPECT_TRUE(g.deltas.empty());
    EXPECT_EQ(g.clicks, 0);
}

} // namespace
