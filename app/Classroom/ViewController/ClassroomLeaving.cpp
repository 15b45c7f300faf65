/*
 * Carries out the ways out of a class: a participant's confirmed leave, the host's leave for a
 * while and the host's end of class. Each path sets session.hasLeft before it starts, so a second
 * request returns early. The host's two paths send their signal through the engine first and leave
 * after a short delay. The alerts used here can be kept above the screen sharing overlay, and the
 * host-away notice is shown as a toast or as a window of its own.
 */
#include "app/Classroom/ViewController/ClassroomLeaving.h"

#include "app/Classroom/ClassroomChromePlacement.h"
#include "app/Classroom/ClassroomViewController.h"
#include "app/Classroom/HostAwayNoticeWindow.h"
#include "app/Classroom/ViewController/ClassroomEndChoice.h"
#include "app/Classroom/ViewController/RepeatingTimer.h"
#include "platform/base/DebugLog.h"
#include "platform/window/WindowLevel.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

ClassroomLeaving::ClassroomLeaving(ClassroomViewController &controller)
    : controller_(controller)
    , modalReRaiseTimer_(std::make_unique<RepeatingTimer>(controller.scheduler()))
{}

// The notice window has no parent that would delete it. If its timer has already removed it, the
// pointer is null and the delete does nothing.
ClassroomLeaving::~ClassroomLeaving()
{
    delete hostAwayNotice_.data();
}

HostAwayNoticeWindow *ClassroomLeaving::hostAwayNotice() const
{
    return hostAwayNotice_;
}

void ClassroomLeaving::onEndTapped()
{
    if (controller_.session().role == Quorvane::Role::host) {
        controller_.endChoice().showEndChoiceDialog();
        return;
    }
    // Escape picks index 0, which stays, and Return has no default button, so leaving takes a
    // deliberate press of index 1.
    const int chosen = runAlert(QStringLiteral("离开这节课?"), QStringLiteral("离开后课堂仍会继续,确认现在离开吗?"),
                                {QStringLiteral("再想想"), QStringLiteral("确认离开")}, 0, std::nullopt);
    // The alert runs a nested event loop, in which a class-ended signal may already have taken the
    // user out. hasLeft is therefore checked after the answer.
    ClassroomSession &session = controller_.session();
    if (chosen != 1 || session.hasLeft)
        return;
    session.hasLeft = true;
    controller_.dismissEndChoiceDialog();
    controller_.performLeaveClassroomNow();
}

// The signal goes out while the engine is still there. Unlike endClassNow, this path reports no
// class end, because the class continues.
void ClassroomLeaving::leaveForAWhile()
{
    ClassroomSession &session = controller_.session();
    if (session.hasLeft)
        return;
    session.hasLeft = true;
    QuorvaneEngine *engine = controller_.engine();
    const bool sent = engine && engine->sendHostAwaySignal();
    quorvaneDebugLog(QStringLiteral("hostAway: 已广播「主持人暂时离开」信令 sent=") +
                     QLatin1String(sent ? "true" : "false") + QStringLiteral(",0.7s 后离室(课程未结束)"));
    controller_.dismissEndChoiceDialog();
    leaveLater();
}

void ClassroomLeaving::endClassNow()
{
    ClassroomSession &session = controller_.session();
    if (session.hasLeft)
        return;
    session.hasLeft = true;
    controller_.dismissEndChoiceDialog();
    if (QuorvaneEngine *engine = controller_.engine())
        engine->sendEndSignal();
    quorvaneDebugLog(QStringLiteral("endClass: 已广播课堂结束信令,0.7s 后离室"));
    controller_.reports().reportClassEnded(controller_.seat());
    leaveLater();
}

void ClassroomLeaving::leaveLater()
{
    QPointer<ClassroomViewController> guard(&controller_);
    // hasLeft is checked again when the delay ends, so the leave is skipped if the flag was
    // cleared meanwhile or the controller is gone.
    controller_.scheduler().after(kLeaveDelay, qv::mainExecutor(), [guard] {
        if (guard && guard->session().hasLeft)
            guard->performLeaveClassroomNow();
    });
}

