/*
 * Turns the update manager's window requests into log lines, for running without the updater's
 * windows. Requests pass through say(), which adds a common prefix and suffix and hands the line
 * to the given sink. The state queries answer that nothing is open, and no request changes that.
 */
#include "app/Update/AppUpdateSurfaces.h"

#include "app/Update/AppUpdatePayload.h"

namespace {

class LoggingSurfaces final : public AppUpdateSurfaces {
public:
    explicit LoggingSurfaces(std::function<void(const QString &)> log)
        : log_(std::move(log))
    {}

    void presentForceAlert() override { say(QStringLiteral("presentForceAlert")); }
    void updateForceAlert() override { say(QStringLiteral("updateForceAlert")); }
    // Stays false even after presentForceAlert(), since no alert exists; a caller cannot use it to
    // tell that the request was made.
    bool forceAlertShown() const override { return false; }
    void promptNowOrLater() override { say(QStringLiteral("promptNowOrLater")); }
    void promptOrUpdateForce() override { say(QStringLiteral("promptOrUpdateForce")); }
    void closeMeetingSurfaces() override { say(QStringLiteral("closeMeetingSurfaces")); }
    bool manualWindowOpen() const override { return false; }
    void bringManualWindowToFront() override { say(QStringLiteral("bringManualWindowToFront")); }
    void beginManualCheck() override { say(QStringLiteral("beginManualCheck")); }
    void startManualCheckWatchdog() override { say(QStringLiteral("startManualCheckWatchdog")); }
    void stopManualCheckWatchdog() override { say(QStringLiteral("stopManualCheckWatchdog")); }
    void manualCheckFailed(bool manual, const QString &title, const QString &message) override
    {
        // The failure of an automatic check leaves no line here, matching the interface's rule
        // that only manual checks show one.
        if (manual)
            say(QStringLiteral("manualCheckFailed ") + title + QLatin1Char(' ') + message);
    }
    void manualUpToDate(const QString &version) override { say(QStringLiteral("manualUpToDate ") + version); }
    void manualDownloading(const AppUpdatePayload &, std::int64_t downloaded, std::int64_t total) override
    {
        // Counts are logged as raw bytes: 50 of 100 gives "manualDownloading 50/100".
        say(QStringLiteral("manualDownloading ") + QString::number(downloaded) + QLatin1Char('/') +
            QString::number(total));
    }
    void manualDownloadOnly(const AppUpdatePayload &, const QString &message, const QString &actionTitle) override
    {
        say(QStringLiteral("manualDownloadOnly ") + message + QLatin1Char(' ') + actionTitle);
    }
    void manualFailed(const QString &title, const QString &message) override
    {
        say(QStringLiteral("manualFailed ") + title + QLatin1Char(' ') + message);
    }

    void manualInstalling(const AppUpdatePayload &payload) override
    {
        // Reads a member of the payload, so the full type is needed; the interface header only
        // forward-declares it.
        say(QStringLiteral("manualInstalling ") + payload.latestVersion);
    }
    void manualInstallFallback(const AppUpdatePayload &, const QString &reason) override
    {
        say(QStringLiteral("manualInstallFallback ") + reason);
    }
    void endManualModal() override { say(QStringLiteral("endManualModal")); }

private:
    // Runs the sink synchronously on the caller's thread. The sink must not be empty: calling an
    // empty std::function throws std::bad_function_call.
    void say(const QString &call) { log_(QStringLiteral("app-update: ") + call + QStringLiteral(" (界面尚未接入)")); }

    std::function<void(const QString &)> log_;
};

} // namespace

std::unique_ptr<AppUpdateSurfaces> AppUpdateSurfaces::logging(std::function<void(const QString &)> log)
{
    return std::make_unique<LoggingSurfaces>(std::move(log));
}
