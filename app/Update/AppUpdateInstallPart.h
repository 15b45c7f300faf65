#pragma once

#include "app/Update/AppUpdatePayload.h"

#include <QString>

#include <functional>

class AppUpdateManager;

// The manager's primary action and the manual check's automatic install: install the verified
// package in place and quit, else open it with the system, else open the download page. Main thread.
class AppUpdateInstallPart final {
public:
    explicit AppUpdateInstallPart(AppUpdateManager &manager);

    // `completion` (at most once): true when the application keeps running with the update still
    // pending, false when there is no offer or the install has started and the application quits.
    void performPrimaryAction(std::function<void(bool keepsRunning)> completion);
    // Only an http or https address is handed to the system.
    void openDownloadURL(const AppUpdatePayload &payload);
    void openDownloadedInstaller();
    void beginAutomaticInstall(const AppUpdatePayload &payload);

private:
    bool openFile(const QString &path);

    AppUpdateManager &manager_;
};
