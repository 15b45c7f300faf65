#pragma once

#include <QString>

#include <cstdint>

struct AppUpdatePayload;
class AppUpdateProgressWindowController;

// What the update manager asks of the manual check's progress window. Main thread.
class AppUpdateManualSurfaces {
public:
    virtual ~AppUpdateManualSurfaces() = default;

    virtual bool manualWindowOpen() const = 0;
    // The open window's controller; nothing while none is open.
    virtual const AppUpdateProgressWindowController *manualWindow() const = 0;
    virtual void bringManualWindowToFront() = 0;
    virtual void beginManualCheck() = 0;
    // Closes the window; the check and any download go on without it.
    virtual void finishManualCheck() = 0;
    virtual void startManualCheckWatchdog() = 0;
    virtual void stopManualCheckWatchdog() = 0;
    // Shown only for a manual check whose window is still open.
    virtual void manualCheckFailed(bool manual, const QString &title, const QString &message) = 0;
    virtual void manualUpToDate(const QString &version) = 0;
    virtual void manualDownloading(const AppUpdatePayload &payload, std::int64_t downloaded, std::int64_t total) = 0;
    virtual void manualDownloadOnly(const AppUpdatePayload &payload, const QString &message,
                                    const QString &actionTitle) = 0;
    virtual void manualFailed(const QString &title, const QString &message) = 0;
    // The automatic install of a manual check: preparing, fallen back (with the reason to show), and
    // the window's modal session ended because the application quits.
    virtual void manualInstalling(const AppUpdatePayload &payload) = 0;
    virtual void manualInstallFallback(const AppUpdatePayload &payload, const QString &reason) = 0;
    virtual void endManualModal() = 0;
};

// What the update manager asks of the updater's windows: the now-or-later prompt, the forced-update
// alert, the meeting windows a forced update closes, and the manual check's progress window.
class AppUpdateSurfaces : public AppUpdateManualSurfaces {
public:
    virtual void presentForceAlert() = 0;
    virtual void updateForceAlert() = 0;
    virtual bool forceAlertShown() const = 0;
    virtual void promptNowOrLater() = 0;
    virtual void promptOrUpdateForce() = 0;
    virtual void closeMeetingSurfaces() = 0;
};
