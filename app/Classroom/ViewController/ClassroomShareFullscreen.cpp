/*
 * Shows a shared picture full screen for a participant and keeps two states in step: the session's
 * shareFullscreen flag, which drives the layout, and the window's own full-screen state.
 * enteredWindowFullscreen_ remembers whether this class put the window into full screen, so
 * leaving undoes only that. The top bar's button and Escape lead to the enter and exit methods,
 * which change the flag and then refresh the stage. The event filter set by watch also catches a
 * window that leaves full screen by other means.
 */
#include "app/Classroom/ViewController/ClassroomShareFullscreen.h"

#include "app/Classroom/ClassroomViewController.h"
#include "app/Classroom/ViewController/ClassroomAnnotation.h"
#include "app/Classroom/ViewController/ClassroomRosterChat.h"
#include "app/Classroom/ViewController/ClassroomStage.h"
#include "app/Classroom/ViewController/SharePictureInputView.h"
#include "app/RoomViews/MeetingNativeTopBarView.h"
#include "app/Shared/InClassDock.h"
#include "platform/base/DebugLog.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QWidget>

namespace {

constexpr std::chrono::milliseconds kFrameCheckDelay {1500};

} // namespace

ClassroomShareFullscreen::ClassroomShareFullscreen(ClassroomViewController &controller)
    : controller_(controller)
{
    // The top bar must exist by now for its button to be connected; if it is null, no handler is
    // set here.
    if (MeetingNativeTopBarView *bar = controller.rosterChat().topBar()) {
        QPointer<ClassroomShareFullscreen> self(this);
        bar->onFullscreen = [self] {
            if (self)
                self->onFullscreen();
        };
    }
}

bool ClassroomShareFullscreen::shareFullscreen() const
{
    return controller_.session().shareFullscreen;
}

void ClassroomShareFullscreen::watch(QWidget &window)
{
    // Watching the same window again changes nothing. For a new one the filter is first taken off
    // the old window, so its events no longer arrive here.
    if (window_ == &window)
        return;
    if (window_)
        window_->removeEventFilter(this);
    window_ = &window;
    window.installEventFilter(this);
}

// Before watch has been called, or after the watched window is gone, the window holding the
// classroom view is used. The result can still be null.
QWidget *ClassroomShareFullscreen::window() const
{
    if (window_)
        return window_;
    QWidget *view = controller_.view();
    return view ? view->window() : nullptr;
}

void ClassroomShareFullscreen::enterShareFullscreen()
{
    ClassroomSession &session = controller_.session();
    // Only a participant who is receiving a share can enter, and a second call while already in
    // has no effect.
    if (session.role != Quorvane::Role::participant || !session.screenSharing || session.shareFullscreen)
        return;
    session.shareFullscreen = true;
    QWidget *w = window();
    if (w && w->isFullScreen()) {
        // The window was full screen before, so exitShareFullscreen will leave it that way.
        enteredWindowFullscreen_ = false;
    } else if (w) {
        enteredWindowFullscreen_ = true;
        w->showFullScreen();
    }
    updateShareFullscreenUI();
    QPointer<ClassroomShareFullscreen> self(this);
    // The frame is logged 1.5 seconds later, when the window has had time to change size. By then
    // this object may be gone or the mode ended, so both are checked.
    controller_.scheduler().after(kFrameCheckDelay, qv::mainExecutor(), [self] {
        if (self && self->shareFullscreen())
            self->logWindowFrame();
    });
    quorvaneDebugLog(QStringLiteral("receiver: 投屏画面进入全屏"));
    controller_.showToast(QStringLiteral("已全屏显示投屏画面"));
}

void ClassroomShareFullscreen::logWindowFrame()
{
    QWidget *w = window();
    if (!w)
        return;
    // Falls back to the primary screen, and to a logged size of 0 x 0 if there is none.
    const QScreen *screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    const QSize screenSize = screen ? screen->size() : QSize(0, 0);
    const QRect frame = w->frameGeometry();
    const QSize stage = controller_.stage().stageBox().size();
    quorvaneDebugLog(QStringLiteral("receiver: 投屏全屏后窗口 frame=(%1, %2, %3, %4) 屏幕=%5x%6 舞台=%7x%8")
                         .arg(frame.x())
                         .arg(frame.y())
                         .arg(frame.width())
                         .arg(frame.height())
                         .arg(screenSize.width())
                         .arg(screenSize.height())
                         .arg(stage.width())
                         .arg(stage.height()));
}

