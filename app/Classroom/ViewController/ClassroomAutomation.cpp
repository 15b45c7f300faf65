/*
 * Turns launch flags into delayed steps that drive the classroom controller the way a person at
 * the window would. The controller's view loading and successful join each call an arming method,
 * which reads the flags and hands closures to the shared scheduler. Most steps go through one
 * helper that drops the work once the controller is gone. The chat sequence and the final quit use
 * the scheduler directly, because they have to go on without the controller. Each step looks at
 * the session state when it fires, since that state may have changed during the wait.
 */
#include "app/Classroom/ViewController/ClassroomAutomation.h"

#include "app/Classroom/ClassroomViewController.h"
#include "app/Classroom/ScreenShareSelection.h"
#include "app/Classroom/ViewController/ClassroomRosterChat.h"
#include "app/Classroom/ViewController/ClassroomSharing.h"
#include "app/Shared/WindowPlacement.h"
#include "platform/base/DebugLog.h"
#include "platform/base/Executor.h"

#include <QLocale>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace {

using namespace std::chrono_literals;

// The chat reproduction: each step's wait after the previous one (the first after view loading),
// its line, and whether it opens (true), closes (false) or only logs (none).
struct ChatStep {
    std::chrono::milliseconds wait;
    const char16_t *line;
    std::optional<bool> open;
};
// The waits add up from arming: open at 10 s, close at 11.5 s, reopen at 13 s, close at 15 s,
// reopen at 16.5 s, and the last line is logged at 18.5 s.
constexpr std::array kChatSteps {
    ChatStep {ClassroomAutomation::kChatStart, u"chatRepro: step1 open", true},
    ChatStep {1500ms, u"chatRepro: step2 close", false},
    ChatStep {1500ms, u"chatRepro: step3 reopen", true},
    ChatStep {2000ms, u"chatRepro: step4 close again", false},
    ChatStep {1500ms, u"chatRepro: step5 reopen again", true},
    ChatStep {2000ms, u"chatRepro: done", std::nullopt},
};

// Runs one step and schedules the next from inside it, so only one step is pending at a time. The
// scheduler is held by reference and has to outlive the whole chain, even when the controller does
// not.
void runChatStep(QPointer<ClassroomViewController> controller, qv::Scheduler &scheduler, std::size_t index)
{
    const ChatStep &step = kChatSteps[index];
    // The first step needs the controller; the later ones run to the end, acting while it exists.
    if (index == 0 && !controller)
        return;
    quorvaneDebugLog(QString::fromUtf16(step.line));
    if (controller && step.open) {
        ClassroomRosterChat &chat = controller->rosterChat();
        if (*step.open)
            chat.onChatTapped();
        else
            chat.onClosePanel();
    }
    // The wait belongs to the step that follows, so it is read from index + 1. The last step finds
    // no successor and the chain ends.
    if (index + 1 < kChatSteps.size())
        scheduler.after(kChatSteps[index + 1].wait, qv::mainExecutor(),
                        [controller, &scheduler, index] { runChatStep(controller, scheduler, index + 1); });
}

QString frameText(const QRect &frame)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

// Both texts are lowered by the same locale, so that case rules particular to a language apply
// equally to title and keyword. The keyword may stand anywhere in the title.
bool titleMatches(const QString &title, const QString &keyword)
{
    const QLocale locale = QLocale::system();
    return locale.toLower(title).contains(locale.toLower(keyword));
}

} // namespace

ClassroomAutomation::ClassroomAutomation(ClassroomViewController &controller)
    : controller_(controller)
    , flags_(controller.environment().arguments)
{}

// Seconds become whole milliseconds: 2.5 gives 2500 and -1 gives 0. The clamp comes before the
// rounding, so 3000000 s, which would be 3000000000 ms, gives 2147483647 ms.
std::chrono::milliseconds ClassroomAutomation::delayOf(double seconds)
{
    // Beyond the longest timer the scheduler takes, the wait is that longest one.
    const double ms = std::clamp(seconds * 1000, 0.0, double(std::numeric_limits<int>::max()));
    return std::chrono::milliseconds(std::llround(ms));
}

