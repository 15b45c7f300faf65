#pragma once

class QWidget;

// What the home and account windows ask of the self-updater. The updater shows its own prompts;
// the caller relies on nothing else.
class AppUpdateCheck {
public:
    virtual ~AppUpdateCheck() = default;
    // The user's own update check.
    virtual void checkNow() = 0;
    // The home window appeared with its configuration resolved: the first call starts the automatic
    // check, later ones bring back a pending forced-update alert or update prompt.
    virtual void homeDidAppear(QWidget *homeWindow) = 0;
    // A forced update is in progress: meetings, logins and links wait.
    virtual bool forcedUpdatePending() const = 0;

    // The process-wide update manager; the shell defines it, over the updater it builds.
    static AppUpdateCheck &shared();
};
