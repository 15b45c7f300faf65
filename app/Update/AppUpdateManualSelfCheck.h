#pragma once

#include "platform/base/Scheduler.h"

#include <QString>

#include <functional>

class AppUpdateManager;

// "-appUpdateManualSelfCheck": the real manual check against the configured business server,
// watched every 0.2 s; it passes once the progress window, seen as the application's modal window,
// shows the up-to-date phase, and fails on the failed phase or after 10 s. Each end marks a clean
// exit, writes its line and exits with 0 or 1. Main thread.
namespace AppUpdateManualSelfCheck {

struct Environment {
    qv::Scheduler &scheduler;
    QString bizServerURL;
    std::function<void(const QString &line)> systemLog;
    std::function<void()> markCleanExit;
    std::function<void(int code)> exit;
};

// Returns at once; the run ends through `environment.exit`.
void run(AppUpdateManager &manager, Environment environment);

} // namespace AppUpdateManualSelfCheck
