/*
 * Gives updater tests an AppUpdateManager whose surroundings are all under test control. The
 * constructor builds a recording set of windows and an environment made of callbacks into the
 * harness, then hands both to the manager. From there each log line, report, opened address,
 * termination and install request lands in a member that a test can read. Some answers flow the
 * other way: policyStale, opens and manualOpen are read at call time, so a test can change them
 * between steps. The callbacks capture the harness by address, so it must stay where it was built
 * while the manager lives.
 */
#pragma once

#include "app/Update/AppUpdateManager.h"
#include "app/Update/AppUpdateSurfaces.h"
#include "tests/fixtures/HttpFixture.h"
#include "tests/fixtures/LineLog.h"
#include "tests/fixtures/VirtualTime.h"

#include <QCryptographicHash>
#include <QTemporaryDir>

#include <memory>
#include <vector>

namespace qv::test {

// The windows of the updater as a test sees them: each call recorded by name, in order.
class RecordingUpdateSurfaces final : public AppUpdateSurfaces {
public:
    explicit RecordingUpdateSurfaces(LineLog &calls)
        : calls_(calls)
    {}
    // A test sets this to play the user opening the manual-check window; it is what
    // manualWindowOpen() answers.
    bool manualOpen = false;

    void presentForceAlert() override { calls_.add(QStringLiteral("presentForceAlert")); }
    void updateForceAlert() override { calls_.add(QStringLiteral("updateForceAlert")); }
    // Fixed at false, so the manager is told that no force alert is up even after
    // presentForceAlert has been recorded.
    bool forceAlertShown() const override { return false; }
    void promptNowOrLater() override { calls_.add(QStringLiteral("promptNowOrLater")); }
    void promptOrUpdateForce() override { calls_.add(QStringLiteral("promptOrUpdateForce")); }
    void closeMeetingSurfaces() override { calls_.add(QStringLiteral("closeMeetingSurfaces")); }
    bool manualWindowOpen() const override { return manualOpen; }
    const AppUpdateProgressWindowController *manualWindow() const override { return nullptr; }
    void finishManualCheck() override
    {
        // Closes the pretend window as well as recording the call, so a later manualWindowOpen()
        // answers false until a test sets the flag again.
        manualOpen = false;
        calls_.add(QStringLiteral("finishManualCheck"));
    }
    void bringManualWindowToFront() override { calls_.add(QStringLiteral("bringManualWindowToFront")); }
    void beginManualCheck() override { calls_.add(QStringLiteral("beginManualCheck")); }
    void startManualCheckWatchdog() override { calls_.add(QStringLiteral("startManualCheckWatchdog")); }
    void stopManualCheckWatchdog() override { calls_.add(QStringLiteral("stopManualCheckWatchdog")); }
    void manualCheckFailed(bool manual, const QString &title, const QString &message) override
    {
        // The bool is formatted as a number, so an automatic check gives "manualCheckFailed 0
        // title message" and a manual one starts with "manualCheckFailed 1". Title and message go
        // in together, so a percent sign in the title is not taken for a placeholder.
        calls_.add(QStringLiteral("manualCheckFailed %1 %2 %3").arg(manual).arg(title, message));
    }
    void manualUpToDate(const QString &version) override { calls_.add(QStringLiteral("manualUpToDate ") + version); }
    void manualDownloading(const AppUpdatePayload &, std::int64_t downloaded, std::int64_t total) override
    {
        calls_.add(QStringLiteral("manualDownloading %1/%2").arg(downloaded).arg(total));
    }
    void manualDownloadOnly(const AppUpdatePayload &, const QString &message, const QString &actionTitle) override
    {
        calls_.add(QStringLiteral("manualDownloadOnly ") + message + QLatin1Char(' ') + actionTitle);
    }
    void manualFailed(const QString &title, const QString &message) override
    {
        calls_.add(QStringLiteral("manualFailed ") + title + QLatin1Char(' ') + message);
    }

