#pragma once

#include "platform/base/LaunchArguments.h"
#include "sdk/ScreenShare/ShareTargets.h"

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

class ClassroomViewController;

// The classroom's automation flags on the command line it was given.
class ClassroomAutomationFlags : public qv::LaunchArguments {
public:
    using LaunchArguments::LaunchArguments;
    // None when the flag is missing or nothing (for the seconds: no number) follows it.
    std::optional<double> autoLeaveAfterSeconds() const { return numberAfter(QStringLiteral("-autoLeaveAfter")); }
    std::optional<double> muteMicAfterSeconds() const { return numberAfter(QStringLiteral("-muteMicAfter")); }
    std::optional<QString> autoShareWindowKeyword() const { return argumentAfter(QStringLiteral("-autoShareWindow")); }
};

// The classroom's command-line automation: flags read when the view loads and after a successful
// join trigger, after fixed delays on the main queue, what a person could do by hand; every step is
// written to the debug log ("armed" when read, "firing" when it acts). Delayed work holds the
// controller weakly and is never cancelled: it checks its preconditions when it runs. The chat
// sequence from its second step and the final quit of -autoLeaveAfter run even when the controller
// is gone (the quit is the application's). Main thread.
class ClassroomAutomation final {
public:
    static constexpr std::chrono::milliseconds kShareDelay {4000};
    static constexpr std::chrono::milliseconds kAnnotDelay {6000};
    static constexpr std::chrono::milliseconds kChatStart {10000};
    static constexpr std::chrono::milliseconds kQuitAfterLeave {8000};
    static constexpr std::chrono::milliseconds kFrontAfterJoin {1000};

    explicit ClassroomAutomation(ClassroomViewController &controller);

    // Arms the flags of view loading, in this order: -autoShare, -autoLeaveAfter, -muteMicAfter,
    // -chatRepro, -autoShareWindow, -autoReceive, -autoAnnot.
    void armAtViewLoad();
    // Arms -uiFront after a successful join.
    void armAfterJoin();

    // The first window, in the list's order, whose title contains the keyword, ignoring case in the
    // user's locale.
    static std::optional<Quorvane::ShareWindow> firstWindowTitled(const std::vector<Quorvane::ShareWindow> &windows,
                                                                  const QString &keyword);
    // A delay of that many seconds; zero or less runs at the next turn of the main queue.
    static std::chrono::milliseconds delayOf(double seconds);

private:
    void after(std::chrono::milliseconds delay, std::function<void(ClassroomViewController &)> task) const;
    void armAutoLeave(double seconds) const;
    void armMuteMic(double seconds) const;
    void armChatRepro() const;
    void armShareWindow(const QString &keyword) const;
    static void autoLeave(ClassroomViewController &controller);
    static void bringWindowFront(ClassroomViewController &controller);

    ClassroomViewController &controller_;
    const ClassroomAutomationFlags flags_;
};