std::optional<Quorvane::ShareWindow>
ClassroomAutomation::firstWindowTitled(const std::vector<Quorvane::ShareWindow> &windows, const QString &keyword)
{
    const auto found = std::find_if(windows.begin(), windows.end(),
                                    [&](const Quorvane::ShareWindow &w) { return titleMatches(w.title, keyword); });
    return found == windows.end() ? std::nullopt : std::optional(*found);
}

// The task receives the controller as an argument after the weak pointer has been checked. Tasks
// should use that argument and not capture the controller or this object, either of which may be
// gone when the delay ends.
void ClassroomAutomation::after(std::chrono::milliseconds delay,
                                std::function<void(ClassroomViewController &)> task) const
{
    QPointer<ClassroomViewController> controller(&controller_);
    controller_.scheduler().after(delay, qv::mainExecutor(), [controller, task = std::move(task)] {
        if (controller)
            task(*controller);
    });
}

// The flags are independent, so several can be armed in one run. Annotation fires at 6 s, two
// seconds after the sharing steps, which gives a share started by -autoShare time to come up.
void ClassroomAutomation::armAtViewLoad()
{
    if (flags_.contains(QStringLiteral("-autoShare"))) {
        quorvaneDebugLog(QStringLiteral("autoShare armed"));
        after(kShareDelay, [](ClassroomViewController &c) {
            quorvaneDebugLog(QStringLiteral("autoShare firing (整屏)"));
            c.sharing().shareWithPermission(ScreenShareSelection::primaryScreen());
        });
    }
    if (const auto seconds = flags_.autoLeaveAfterSeconds())
        armAutoLeave(*seconds);
    if (const auto seconds = flags_.muteMicAfterSeconds())
        armMuteMic(*seconds);
    if (flags_.contains(QStringLiteral("-chatRepro")))
        armChatRepro();
    if (const auto keyword = flags_.autoShareWindowKeyword())
        armShareWindow(*keyword);
    if (flags_.contains(QStringLiteral("-autoReceive"))) {
        quorvaneDebugLog(QStringLiteral("autoReceive armed"));
        after(kShareDelay, [](ClassroomViewController &c) {
            // A false answer ends the step before anything is logged or started, so an armed line
            // without a firing line can be normal here.
            if (!c.sharing().markAutoReceiverStarted())
                return;
            quorvaneDebugLog(QStringLiteral("autoReceive firing (参会者收流端)"));
            c.sharing().startScreenShareReceiver();
        });
    }
    if (flags_.contains(QStringLiteral("-autoAnnot"))) {
        quorvaneDebugLog(QStringLiteral("autoAnnot armed"));
        after(kAnnotDelay, [](ClassroomViewController &c) {
            quorvaneDebugLog(QStringLiteral("autoAnnot firing"));
            // The firing line is already written at this point, so it does not prove that
            // annotation was turned on.
            if (!c.session().screenSharing)
                return;
            // A participant takes the participant's entry point. Any other role needs the share
            // overlay's frame as well, and without it nothing happens.
            if (c.session().role == Quorvane::Role::participant)
                c.startParticipantAnnotation();
            else if (c.shareOverlayFrame())
                c.setAnnotationEnabled(true);
        });
    }
}

void ClassroomAutomation::armAutoLeave(double seconds) const
{
    quorvaneDebugLog(QStringLiteral("autoLeaveAfter armed ") + launchNumberText(seconds) + QLatin1Char('s'));
    after(delayOf(seconds), [](ClassroomViewController &c) { autoLeave(c); });
}

