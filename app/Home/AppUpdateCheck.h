#pragma once

// What the account windows ask of the self-updater: the manual update check. The updater shows
// its own prompts; the caller relies on nothing else.
class AppUpdateCheck {
public:
    virtual ~AppUpdateCheck() = default;
    virtual void checkNow() = 0;

    // Until the self-updater exists: writes one "app-update: " debug-log line per call.
    static AppUpdateCheck &shared();
};