    void manualInstalling(const AppUpdatePayload &payload) override
    {
        calls_.add(QStringLiteral("manualInstalling ") + payload.latestVersion);
    }
    void manualInstallFallback(const AppUpdatePayload &, const QString &reason) override
    {
        calls_.add(QStringLiteral("manualInstallFallback ") + reason);
    }
    void endManualModal() override { calls_.add(QStringLiteral("endManualModal")); }

private:
    // Held by reference, so the log must outlive this object. In the harness, calls is declared
    // before manager, which owns the surfaces, and is therefore destroyed after them.
    LineLog &calls_;
};

struct UpdateReportRow {
    QString message;
    QString exceptionType;
    json::Json context;
};

// An update manager over virtual time, a scripted business server and a private
// application-support directory; its log lines, reports and window calls are recorded.
struct UpdateManagerHarness {
    // Declared first because http is built from it; members are initialised in declaration order
    // and destroyed in reverse.
    VirtualTime time;
    HttpClient http {time};
    HttpFixture server;
    QTemporaryDir support;
    LineLog log;
    LineLog calls;
    std::vector<UpdateReportRow> reports;
    bool policyStale = false;
    // The system opener's answer, and what it was given.
    bool opens = true;
    std::vector<QUrl> opened;
    int terminations = 0;
    // Install attempts: image, version, digest; their completions are run by the test.
    struct InstallAttempt {
        QString image;
        QString version;
        QString sha256;
        std::function<void(const AppUpdateInstaller::Outcome &)> completion;
    };
    std::vector<InstallAttempt> attempts;
    // Points into the object owned by manager, so it dangles once the manager is destroyed or
    // replaced.
    RecordingUpdateSurfaces *surfaces = nullptr;
    std::unique_ptr<AppUpdateManager> manager;
    // The client requests go through, when not `http`.
    HttpClient *transport = nullptr;

    // The business server is `base`, else the scripted server.
    explicit UpdateManagerHarness(QStringList arguments = {QStringLiteral("QuorvaneMacApp")}, const QString &base = {})
    {
        // The raw pointer has to be taken before the move, which leaves recording empty. transport
        // is still null here, so the manager built by the constructor uses http; a test that wants
        // another client sets transport and calls environment() again.
        auto recording = std::make_unique<RecordingUpdateSurfaces>(calls);
        surfaces = recording.get();
        manager = std::make_unique<AppUpdateManager>(environment(std::move(arguments), base), std::move(recording));
    }

    // The environment the manager runs in, over this harness's time, server, folder and records.
    AppUpdateEnvironment environment(QStringList arguments = {QStringLiteral("QuorvaneMacApp")},
                                     const QString &base = {})
    {
        return AppUpdateEnvironment {
            Services {time, time, transport ? *transport : http},
            base.isEmpty() ? server.baseUrl() : base,
            QStringLiteral("0.4.0"),
            std::move(arguments),
            {},
            [this] { return policyStale; },
            support.path(),
            [this](const QString &line) { log.add(line); },
            [this](const QString &message, const QString &type, const json::Json &context) {
                reports.push_back({message, type, context});
            },
            [this](const QUrl &url) {
                opened.push_back(url);
                return opens;
            },
            [this] { ++terminations; },
            [this](const QString &image, const QString &version, const QString &sha256,
                   std::function<void(const AppUpdateInstaller::Outcome &)> completion) {
                // The completion is stored, not called, so an install stays unfinished until the
                // test runs it with the outcome it wants.
                attempts.push_back({image, version, sha256, std::move(completion)});
            },
        };
    }

    // The harness does not create this folder, so a test can tell from its absence that the
    // updater wrote nothing.
    QString updatesDir() const { return support.path() + QStringLiteral("/updates"); }

    static QString sha256(const QByteArray &bytes)
    {
        return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    }
};

} // namespace qv::test
