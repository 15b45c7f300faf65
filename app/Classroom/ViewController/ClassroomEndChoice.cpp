/*
 * Runs the host's end-of-class choice as a small state machine over one kept dialog. A show call
 * fills and presents a face and records it in state_; the answer comes back through onEndChoice,
 * which closes the dialog and then stays, ends the class, leaves, or goes from the primary face to
 * the expiry warning. state_ is empty while no face is up. Annotation is suspended with the
 * primary face and resumed on cancel, so the expiry face runs under the same suspension.
 */
#include "app/Classroom/ViewController/ClassroomEndChoice.h"

#include "app/Classroom/ClassroomViewController.h"
#include "app/Classroom/ViewController/ClassroomAnnotation.h"
#include "app/Classroom/ViewController/ClassroomClassEnd.h"
#include "app/Classroom/ViewController/ClassroomLeaving.h"
#include "platform/base/DebugLog.h"

#include <QStringList>

namespace {

const QString kPrimaryTitle = QStringLiteral("结束这节课?");

} // namespace

ClassroomEndChoice::ClassroomEndChoice(ClassroomViewController &controller)
    : controller_(controller)
{}

ClassroomEndChoice::~ClassroomEndChoice() = default;

ClassroomEndChoiceDialog &ClassroomEndChoice::ensureEndChoiceWindow()
{
    if (!window_) {
        window_ = std::make_unique<ClassroomEndChoiceDialog>(controller_.scheduler());
        QPointer<ClassroomViewController> owner(&controller_);
        // Closing the window counts as a cancel, so it takes the same path as the button and
        // annotation resumes.
        window_->onPerformClose = [owner] {
            if (owner)
                owner->endChoice().onEndChoice(Choice::cancel);
        };
    }
    return *window_;
}

QString ClassroomEndChoice::endChoiceBody() const
{
    const ClassroomSession &session = controller_.session();
    QStringList paragraphs {QStringLiteral("「离开一下」只是你本人离开教室,课程继续、参会者留在教室里等你;"
                                           "「结束课程」则整节课结束,所有人退出,链接将不能再进入。")};
    if (session.joinDeadline)
        paragraphs << QStringLiteral("选择「离开一下」后,最晚 ") + ClassroomClassEnd::wallClock(*session.joinDeadline) +
                          QStringLiteral(" 前可用原链接回到这间教室。");
    // Only a host with others online gets this paragraph. With 3 remote members and no deadline,
    // the body is the first paragraph, a blank line and this one.
    if (session.role == Quorvane::Role::host && !session.remoteUids.empty())
        paragraphs << QStringLiteral("还有 %1 名参会者在线,结束后他们将退出教室。").arg(session.remoteUids.size());
    return paragraphs.join(QStringLiteral("\n\n"));
}

QString ClassroomEndChoice::awayExpiryBody() const
{
    const std::int64_t deadline = controller_.session().joinDeadline.value_or(0);
    // The deadline is in seconds and the clock in milliseconds. With a deadline of 1000, 999500 ms
    // divides to 999 and leaves 1, still the "soon" text; from 1000000 ms on, 0 is left and the
    // text says the time has passed.
    const std::int64_t remaining = deadline - controller_.clock().nowMs() / 1000;
    const QString clock = ClassroomClassEnd::wallClock(deadline);
    if (remaining < 1)
        return QStringLiteral("这间教室的可进入时间已经到点(") + clock +
               QStringLiteral(")。现在离开,原链接将无法再进入——课程仍在进行,参会者还在教室里。");
    return QStringLiteral("可进入时间到 ") + clock +
           QStringLiteral(" 就结束,现在离开可能来不及回来,原链接将无法再进入。课程仍在进行,参会者还在教室里。");
}

void ClassroomEndChoice::present(const QString &title, const QString &body, bool warning,
                                 const std::vector<ClassroomEndChoiceDialog::Face> &buttons)
{
    ClassroomEndChoiceDialog &window = ensureEndChoiceWindow();
    QPointer<ClassroomViewController> owner(&controller_);
    window.onChoice = [owner](Choice choice) {
        if (owner)
            owner->endChoice().onEndChoice(choice);
    };
    // The content goes in before the window is presented, so a reused window does not come up with
    // the previous face.
    window.setContent(title, body, warning, buttons);
    window.present(controller_.dialogHostFrame());
}

std::vector<ClassroomEndChoiceDialog::Face> ClassroomEndChoice::primaryButtons()
{
    // The dialog uses these titles as keys and gives Escape to "再想想" by its text, so a changed
    // title has to be changed in setContent too.
    return {{QStringLiteral("再想想"), Choice::cancel},
            {QStringLiteral("离开一下"), Choice::away},
            {QStringLiteral("结束课程"), Choice::end}};
}

void ClassroomEndChoice::showEndChoiceDialog()
{
    present(kPrimaryTitle, endChoiceBody(), false, primaryButtons());
    controller_.annotation().suspendAnnotationForDialog(QStringLiteral("「结束」选择框"));
    state_ = State::primary;
}

std::unique_ptr<ClassroomEndChoiceDialog> ClassroomEndChoice::prepareEndChoiceDialogPreview(const QString &body) const
{
    // Separate from window_ and state_, and without an onChoice handler, so its buttons lead
    // nowhere.
    auto preview = std::make_unique<ClassroomEndChoiceDialog>(controller_.scheduler());
    preview->setContent(kPrimaryTitle, body, false, primaryButtons());
    preview->prepareStill(QSize(620, 320));
    return preview;
}

void ClassroomEndChoice::showAwayExpiryConfirm()
{
    if (!controller_.session().joinDeadline)
        return;
    present(QStringLiteral("离开后就回不来了"), awayExpiryBody(), true,
            {{QStringLiteral("留在教室"), Choice::cancel}, {QStringLiteral("仍然离开"), Choice::away}});
    state_ = State::awayExpiry;
}

void ClassroomEndChoice::onEndChoice(Choice choice)
{
    // Copied before the dismissal, which clears state_; the log text and the away case both need
    // to know which face was answered.
    const std::optional<State> was = state_;
    dismissEndChoiceDialog();
    switch (choice) {
    case Choice::cancel:
        quorvaneDebugLog(
            QStringLiteral("endChoice: 主持人取消(") +
            (was == State::awayExpiry ? QStringLiteral("可回来时间二次确认") : QStringLiteral("主选择框")) +
            QStringLiteral(")→ 留在教室"));
        controller_.annotation().resumeAnnotationForDialog();
        return;
    case Choice::end:
        controller_.leaving().endClassNow();
        return;
    case Choice::away: {
        const auto &deadline = controller_.session().joinDeadline;
        // With a deadline of 1000 s, leaving at 880 s gives 120 and asks again, while 879 s gives
        // 121 and leaves at once. A deadline already past gives a negative number and also asks.
        // An "away" from the expiry face is not primary, so it leaves instead of asking forever.
        if (was == State::primary && deadline &&
            *deadline - controller_.clock().nowMs() / 1000 <= kAwayExpiryWindowSeconds) {
            showAwayExpiryConfirm();
            return;
        }
        controller_.leaving().leaveForAWhile();
        return;
    }
    }
}

void ClassroomEndChoice::dismissEndChoiceDialog()
{
    const std::optional<State> was = state_;
    state_.reset();
    if (window_)
        window_->orderOut();
    if (was)
        quorvaneDebugLog(QStringLiteral("endChoice: 选择框已关闭"));
}