void ClassroomShareFullscreen::exitShareFullscreen()
{
    ClassroomSession &session = controller_.session();
    if (!session.shareFullscreen)
        return;
    // Cleared before showNormal, whose state change comes back through eventFilter; with the flag
    // still set, that would start a second exit.
    session.shareFullscreen = false;
    QWidget *w = window();
    // Restores the window only if this class made it full screen and it still is.
    if (enteredWindowFullscreen_ && w && w->isFullScreen()) {
        enteredWindowFullscreen_ = false;
        w->showNormal();
    }
    updateShareFullscreenUI();
    quorvaneDebugLog(QStringLiteral("receiver: 投屏画面退出全屏"));
    controller_.showToast(QStringLiteral("已退出全屏"));
}

// Derives the stage's visible parts from the session, so it must run after shareFullscreen has
// been changed. It is used for both entering and leaving.
void ClassroomShareFullscreen::updateShareFullscreenUI()
{
    const ClassroomSession &session = controller_.session();
    ClassroomStage &stage = controller_.stage();
    stage.topBarBox().setVisible(!session.shareFullscreen);
    stage.controlDock().show();
    stage.panelBox().setVisible(controller_.rosterChat().panelVisible());
    // The tap view is there only in share full screen and gives way while annotating.
    stage.fullscreenTapView().setVisible(session.shareFullscreen && !session.annotating);
    controller_.annotation().updateBadges();
    controller_.annotation().updateParticipantAnnotUI();
    // In full screen the tap view is put on top before the relayout; otherwise the room reserved
    // for the side panel is worked out again.
    if (session.shareFullscreen) {
        stage.fullscreenTapView().raise();
        stage.relayout();
    } else {
        stage.updateStagePanelReservation();
    }
}

void ClassroomShareFullscreen::onFullscreen()
{
    const ClassroomSession &session = controller_.session();
    // For a participant during a share the button toggles the picture's full screen; in other
    // cases it toggles just the window, leaving shareFullscreen alone.
    if (session.role == Quorvane::Role::participant && session.screenSharing) {
        if (session.shareFullscreen)
            exitShareFullscreen();
        else
            enterShareFullscreen();
        return;
    }
    QWidget *w = window();
    if (!w)
        return;
    if (w->isFullScreen())
        w->showNormal();
    else
        w->showFullScreen();
    controller_.showToast(QStringLiteral("已放大课堂画面 (Esc 退出)"));
}

// Leaves one level per call and returns whether there was one to leave. If the window was full
// screen before the picture was, the first Escape ends the picture's mode and the second restores
// the window.
bool ClassroomShareFullscreen::escape()
{
    if (shareFullscreen()) {
        exitShareFullscreen();
        return true;
    }
    QWidget *w = window();
    if (w && w->isFullScreen()) {
        w->showNormal();
        return true;
    }
    return false;
}

bool ClassroomShareFullscreen::eventFilter(QObject *watched, QEvent *event)
{
    // The key is consumed only if escape() did something; otherwise it goes on to the window as
    // usual.
    if (watched == window_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && escape())
        return true;
    // The window left full screen by other means while share fullscreen was on, whether or not it
    // went there for it.
    if (watched == window_ && event->type() == QEvent::WindowStateChange && shareFullscreen() && window_ &&
        !window_->isFullScreen()) {
        quorvaneDebugLog(QStringLiteral("receiver: 原生全屏已退出 → 同步退出投屏全屏"));
        // The window has already left full screen, so there is nothing for exitShareFullscreen to
        // restore; it only resets the session flag and the layout.
        enteredWindowFullscreen_ = false;
        exitShareFullscreen();
    }
    return QObject::eventFilter(watched, event);
}
