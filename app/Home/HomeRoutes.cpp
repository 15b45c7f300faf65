/*
 * Carries requests from elsewhere in the application to whichever screen can take them. One
 * implementation logs the actions and answers queries with fixed values; the live one extends it,
 * mostly logging through the base and then forwarding to the current classroom or home view. Those
 * two are looked up anew on a call and never kept, so a request that finds no target ends as a log
 * line. quorvaneOpenMeetingWindow is the shared way to a meeting window, with or without a routes
 * object.
 */
#include "app/Home/HomeRoutes.h"

#include "app/Account/AppUpdateCheck.h"
#include "app/Classroom/ClassroomViewController.h"
#include "app/Home/HomeViewController.h"
#include "app/Home/HomeWindow.h"
#include "app/Home/MeetingWindowManager.h"
#include "app/Meeting/LinkLogText.h"
#include "platform/base/DebugLog.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

// Queries get fixed answers: home content, links accepted, no screen sharing, no forced update.
// openInBrowser is the one action that does more than log, and the live routes inherit it
// unchanged.
class LoggingHomeRoutes : public HomeRoutes {
public:
    Content content() const override { return Content::home; }
    bool homeForIncomingDeepLink() override { return true; }
    void handleShortCode(const QString &code) override { log(QStringLiteral("handleShortCode ") + code); }
    void openMeetingOrClass(const QString &meetingNo) override
    {
        log(QStringLiteral("openMeetingOrClass ") + meetingNo);
    }
    void openClassConference(const QString &meetingNo, const QString &displayName) override
    {
        log(QStringLiteral("openClassConference ") + meetingNo + QLatin1Char(' ') + displayName);
    }
    // The action is dropped unrun; just the request is logged.
    void addPendingLoginAction(std::function<void()>) override { log(QStringLiteral("addPendingLoginAction")); }
    void presentEntryLoginGateIfNeeded(bool allowBeforeConfig) override
    {
        log(QStringLiteral("presentEntryLoginGateIfNeeded allowBeforeConfig=") +
            QLatin1String(allowBeforeConfig ? "true" : "false"));
    }
    void scheduleGateConfigGraceIfNeeded() override { log(QStringLiteral("scheduleGateConfigGraceIfNeeded")); }
    void showClassroomToast(const QString &text) override { log(QStringLiteral("showClassroomToast ") + text); }
    bool hostIsSharingScreen() const override { return false; }
    void teardownAll() override { log(QStringLiteral("teardownAll")); }
    void flushLeave() override { log(QStringLiteral("flushLeave")); }
    void openMeetingWindow(const QString &meetingNo, const QString &name) override
    {
        log(QStringLiteral("openMeetingWindow ") + meetingNo + QLatin1Char(' ') + name);
    }
    bool forcedUpdatePending() const override { return false; }
    void openInBrowser(const QUrl &url) override
    {
        // The log gets the link as redactLink returns it, the browser the full URL.
        log(QStringLiteral("openInBrowser ") + LinkLogText::redactLink(url.toString()));
        QDesktopServices::openUrl(url);
    }

protected:
    static void log(const QString &line) { quorvaneDebugLog(QStringLiteral("home: ") + line); }
};

// The home view shown in the home window, when there is one; the logging answers otherwise.
class LiveHomeRoutes final : public LoggingHomeRoutes {
public:
    // The updater is held by reference and must outlive this object.
    explicit LiveHomeRoutes(AppUpdateCheck &updater)
        : updater_(updater)
    {
        // Hands out this, so the destructor has to withdraw the pointer again; otherwise the
        // manager could go on using a destroyed object.
        MeetingWindowManager::setHome(this);
    }
    ~LiveHomeRoutes() override { MeetingWindowManager::forgetHome(this); }

