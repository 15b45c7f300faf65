#include "app/Classroom/ViewController/ClassroomShareFullscreen.h"

#include "app/Classroom/ClassroomViewController.h"
#include "platform/base/DebugLog.h"

#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

ClassroomShareFullscreen::ClassroomShareFullscreen(ClassroomViewController &controller)
    : controller_(controller)
{}

void ClassroomShareFullscreen::watch(QWidget &window)
{
    if (window_ == &window)
        return;
    if (window_)
        window_->removeEventFilter(this);
    window_ = &window;
    window.installEventFilter(this);
}

QWidget *ClassroomShareFullscreen::window() const
{
    if (window_)
        return window_;
    QWidget *view = controller_.view();
    return view ? view->window() : nullptr;
}

void ClassroomShareFullscreen::enterShareFullscreen()
{
    const ClassroomSession &session = controller_.session();
    if (session.role != Quorvane::Role::participant || !session.screenSharing || shareFullscreen_)
        return;
    shareFullscreen_ = true;
    QWidget *w = window();
    if (w && w->isFullScreen()) {
        enteredWindowFullscreen_ = false;
    } else if (w) {
        enteredWindowFullscreen_ = true;
        w->showFullScreen();
    }
}

void ClassroomShareFullscreen::exitShareFullscreen()
{
    if (!shareFullscreen_)
        return;
    shareFullscreen_ = false;
    QWidget *w = window();
    if (enteredWindowFullscreen_ && w && w->isFullScreen()) {
        enteredWindowFullscreen_ = false;
        w->showNormal();
    }
    quorvaneDebugLog(QStringLiteral("receiver: 投屏画面退出全屏"));
    controller_.showToast(QStringLiteral("已退出全屏"));
}

bool ClassroomShareFullscreen::escape()
{
    if (shareFullscreen_) {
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
    if (watched == window_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && escape())
        return true;
    // The window left full screen by other means while share fullscreen was on.
    if (watched == window_ && event->type() == QEvent::WindowStateChange && shareFullscreen_ && window_ &&
        !window_->isFullScreen() && enteredWindowFullscreen_) {
        quorvaneDebugLog(QStringLiteral("receiver: 原生全屏已退出 → 同步退出投屏全屏"));
        enteredWindowFullscreen_ = false;
        exitShareFullscreen();
    }
    return QObject::eventFilter(watched, event);
}
