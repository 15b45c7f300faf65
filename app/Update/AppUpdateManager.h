#pragma once

#include "app/Account/AppUpdateCheck.h"
#include "app/Update/AppUpdateEnvironment.h"
#include "app/Update/AppUpdateState.h"
#include "app/Update/AppUpdateSurfaces.h"

#include <QObject>

#include <memory>

class AppUpdateCheckPart;
class AppUpdateDownloadPart;
class AppUpdateInstallPart;

// The one process-wide driver of the self-updater: the automatic check after the home window
// appears, the user's check, and the decision a valid answer leads to. A coordinator of parts: the
// check (AppUpdateCheckPart), the package download (AppUpdateDownloadPart), the install (AppUpdateInstallPart) and the
// windows (AppUpdateSurfaces). Main thread.
class AppUpdateManager final : public QObject, public AppUpdateCheck {
public:
    AppUpdateManager(AppUpdateEnvironment environment, std::unique_ptr<AppUpdateSurfaces> surfaces);
    ~AppUpdateManager() override;

    // Created on first use over the live environment; never destroyed.
    static AppUpdateManager &shared();

    void checkNow() override;
    void homeDidAppear(QWidget *homeWindow) override;
    bool forcedUpdatePending() const override;

    // Acts on a valid answer: nothing to do, an optional update, a forced one, or a blocked one.
    void handle(const AppUpdatePayload &payload);

    AppUpdateState &state() { return state_; }
    const AppUpdateState &state() const { return state_; }
    const AppUpdateEnvironment &environment() const { return environment_; }
    AppUpdateSurfaces &surfaces() { return *surfaces_; }
    AppUpdateCheckPart &check() { return *check_; }
    AppUpdateDownloadPart &download() { return *download_; }
    AppUpdateInstallPart &install() { return *install_; }
    void log(const QString &line) const { environment_.log(line); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void observeHomeWindow(QWidget *window);
    void presentOwedAlerts();

    AppUpdateEnvironment environment_;
    std::unique_ptr<AppUpdateSurfaces> surfaces_;
    AppUpdateState state_;
    std::unique_ptr<AppUpdateCheckPart> check_;
    std::unique_ptr<AppUpdateDownloadPart> download_;
    std::unique_ptr<AppUpdateInstallPart> install_;
};