    Content content() const override
    {
        // The classroom is asked first, so it wins even if a home view exists too. One whose
        // session has left counts as endedClass, which lets homeForIncomingDeepLink accept a link.
        if (const ClassroomViewController *classroom = ClassroomViewController::current())
            return classroom->session().hasLeft ? Content::endedClass : Content::liveClass;
        return quorvaneCurrentHomeView() ? Content::home : Content::other;
    }
    // A live class keeps the window; the class gives it back to a fresh home view when it ends.
    bool homeForIncomingDeepLink() override { return content() != Content::liveClass; }
    void showClassroomToast(const QString &text) override
    {
        LoggingHomeRoutes::showClassroomToast(text);
        if (ClassroomViewController *classroom = ClassroomViewController::current())
            classroom->showToast(text);
    }
    bool hostIsSharingScreen() const override
    {
        const ClassroomViewController *classroom = ClassroomViewController::current();
        // Needs a classroom, the host role and an active share together; the null check has to
        // come first.
        return classroom && classroom->session().role == Quorvane::Role::host && classroom->session().screenSharing;
    }
    void teardownAll() override
    {
        LoggingHomeRoutes::teardownAll();
        if (ClassroomViewController *classroom = ClassroomViewController::current())
            classroom->teardownAll();
    }
    void flushLeave() override
    {
        LoggingHomeRoutes::flushLeave();
        if (ClassroomViewController *classroom = ClassroomViewController::current())
            classroom->flushLeave();
    }
    void handleShortCode(const QString &code) override
    {
        LoggingHomeRoutes::handleShortCode(code);
        // The view is passed to its own hook, so the hook needs no pointer of its own. The next
        // two routes work the same way.
        if (HomeViewController *home = quorvaneCurrentHomeView())
            home->hooks().handleShortCode(*home, code);
    }
    void openMeetingOrClass(const QString &meetingNo) override
    {
        LoggingHomeRoutes::openMeetingOrClass(meetingNo);
        if (HomeViewController *home = quorvaneCurrentHomeView())
            home->hooks().openMeetingOrClass(*home, meetingNo);
    }
    void openClassConference(const QString &meetingNo, const QString &displayName) override
    {
        LoggingHomeRoutes::openClassConference(meetingNo, displayName);
        if (HomeViewController *home = quorvaneCurrentHomeView())
            home->hooks().openClassConference(*home, meetingNo, displayName);
    }
    void addPendingLoginAction(std::function<void()> action) override
    {
        // The base just logs, so it gets nullptr and the action stays intact for the move below.
        // Without a home view the action is destroyed unrun.
        LoggingHomeRoutes::addPendingLoginAction(nullptr);
        if (HomeViewController *home = quorvaneCurrentHomeView())
            home->addPendingLoginAction(std::move(action));
    }
    void presentEntryLoginGateIfNeeded(bool allowBeforeConfig) override
    {
        LoggingHomeRoutes::presentEntryLoginGateIfNeeded(allowBeforeConfig);
        if (HomeViewController *home = quorvaneCurrentHomeView())
            home->presentEntryLoginGateIfNeeded(allowBeforeConfig);
    }
    void scheduleGateConfigGraceIfNeeded() override
    {
        LoggingHomeRoutes::scheduleGateConfigGraceIfNeeded();
        if (HomeViewController *home = quorvaneCurrentHomeView())
            home->scheduleGateConfigGraceIfNeeded();
    }
    void openMeetingWindow(const QString &meetingNo, const QString &name) override
    {
        // No base call here, unlike the neighbouring routes: the free function writes the log line
        // itself, and a base call would log it twice.
        quorvaneOpenMeetingWindow(meetingNo, name);
    }
    bool forcedUpdatePending() const override { return updater_.forcedUpdatePending(); }

private:
    AppUpdateCheck &updater_;
};

} // namespace

std::unique_ptr<HomeRoutes> HomeRoutes::logging()
{
    return std::make_unique<LoggingHomeRoutes>();
}

std::unique_ptr<HomeRoutes> HomeRoutes::live(AppUpdateCheck &updater)
{
    return std::make_unique<LiveHomeRoutes>(updater);
}

void quorvaneOpenMeetingWindow(const QString &meetingNo, const QString &name)
{
    // A temporary logger writes the line, so callers that bypass HomeRoutes are logged too. It is
    // the plain base type and so doesn't register itself with the manager as the live routes do.
    LoggingHomeRoutes().openMeetingWindow(meetingNo, name);
    MeetingWindowManager::shared().open(meetingNo, name);
}
