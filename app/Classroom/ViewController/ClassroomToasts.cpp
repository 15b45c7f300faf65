/*
 * Sends a notice either to the HUD's notice line or to the stage toast, and holds the one timer
 * that hides that toast. The target is picked at the moment of the call from the share state and
 * the HUD registered through setHud. Both HUD pointers are QPointers, so a destroyed window turns
 * them null and notices fall back to the stage.
 */
#include "app/Classroom/ViewController/ClassroomToasts.h"

#include "app/Classroom/ClassInfoHudView.h"
#include "app/Classroom/ClassroomViewController.h"
#include "app/Classroom/ViewController/ClassroomStage.h"
#include "app/RoomViews/MeetingNativeToastView.h"
#include "platform/base/Executor.h"

#include <QLabel>

ClassroomToasts::ClassroomToasts(ClassroomViewController &controller)
    : controller_(controller)
{}

ClassroomToasts::~ClassroomToasts()
{
    cancel();
}

void ClassroomToasts::setHud(QWidget *window, ClassInfoHudView *view)
{
    hudWindow_ = window;
    hudView_ = view;
    if (view) {
        QPointer<ClassroomViewController> owner(&controller_);
        view->onLayoutChanged = [owner] {
            if (owner)
                owner->updateClassInfoHud();
        };
    }
}

ClassInfoHudView *ClassroomToasts::hudView() const
{
    return hudView_;
}

void ClassroomToasts::showToast(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    if (controller_.session().screenSharing && hudWindow_ && hudWindow_->isVisible() && hudView_) {
        hudView_->showNotice(trimmed, kHudNotice);
        return;
    }
    // Without this the earlier toast's timer would hide the new text too soon: notices at 0 and
    // 3000 ms would vanish at 4200 ms, not 7200.
    cancel();
    MeetingNativeToastView &toast = controller_.stage().toast();
    toast.label().setText(trimmed);
    controller_.stage().placeToast();
    toast.show();
    QPointer<MeetingNativeToastView> guard(&toast);
    toastWork_ = controller_.scheduler().after(kStageToast, qv::mainExecutor(), [guard] {
        if (guard)
            guard->hide();
    });
}

void ClassroomToasts::cancel()
{
    if (toastWork_)
        toastWork_->cancel();
    toastWork_.reset();
}
