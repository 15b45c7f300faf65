#pragma once

#include <QString>

#include <functional>
#include <memory>

class AppUpdateCheck;
class QUrl;

// What the application delegate and the deep-link router ask of the home view, the classroom shown in the home window,
// the meeting windows and the updater. One place, so neither depends on their types.
class HomeRoutes {
public:
    // What the home window shows.
    enum class Content { home, liveClass, endedClass, other };

    virtual ~HomeRoutes() = default;

    virtual Content content() const = 0;
    // Whether a home view can take an incoming link: a fresh one replaces an ended class or other
    // content; a live class answers false and stays.
    virtual bool homeForIncomingDeepLink() = 0;

    // The home view.
    virtual void handleShortCode(const QString &code) = 0;
    virtual void openMeetingOrClass(const QString &meetingNo) = 0;
    virtual void openClassConference(const QString &meetingNo, const QString &displayName) = 0;
    virtual void addPendingLoginAction(std::function<void()> action) = 0;
    virtual void presentEntryLoginGateIfNeeded(bool allowBeforeConfig) = 0;
    virtual void scheduleGateConfigGraceIfNeeded() = 0;

    // The classroom in the home window.
    virtual void showClassroomToast(const QString &text) = 0;
    virtual bool hostIsSharingScreen() const = 0;
    // Quitting during a class: the final teardown, then the synchronous leave report.
    virtual void teardownAll() = 0;
    virtual void flushLeave() = 0;

    // The meeting windows, for a link that no home view takes.
    virtual void openMeetingWindow(const QString &meetingNo, const QString &name) = 0;
    // Whether a forced update holds every meeting back.
    virtual bool forcedUpdatePending() const = 0;
    // The system's default handler (the browser).
    virtual void openInBrowser(const QUrl &url) = 0;

    // Until the home view, classroom, meeting windows and updater exist: logs one "home: " line per
    // call and shows no classroom.
    static std::unique_ptr<HomeRoutes> logging();
    // The home view of the home window (while it shows one), the meeting window manager (which
    // reaches the home window's class entry through these routes) and the updater's forced flag;
    // the classroom routes still log.
    static std::unique_ptr<HomeRoutes> live(AppUpdateCheck &updater);
};

// The meeting windows' one door, for every road that opens a meeting by number and name.
void quorvaneOpenMeetingWindow(const QString &meetingNo, const QString &name);