// Leaves the class and then ends the process. When the class was never joined, neither the leave
// nor the quit takes place.
void ClassroomAutomation::autoLeave(ClassroomViewController &c)
{
    if (!c.session().isJoined)
        return;
    quorvaneDebugLog(QStringLiteral("autoLeaveAfter firing"));
    // The quit is the application's: it outlives the controller, which leaving deletes.
    qv::Scheduler &scheduler = c.scheduler();
    // The scheduler and the quit function are taken out before the leave, because the controller
    // must not be touched once performLeaveClassroomNow has run.
    const std::function<void()> terminate = c.environment().terminate;
    // If the class has already been left, only the quit remains to be done. The mark is set before
    // the dialog is dismissed and the leave runs, so code called by either already sees it.
    if (!c.session().hasLeft) {
        c.session().hasLeft = true;
        c.dismissEndChoiceDialog();
        c.performLeaveClassroomNow();
    }
    scheduler.after(kQuitAfterLeave, qv::mainExecutor(), [terminate] {
        quorvaneDebugLog(QStringLiteral("autoLeaveAfter: 收尾等待结束,退出进程"));
        if (terminate)
            terminate();
    });
}

void ClassroomAutomation::armMuteMic(double seconds) const
{
    quorvaneDebugLog(QStringLiteral("muteMicAfter armed ") + launchNumberText(seconds) + QLatin1Char('s'));
    after(delayOf(seconds), [](ClassroomViewController &c) {
        if (!c.session().isJoined)
            return;
        quorvaneDebugLog(QStringLiteral("muteMicAfter firing"));
        c.media().applyMicEnabled(false);
    });
}

// Bypasses the after helper, which would drop the work with the controller. The chain gets the
// weak pointer itself and decides at each step whether to act.
void ClassroomAutomation::armChatRepro() const
{
    quorvaneDebugLog(QStringLiteral("chatRepro armed"));
    QPointer<ClassroomViewController> controller(&controller_);
    qv::Scheduler &scheduler = controller_.scheduler();
    scheduler.after(kChatSteps[0].wait, qv::mainExecutor(),
                    [controller, &scheduler] { runChatStep(controller, scheduler, 0); });
}

void ClassroomAutomation::armShareWindow(const QString &keyword) const
{
    quorvaneDebugLog(QStringLiteral("autoShareWindow armed, keyword=") + keyword);
    after(kShareDelay, [keyword](ClassroomViewController &c) {
        // Listing the windows answers through a callback, so the controller needs a second weak
        // hold beyond the one the delay used.
        QPointer<ClassroomViewController> controller(&c);
        Quorvane::listShareableWindows(c.sharing().gates().capturer, [controller, keyword](auto windows) {
            if (!controller)
                return;
            QStringList titles;
            for (const Quorvane::ShareWindow &window : windows)
                titles << window.title;
            quorvaneDebugLog(QStringLiteral("autoShareWindow candidates: [") + titles.join(QStringLiteral(", ")) +
                             QLatin1Char(']'));
            // The candidates are logged first, so a failed match can be compared with the titles
            // that were on offer. Without a match nothing is shared.
            const auto chosen = firstWindowTitled(windows, keyword);
            if (!chosen) {
                quorvaneDebugLog(QStringLiteral("autoShareWindow: 未匹配到窗口 ") + keyword);
                return;
            }
            quorvaneDebugLog(QStringLiteral("autoShareWindow firing: ") + chosen->title +
                             QStringLiteral(" id=%1").arg(chosen->id));
            controller->sharing().shareWithPermission(ScreenShareSelection::window(chosen->id));
        });
    });
}

void ClassroomAutomation::armAfterJoin()
{
    if (!flags_.contains(QStringLiteral("-uiFront")))
        return;
    after(kFrontAfterJoin, [](ClassroomViewController &c) { bringWindowFront(c); });
}

void ClassroomAutomation::bringWindowFront(ClassroomViewController &c)
{
    QWidget *view = c.view();
    QWidget *window = view ? view->window() : nullptr;
    // A view without a parent is its own window. In that case it has not been placed in a real
    // window yet, and there is nothing to bring forward.
    if (!window || window == view)
        return;
    // Centred on the desktop screen's usable area, keeping its size; nothing moves without a screen.
    if (quorvaneCenterWindowOnDesktop(window))
        window->update();
    quorvaneBringWindowFront(window);
    quorvaneDebugLog(QStringLiteral("uiFront: 教室窗口已搬到主屏并置前 frame=") + frameText(window->frameGeometry()));
}
