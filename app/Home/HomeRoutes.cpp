#include "app/Home/HomeRoutes.h"

#include "app/LinkLogText.h"
#include "platform/base/DebugLog.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

class LoggingHomeRoutes final : public HomeRoutes {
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
        log(QStringLiteral("openInBrowser ") + LinkLogText::redactLink(url.toString()));
        QDesktopServices::openUrl(url);
    }

private:
    static void log(const QString &line) { quorvaneDebugLog(QStringLiteral("home: ") + line); }
};

} // namespace

std::unique_ptr<HomeRoutes> HomeRoutes::logging()
{
    return std::make_unique<LoggingHomeRoutes>();
}
