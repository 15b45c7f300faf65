/*
 * Drives the end-of-class dialog of an offline classroom in real time and samples its state after
 * timed waits. run() sets up a small host window and the classroom, passes the classroom to
 * check(), and turns the outcome into an exit code. check() takes one dialog through three phases:
 * presented, cancelled, then shown again but made invisible. Each phase starts from the state the
 * previous one left, so their order matters.
 */
#include "app/Snapshot/EndChoiceSelfCheck.h"

#include "app/Classroom/ClassroomViewController.h"
#include "app/Classroom/ViewController/ClassroomEndChoice.h"
#include "app/Diagnostics/CrashReporter.h"
#include "app/Shared/WindowPlacement.h"
#include "app/Snapshot/HomeWindowCenterSelfCheck.h"
#include "app/Snapshot/SelfCheckClassroom.h"
#include "platform/base/StandardStreams.h"
#include "platform/window/WindowLevel.h"

#include <QWidget>
#include <QWindow>

#include <charconv>
#include <memory>

namespace EndChoiceSelfCheck {

namespace {

constexpr std::chrono::milliseconds kPresented {1200};
constexpr std::chrono::milliseconds kAfterCancel {200};
constexpr std::chrono::milliseconds kShownAgain {100};
constexpr std::chrono::milliseconds kWatchdogDue {900};
constexpr int kDialogLevel = 1002;

void write(const QString &line)
{
    qv::writeStandardError(QStringLiteral("Quorvane: endchoice-check ") + line + QLatin1Char('\n'));
}

// A single-precision value in its shortest form with a fractional part (0.999, 1.0).
QString floatText(qreal value)
{
    // 32 characters are ample for the shortest form of a float. to_chars writes no terminator, so
    // the length is taken from the end pointer.
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, float(value)).ptr;
    QString text = QString::fromLatin1(digits, end - digits);
    // 1.0 comes out of to_chars as "1" and becomes "1.0"; a value in exponent form is left alone.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

bool ignoresMouse(const ClassroomEndChoiceDialog &dialog)
{
    return !dialog.acceptsMouse();
}

} // namespace

ClassroomLaunch sampleLaunch()
{
    return SelfCheckClassroom::launch(Quorvane::Role::host, 1, QStringLiteral("ui-check-rtk"));
}

// Evaluates eight expectations after the entrance, three after cancelling and three after the
// watchdog, fourteen in all. `wait` has to keep the event loop running, as the dialog's animation
// and watchdog need time to act. The dialog pointer is fetched once and read after each dismissal,
// so the dialog must outlive being taken away.
Outcome check(ClassroomViewController &classroom, const Wait &wait, const SelfCheckTally::Log &log)
{
    Outcome outcome;
    ClassroomEndChoice &endChoice = classroom.endChoice();
    endChoice.showEndChoiceDialog();
    ClassroomEndChoiceDialog *dialog = endChoice.window();
    // Returns with `built` still false and an empty tally; callers must test `built` first, as no
    // failures would otherwise look like a pass.
    if (!dialog)
        return outcome;
    outcome.built = true;
    const auto expect = [&](bool held, const QString &message) { outcome.tally.expect(held, message, log); };
    using HomeWindowCenterSelfCheck::numberText;

    wait(kPresented);
    const ClassroomEndChoiceDialog::Visibility seen = dialog->visibilitySnapshotForCheck();
    expect(dialog->isVisible(), QStringLiteral("显示后窗口可见"));
    expect(!ignoresMouse(*dialog), QStringLiteral("显示后窗口接收点击(弹窗期本来就该拦住底下)"));
    expect(dialog->windowHandle() && qv::window::windowLevel(*dialog->windowHandle()) == kDialogLevel,
           QStringLiteral("窗口层级 = screenSaver+2(压得住标注层/控制栏)"));
    // The layer opacity is narrowed to single precision before the comparison, so a tiny double
    // error such as 1 - 1e-9 still counts as 1.0. The card's own value has to be exactly 1.0.
    expect(float(seen.cardLayerOpacity) == 1.0f && seen.card == 1.0,
           QStringLiteral("入场动画播完后卡片仍然可见(card=") + numberText(seen.card) + QStringLiteral(" layer=") +
               floatText(seen.cardLayerOpacity) + QLatin1Char(')'));
    expect(float(seen.backdropLayerOpacity) == 1.0f && seen.backdrop == 1.0,
           QStringLiteral("入场动画播完后遮罩仍然可见(backdrop=") + numberText(seen.backdrop) +
               QStringLiteral(" layer=") + floatText(seen.backdropLayerOpacity) + QLatin1Char(')'));
    expect(float(seen.cardPresentation) >= 0.99f, QStringLiteral("屏幕上这一帧卡片也是不透明的(presentation=") +
                                                      floatText(seen.cardPresentation) + QLatin1Char(')'));
    const QStringList keys = dialog->animationKeysForCheck();
    expect(keys.isEmpty(), QStringLiteral("入场动画已收尾(残留 animationKeys=") + quotedList(keys) + QLatin1Char(')'));
    expect(endChoice.state().has_value(), QStringLiteral("控制器状态 = 选择框正在显示"));

    // Calls the controller's handler directly with the cancel choice; no mouse click is simulated.
    endChoice.onEndChoice(ClassroomEndChoice::Choice::cancel);
    wait(kAfterCancel);
    expect(!dialog->isVisible(), QStringLiteral("点「再想想」后窗口已收掉"));
    expect(ignoresMouse(*dialog), QStringLiteral("点「再想想」后恢复点击穿透"));
    expect(!endChoice.state(), QStringLiteral("点「再想想」后控制器状态已复位"));

    // The check never orders the dialog out itself: only the watchdog may take it away.
    endChoice.showEndChoiceDialog();
    wait(kShownAgain);
    // Imitates a card that is up but cannot be seen. The watchdog is armed only after both
    // opacities are zero, and then has 900 ms to remove the window.
    dialog->cardEffect().setOpacity(0);
    dialog->backdrop().setOpacity(0);
    dialog->armVisibilityWatchdog();
    wait(kWatchdogDue);
    expect(!dialog->isVisible(), QStringLiteral("卡片不可见时看门狗把窗口收掉"));
    expect(ignoresMouse(*dialog), QStringLiteral("卡片不可见时看门狗恢复点击穿透"));
    expect(!endChoice.state(), QStringLiteral("看门狗收窗后控制器状态已复位"));
    return outcome;
}

int run()
{
    QWidget host(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    host.setWindowTitle(QStringLiteral("青岚书苑 自检 · 结束选择框"));
    host.setFixedSize(260, 96);
    quorvaneCenterWindowOnDesktop(&host);
    host.show();
    host.raise();

    // Loading the view builds the classroom but joins nothing: that starts only when it is shown.
    const auto classroom =
        std::make_unique<ClassroomViewController>(sampleLaunch(), ClassroomViewController::Environment::offline());
    const Outcome outcome = check(*classroom, waitOnMainLoop, write);
    // Leaves before the clean exit is marked, since nothing was evaluated.
    if (!outcome.built) {
        write(QStringLiteral("❌ 选择框没建起来"));
        return 1;
    }
    // Marked before the verdict, so a run with failed expectations also counts as a clean exit
    // although it returns 1.
    CrashReporter::shared().markCleanExit();
    if (outcome.tally.failures.isEmpty()) {
        write(QStringLiteral("全部通过(3 组 %1 项)退出码 0").arg(outcome.tally.checks));
        return 0;
    }
    write(outcome.tally.failureText());
    return 1;
}

} // namespace EndChoiceSelfCheck