// An empty `escape` or `returnDefault` equals no index, so no button gets that part. An empty
// button list yields a single "好".
int ClassroomLeaving::runAlert(const QString &message, const QString &informative, const QStringList &buttons,
                               std::optional<int> escape, std::optional<int> returnDefault)
{
    QMessageBox alert(QMessageBox::Warning, QString(), message, QMessageBox::NoButton, controller_.view());
    alert.setTextFormat(Qt::PlainText);
    alert.setInformativeText(informative);
    for (int i = 0; i < buttons.size(); ++i) {
        QPushButton *button = alert.addButton(buttons[i], QMessageBox::ActionRole);
        // Return presses no button unless one is the default.
        button->setAutoDefault(returnDefault == i);
        if (returnDefault == i)
            alert.setDefaultButton(button);
        if (escape == i)
            alert.setEscapeButton(button);
    }
    if (buttons.isEmpty())
        alert.addButton(QStringLiteral("好"), QMessageBox::AcceptRole)->setAutoDefault(true);
    return runModalAboveOverlay(alert);
}

// Runs the alert and returns the position of the pressed button. While a host shares the screen
// under an overlay, a timer keeps the alert at kAlertLevel.
int ClassroomLeaving::runModalAboveOverlay(QMessageBox &alert)
{
    const ClassroomSession &session = controller_.session();
    if (session.role == Quorvane::Role::host && session.screenSharing && overlayWindow_) {
        alert.setWindowFlag(Qt::WindowStaysOnTopHint);
        // Forces the native window into being; before that windowHandle() is null and the next
        // line could not dereference it.
        alert.winId();
        qv::window::setWindowLevel(*alert.windowHandle(), kAlertLevel);
        QPointer<QMessageBox> guard(&alert);
        QPointer<ClassroomViewController> owner(&controller_);
        // Ticks inside the event loop of exec(). It puts the level back only if it was changed,
        // but raises the window on each tick.
        modalReRaiseTimer_->start(kModalReRaise, [this, guard, owner] {
            if (!guard || !guard->isVisible()) {
                modalReRaiseTimer_->stop();
                return;
            }
            QWindow *window = guard->windowHandle();
            if (window && qv::window::windowLevel(*window) != kAlertLevel) {
                qv::window::setWindowLevel(*window, kAlertLevel);
                if (owner)
                    quorvaneDebugLog(QStringLiteral("dialog: 弹窗层级被重置,重新抬到最上层 %1").arg(kAlertLevel));
            }
            guard->raise();
        });
        quorvaneDebugLog(QStringLiteral("dialog: 弹窗抬层定时器已挂载(共享标注中)"));
    }
    alert.exec();
    // Covers an alert that closed between two ticks, and does no harm when the timer was not
    // started.
    modalReRaiseTimer_->stop();
    const QList<QAbstractButton *> buttons = alert.buttons();
    QAbstractButton *clicked = alert.clickedButton();
    // Stays -1 when no button was pressed, which onEndTapped treats as staying.
    int index = -1;
    for (int i = 0; i < buttons.size(); ++i)
        if (buttons[i] == clicked)
            index = i;
    return index;
}

// A toast would go unseen in a hidden or minimized classroom window, so then a separate window
// appears on the screen.
void ClassroomLeaving::showHostAwayNotice()
{
    QWidget *view = controller_.view();
    QWidget *window = view ? view->window() : nullptr;
    if (window && window->isVisible() && !window->isMinimized()) {
        controller_.showToast(QStringLiteral("主持人暂时离开,课堂继续,请留在教室等待"));
        return;
    }
    // Falls back from the window's screen to the primary one, and without any screen to a 1280 by
    // 800 area at the origin.
    QScreen *screen = window && window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const QRectF visible = screen ? QRectF(screen->availableGeometry()) : QRectF(0, 0, 1280, 800);
    auto *notice = new HostAwayNoticeWindow;
    notice->move(ClassroomChromePlacement::hostAwayNoticeOrigin(visible, QSizeF(notice->size())).toPoint());
    notice->show();
    notice->raise();
    hostAwayNotice_ = notice;
    quorvaneDebugLog(QStringLiteral("hostAway: 覆盖层提示已上屏(教室窗不可见)"));
    // Tied to this very notice, so the timer does not close a newer one that hostAwayNotice_ may
    // point to by then.
    QPointer<HostAwayNoticeWindow> guard(notice);
    controller_.scheduler().after(kHostAwayNotice, qv::mainExecutor(), [guard] {
        if (guard) {
            guard->hide();
            guard->deleteLater();
        }
    });
}
