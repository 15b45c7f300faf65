#pragma once

#include <QString>

#include <functional>

// What a share needs around the screen and microphone permissions: whether screen capture works
// now, the privacy settings link, a restart of the application so that a new grant applies, and one
// diagnostic line. Main thread, except where said.
class SharePermissionGate {
public:
    SharePermissionGate() = delete;

    // Set once a restart has started and the application is about to quit; cleared only when the
    // relaunch process could not start. Exits that would drop the share resume record keep it
    // while this is set. Main thread.
    static bool isRelaunching();

    // Whether screen capture works now: Qt runs on X11 and a 1x1 grab of the root window succeeds
    // (false on Wayland, offscreen, or without a display). The grab runs on a background thread;
    // `done` runs on the main thread.
    static void screenCaptureUsable(std::function<void(bool)> done);

    // The privacy pane link for `anchor` ("Privacy_ScreenCapture", "Privacy_Microphone"). This
    // system has no such pane, so nothing is opened: the link is logged.
    static QString settingsPaneUrl(const QString &anchor);
    static void openSettingsPane(const QString &anchor);

    // The shell line that waits (0.2 s steps, at most 300) for process `pid` to end, then execs
    // `executable`, quoted as one single-quoted shell word.
    static QString relaunchScript(const QString &executable, qint64 pid);
    // Restarts the application: once per process, runs the relaunch script for the running
    // executable through /bin/sh in its own session with its streams on the null device, then
    // quits through the normal path. When the script cannot start, clears the flag, logs and
    // returns; the application keeps running.
    static void relaunchApp();
    // The same with another shell and executable.
    static void relaunchApp(const QString &shell, const QString &executable);

    // Writes "perm[tag]: ..." with this machine's facts through quorvaneDebugLog.
    static void logSnapshot(const QString &tag);
    static QString snapshotLine(const QString &tag, bool preflight);
    // No code signing on this system.
    static QString signingSummary() { return QStringLiteral("unavailable"); }
};
