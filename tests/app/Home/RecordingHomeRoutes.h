/*
 * Gives home tests a HomeRoutes that opens nothing. An action turns into one line, a word and
 * where useful its argument, such as "code 123", so comparing one string list checks both the
 * calls and their order. Questions are answered from public members or with a fixed value and
 * leave no line.
 */
#pragma once

#include "app/Home/HomeRoutes.h"

#include <QStringList>
#include <QUrl>

#include <functional>
#include <vector>

// Records every call in order; the window's content and the updater are set by the test.
class RecordingHomeRoutes final : public HomeRoutes {
public:
    Content shown = Content::home;
    bool forcedUpdate = false;
    QStringList calls;
    // Actions are kept in the order they were added and not run by this class; a test calls them
    // when login is meant to have happened.
    std::vector<std::function<void()>> loginActions;

    Content content() const override { return shown; }
    bool homeForIncomingDeepLink() override
    {
        // A live class is left alone and the link refused; for other content the state changes to
        // home. Neither result is recorded in calls.
        if (shown == Content::liveClass)
            return false;
        shown = Content::home; // a fresh home view replaces an ended class
        return true;
    }
    void handleShortCode(const QString &code) override { calls << QStringLiteral("code ") + code; }
    void openMeetingOrClass(const QString &no) override { calls << QStringLiteral("meeting ") + no; }
    // The second argument is dropped, as in openMeetingWindow, so calls cannot show it.
    void openClassConference(const QString &no, const QString &) override { calls << QStringLiteral("class ") + no; }
    void addPendingLoginAction(std::function<void()> action) override
    {
        calls << QStringLiteral("loginAction");
        loginActions.push_back(std::move(action));
    }
    void presentEntryLoginGateIfNeeded(bool allow) override
    {
        calls << QStringLiteral("gate ") + QLatin1String(allow ? "true" : "false");
    }
    void scheduleGateConfigGraceIfNeeded() override { calls << QStringLiteral("grace"); }
    void showClassroomToast(const QString &text) override { calls << QStringLiteral("toast ") + text; }
    bool hostIsSharingScreen() const override { return false; }
    void teardownAll() override { calls << QStringLiteral("teardownAll"); }
    void flushLeave() override { calls << QStringLiteral("flushLeave"); }
    void openMeetingWindow(const QString &no, const QString &) override { calls << QStringLiteral("window ") + no; }
    bool forcedUpdatePending() const override { return forcedUpdate; }
    void openInBrowser(const QUrl &url) override { calls << QStringLiteral("browser ") + url.toString(); }
};
