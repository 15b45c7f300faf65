/*
 * Asks the host what to do when the last participant goes offline. Count changes enter through
 * participantCountChanged(), which refreshes the top bar and HUD and then presents or dismisses
 * the card; its buttons lead back to the two tap handlers. `showing_` guards both directions, so
 * the card is neither presented twice nor dismissed twice. Presenting suspends annotation, and
 * each dismissal states whether to resume it.
 */
#include "app/Classroom/ViewController/ClassroomParticipantsZero.h"

#include "app/Classroom/ClassroomViewController.h"
#include "app/Classroom/ViewController/ClassroomAnnotation.h"
#include "app/Classroom/ViewController/ClassroomLeaving.h"
#include "platform/base/DebugLog.h"
#include "platform/window/WindowLevel.h"

#include <QPointer>
#include <QWindow>

ClassroomParticipantsZero::ClassroomParticipantsZero(ClassroomViewController &controller)
    : controller_(controller)
{}

ClassroomParticipantsZero::~ClassroomParticipantsZero() = default;

void ClassroomParticipantsZero::participantCountChanged(int previous, const QString &event)
{
    const ClassroomSession &session = controller_.session();
    const int online = session.participantCount();
    // arg() runs before `event` is appended, so a percent sign in the event text is not taken for
    // a placeholder.
    quorvaneDebugLog(QStringLiteral("participants: online=%1 (").arg(online) + event + QLatin1Char(')'));
    controller_.refreshTopBar();
    controller_.updateClassInfoHud();
    if (online == 0) {
        // `previous` tells a fall from a count that was already 0: 1 to 0 asks the host, 0 to 0
        // does not.
        if (session.role == Quorvane::Role::host && previous > 0)
            presentClassInfoDialogIfNeeded();
        return;
    }
    if (showing_) {
        quorvaneDebugLog(QStringLiteral("participants: 有参会者重新进入(online=%1)→ 收起归零弹窗").arg(online));
        dismissClassInfoDialog(true);
    }
}

ClassroomParticipantsZeroCard &ClassroomParticipantsZero::ensureClassInfoDialogWindow()
{
    // The handlers are connected only when the window is made; connecting on each call would run
    // them several times per click.
    if (!window_) {
        window_ = std::make_unique<ClassroomParticipantsZeroCard>();
        QPointer<ClassroomViewController> owner(&controller_);
        // Closing the window counts as 继续等待, the choice that leaves the class running.
        window_->onPerformClose = [owner] {
            if (owner)
                owner->participantsZero().onClassInfoDialogWaitTapped();
        };
        connect(&window_->waitButton(), &QAbstractButton::clicked, this, [this] { onClassInfoDialogWaitTapped(); });
        connect(&window_->endButton(), &QAbstractButton::clicked, this, [this] { onClassInfoDialogEndTapped(); });
    }
    return *window_;
}

void ClassroomParticipantsZero::presentClassInfoDialogIfNeeded()
{
    const ClassroomSession &session = controller_.session();
    if (session.role != Quorvane::Role::host || !session.isJoined || session.hasLeft || session.engineTeardownDone ||
        showing_)
        return;
    ClassroomParticipantsZeroCard &card = ensureClassInfoDialogWindow();
    card.presentAt(controller_.dialogHostFrame());
    card.playEntrance(ClassroomCardWindow::kClassInfoFadeKey, ClassroomCardWindow::kClassInfoPopKey,
                      ClassroomCardWindow::kClassInfoDimKey);
    controller_.annotation().suspendAnnotationForDialog(QStringLiteral("「参会者已全部离线」弹窗"));
    showing_ = true;
    // The level serves only the log line; 0 is used when there is no native window.
    const int level = card.windowHandle() ? qv::window::windowLevel(*card.windowHandle()) : 0;
    quorvaneDebugLog(QStringLiteral("participants: 归零弹窗已显示(online=0 共享中=") +
                     QLatin1String(session.screenSharing ? "true" : "false") + QStringLiteral(" level=%1)").arg(level));
}

// `showing_` becomes true only after `window_` was made, so the pointer is set past this guard.
// Pass true when the class goes on, to undo the suspension made on presenting.
void ClassroomParticipantsZero::dismissClassInfoDialog(bool resumeAnnotation)
{
    if (!showing_)
        return;
    showing_ = false;
    window_->orderOut();
    quorvaneDebugLog(QStringLiteral("participants: 归零弹窗已关闭"));
    if (resumeAnnotation)
        controller_.annotation().resumeAnnotationForDialog();
}

void ClassroomParticipantsZero::onClassInfoDialogEndTapped()
{
    quorvaneDebugLog(QStringLiteral("participants: 归零弹窗点「结束课堂」→ 直接结束课堂(不再二次确认)"));
    // Annotation is not resumed, because the class ends right after.
    dismissClassInfoDialog(false);
    controller_.leaving().endClassNow();
}

void ClassroomParticipantsZero::onClassInfoDialogWaitTapped()
{
    quorvaneDebugLog(QStringLiteral("participants: 归零弹窗点「继续等待」→ 只关窗(不结束不离室)"));
    dismissClassInfoDialog(true);
}
