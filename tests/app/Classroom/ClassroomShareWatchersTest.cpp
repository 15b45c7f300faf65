// The host's watchers while sharing, on virtual time: a click on a share-mode window orders the
// classroom window back and is remembered; the application coming to the front within a second of
// it keeps the window behind, later brings a minimised one back; a participant, or a host not
// sharing, is left alone.
#include "app/Classroom/ViewController/ClassroomShareWatchers.h"

#include "app/Classroom/ClassroomViewController.h"
#include "app/Classroom/ViewController/ClassroomShareWindows.h"
#include "app/Classroom/ViewController/ClassroomSharing.h"
#include "tests/app/Classroom/ClassroomHarness.h"

#include <QApplication>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using namespace qv::test;
using Quorvane::Role;

struct Watched {
    explicit Watched(Role role, bool sharing)
    {
        c = h.open(role);
        c->session().screenSharing = sharing;
        c->shareWatchers().setOrderBack([this](QWidget &window) {
            if (&window == &h.window)
                ++orderedBack;
        });
        if (role == Role::host) {
            c->sharing().windows().buildIfNeeded();
            overlay()->setGeometry(100, 100, 400, 300);
            overlay()->show();
        }
    }
    ~Watched()
    {
        if (c)
            c->teardownAll();
    }
    QWidget *overlay() const { return c->sharing().windows().overlay(); }
    // A left press inside the overlay, as the window system delivers it.
    void clickOverlay(Qt::MouseButton button = Qt::LeftButton)
    {
        const QPointF local(20, 20);
        QMouseEvent press(QEvent::MouseButtonPress, local, overlay()->mapToGlobal(local), button, button,
                          Qt::NoModifier);
        QApplication::sendEvent(overlay(), &press);
    }
    void activate()
    {
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
        h.time.advance(ClassroomShareWatchers::kActivationDelay);
        QApplication::processEvents();
    }

    ClassroomHarness h;
    QPointer<ClassroomViewController> c;
    int orderedBack = 0;
};

TEST(ClassroomShareWatchersTest, AClickOnAShareWindowOrdersTheClassroomBackAndIsRemembered)
{
    Watched w(Role::host, true);
    w.clickOverlay(Qt::RightButton);
    EXPECT_EQ(w.orderedBack, 0) << "only the left button counts";
    EXPECT_FALSE(w.c->shareWatchers().overlayClickAt());
    w.clickOverlay();
    EXPECT_EQ(w.orderedBack, 1);
    ASSERT_TRUE(w.c->shareWatchers().overlayClickAt());
    EXPECT_DOUBLE_EQ(*w.c->shareWatchers().overlayClickAt(), double(w.h.time.nowMs()) / 1000.0);

    // Within a second of the click, coming to the front keeps the classroom behind.
    w.h.time.advance(500ms);
    w.activate();
    EXPECT_EQ(w.orderedBack, 2);
}

TEST(ClassroomShareWatchersTest, AnActivationFromElsewhereBringsAMinimisedClassroomBack)
{
    Watched w(Role::host, true);
    w.clickOverlay();
    w.h.time.advance(1500ms);
    w.h.window.showMinimized();
    ASSERT_TRUE(w.h.window.isMinimized());
    LogMark log;
    w.activate();
    EXPECT_EQ(w.orderedBack, 1) << "a click more than a second old keeps nothing behind";
    EXPECT_FALSE(w.h.window.isMinimized());
    EXPECT_EQ(log.count(QStringLiteral("overlay: app 激活(非覆盖层交互),恢复被最小化的教室窗口")), 1);
}

TEST(ClassroomShareWatchersTest, AParticipantOrAHostNotSharingIsLeftAlone)
{
    for (const auto &[role, sharing] : {std::pair {Role::participant, true}, std::pair {Role::host, false}}) {
        Watched w(role, sharing);
        if (role == Role::host)
            w.clickOverlay();
        w.h.window.showMinimized();
        w.activate();
        EXPECT_EQ(w.orderedBack, 0);
        EXPECT_FALSE(w.c->shareWatchers().overlayClickAt());
        EXPECT_TRUE(w.h.window.isMinimized());
    }
}

// Hidden in its window the view keeps the class running; taken out of it, the class ends.
TEST(ClassroomShareWatchersTest, TheViewDisappearingWithItsWindowKeepsTheClass)
{
    ClassroomHarness h;
    auto c = h.open(Role::host);
    h.joined(*c);
    LogMark log;
    c->view()->hide();
    EXPECT_EQ(log.count(QStringLiteral("viewDidDisappear(窗口仍在):保留会话级课程计时/心跳,只停窗口级计时器")), 1);
    EXPECT_TRUE(c->session().isJoined);
    c->view()->show();
    QWidget *view = h.window.takeCentralWidget();
    ASSERT_EQ(view, c->view());
    EXPECT_FALSE(c->session().isJoined) << "out of its window, the class is torn down";
    view->deleteLater();
}

} // namespace
