/*
 * Drives a real AppUpdateManager against a scripted HTTP server and checks what it logs, reports,
 * shows and leaves on disk. Tests of the check go through checkForUpdate or homeDidAppear, while
 * tests of an offer skip that request and pass a parsed payload straight to handle(). Replies are
 * scripted before the manager is set going, because handle() may start the download itself. Most
 * tests then wait for a log line or a report as the sign that the work is done, and compare the
 * whole list of recorded window calls, so an extra or misplaced call fails too.
 */
#include "app/Update/AppUpdateCheckPart.h"
#include "app/Update/AppUpdateDownloadPart.h"
#include "tests/app/Update/AppUpdateManagerHarness.h"
#include "tests/fixtures/Wait.h"

#include <sys/resource.h>

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QWidget>
#include <gtest/gtest.h>

#include <csignal>

namespace {

using namespace std::chrono_literals;
using qv::json::Json;
using qv::test::HttpFixture;
using qv::test::UpdateManagerHarness;

// The text is 23 bytes and the filler 307200, which makes 307223 bytes in all. That is well above
// the 64 KiB file limit and well below the 32 MiB body used further down, and both tests depend on
// it.
const QByteArray kPackage = QByteArray("quorvane package bytes ") + QByteArray(300 * 1024, 'p');

// Size and digest are computed from package, so a server reply with other bytes contradicts the
// offer. Tests cause verification failures by changing the reply and leaving the offer alone.
Json updateData(const QString &packageUrl, const QByteArray &package = kPackage, bool force = false)
{
    return {{"platform", "linux"},
            {"currentVersion", "0.4.0"},
            {"latestVersion", "0.5.0"},
            {"hasUpdate", true},
            {"force", force},
            {"packageUrl", packageUrl.toStdString()},
            {"fileName", "Quorvane-linux-0.5.0.tgz"},
            {"sizeBytes", package.size()},
            {"sha256", UpdateManagerHarness::sha256(package).toStdString()},
            {"source", "test"}};
}

// The data must parse, because the result is dereferenced directly.
AppUpdatePayload payloadOf(const Json &data)
{
    return *AppUpdatePayload::parse(data);
}

bool hasLine(const qv::test::LineLog &log, const QString &line)
{
    return log.count(line) > 0;
}

// Gives up after ten seconds and returns false, so callers assert on the result before they look
// at state that depends on the line.
bool waitForLine(const qv::test::LineLog &log, const QString &line)
{
    return qv::test::waitUntil([&] { return hasLine(log, line); }, 10s);
}

// The layout is updates folder, then latestVersion, then fileName, with the values updateData()
// fills in. The address plays no part: a package served as /pkg.tgz is still stored under this
// name.
QString packagePath(const UpdateManagerHarness &h)
{
    return h.updatesDir() + QStringLiteral("/0.5.0/Quorvane-linux-0.5.0.tgz");
}

// Returns void because ASSERT_TRUE needs that; a failed open leaves this helper but not the
// calling test. The file is flushed and closed when it goes out of scope, so the bytes are on disk
// once the call returns.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Every entry of the updates folder, hidden ones included.
QStringList updatesEntries(const UpdateManagerHarness &h)
{
    // The Hidden filter matters because the partial download has a name starting with a dot. A
    // folder that does not exist gives an empty list as well, so an empty result does not prove
    // that the folder was created.
    return QDir(h.updatesDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Two checks overlap, and the reply to the first is held back 300 ms so that the second is
// answered first. By the time reply #1 arrives a newer check has been made, so its 0.5.0 offer
// must be discarded.
TEST(AppUpdateManagerTest, TheCheckAsksForThisPlatformAndAStaleReplyIsDropped)
{
    UpdateManagerHarness h;
    HttpFixture::Reply first = HttpFixture::Reply::json(200, {{"code", 0}, {"data", updateData("https://x/a.tgz")}});
    first.delay = 300ms;
    // Has neither hasUpdate nor force; the log line expected below shows that both then count as
    // false.
    Json current = {{"platform", "linux"}, {"currentVersion", "0.4.0"}, {"latestVersion", "0.4.0"}, {"source", "db"}};
    h.server.on("GET", "/api/v1/app/update", first);
    h.server.on("GET", "/api/v1/app/update", HttpFixture::Reply::json(200, {{"code", 0}, {"data", current}}));
    h.manager->check().checkForUpdate(false);
    h.manager->check().checkForUpdate(false);

    // Waiting for the dropped reply, not for the current one, makes sure the late answer has been
    // dealt with before the state is examined.
    ASSERT_TRUE(waitForLine(h.log, QStringLiteral("app-update: 丢弃过期检测结果 #1")));
    EXPECT_TRUE(hasLine(h.log, QStringLiteral("app-update: platform=linux current=0.4.0 latest=0.4.0 hasUpdate=false "
                                              "force=false source=db")));
    EXPECT_EQ(h.log.count(QStringLiteral("app-update: 检测 ") + h.server.baseUrl() +
                          QStringLiteral("/api/v1/app/update?platform=linux&version=0.4.0")),
              2);
    // The stale offer was never acted upon; the current answer has no update, so nothing is kept.
    EXPECT_FALSE(h.manager->state().payload);
    EXPECT_FALSE(h.manager->forcedUpdatePending());

    const auto requests = h.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].query, "platform=linux&version=0.4.0");
    EXPECT_EQ(requests[0].header("Accept"), "application/json");
    // The check is sent without credentials.
    EXPECT_TRUE(requests[0].header("Authorization").isEmpty());
    EXPECT_TRUE(h.reports.empty());
}

// Covers two kinds of failure. A 204 or a non-zero code counts as an answer that cannot be used
// and is an UpdateParseError, while 304 and 502 are rejected by status as an UpdateHTTPError. Log
// line, report and window each have their own wording, so the table lists all three.
TEST(AppUpdateManagerTest, EveryFailedCheckIsLoggedAndReported)
{
    struct Case {
        const char *what;
        HttpFixture::Reply reply;
        QString line;
        QString type;
        QString message;
        // Set for the HTTP errors alone. The report context is compared as a whole, so a parse
        // error that carried a status key would fail the case.
        std::optional<int> status;
        QString userMessage;
    } cases[] = {
        {"204", HttpFixture::Reply::text(204, {}), QStringLiteral("app-update: 响应不是 code=0 + data,静默跳过"),
         QStringLiteral("UpdateParseError"), QStringLiteral("更新检测响应不是 code=0 + data"), std::nullopt,
         QStringLiteral("服务器返回异常，请稍后重试。")},
        {"code 1", HttpFixture::Reply::json(200, {{"code", 1}, {"data", Json::object()}}),
         QStringLiteral("app-update: 响应不是 code=0 + data,静默跳过"), QStringLiteral("UpdateParseError"),
         QStringLiteral("更新检测响应不是 code=0 + data"), std::nullopt,
         QStringLiteral("服务器返回异常，请稍后重试。")},
        {"304", HttpFixture::Reply::text(304, {}), QStringLiteral("app-update: 检测 HTTP 304"),
         QStringLiteral("UpdateHTTPError"), QStringLiteral("更新检测 HTTP 304"), 304,
         QStringLiteral("服务暂时不可用（HTTP 304），请稍后重试。")},
        {"502", HttpFixture::Reply::text(502, "bad gateway"), QStringLiteral("app-update: 检测 HTTP 502"),
         QStringLiteral("UpdateHTTPError"), QStringLiteral("更新检测 HTTP 502"), 502,
         QStringLiteral("服务暂时不可用（HTTP 502），请稍后重试。")},
    };
    for (const auto &c : cases) {
        // A fresh harness for each case keeps the report and call counts starting from zero.
        UpdateManagerHarness h;
        h.server.on("GET", "/api/v1/app/update", c.reply);
        h.manager->check().checkForUpdate(false);
        ASSERT_TRUE(waitForLine(h.log, c.line)) << c.what;
        // There is no further wait here, so the report and the window call must already have been
        // made when the log line is noticed.
        ASSERT_EQ(h.reports.size(), 1u) << c.what;
        EXPECT_EQ(h.reports[0].exceptionType, c.type) << c.what;
        EXPECT_EQ(h.reports[0].message, c.message) << c.what;
        Json context = {{"manual", false}, {"op", "check"}};
        if (c.status)
            context["status"] = *c.status;
        EXPECT_EQ(h.reports[0].context, context) << c.what;
        // The window shows the failure only for a manual check; this one is automatic.
        EXPECT_EQ(h.calls.lines(),
                  std::vector<QString> {QStringLiteral("manualCheckFailed 0 检查更新失败 ") + c.userMessage})
            << c.what;
    }
}

// Pins the time limit from both sides on the virtual clock: no report at 4900 ms, and a report
// once another 100 ms brings it to 5000.
TEST(AppUpdateManagerTest, ASilentServerFailsTheCheckAfterFiveSeconds)
{
    UpdateManagerHarness h;
    HttpFixture::Reply silent;
    silent.hang = true;
    h.server.on("GET", "/api/v1/app/update", silent);
    h.manager->check().checkForUpdate(true);
    // The request must have reached the server before the clock moves, so that the time advanced
    // is spent waiting for the reply.
    ASSERT_TRUE(h.server.waitForRequests(1));
    h.time.advance(4900ms);
    EXPECT_FALSE(qv::test::waitUntil([&] { return !h.reports.empty(); }, 200ms));
    h.time.advance(100ms);
    ASSERT_TRUE(qv::test::waitUntil([&] { return !h.reports.empty(); }));
    EXPECT_TRUE(hasLine(h.log, QStringLiteral("app-update: 检测失败 The request timed out.")));
    EXPECT_EQ(h.reports[0].exceptionType, QStringLiteral("HttpClientError"));
    EXPECT_EQ(h.reports[0].message, QStringLiteral("更新检测失败:The request timed out."));
    EXPECT_EQ(h.reports[0].context, (Json {{"manual", true}, {"op", "check"}}));
    // A manual check starts the watchdog and stops it before the failure is shown. The automatic
    // checks in the test above record neither watchdog call.
    EXPECT_EQ(h.calls.lines(), (std::vector<QString> {QStringLiteral("startManualCheckWatchdog"),
                                                      QStringLiteral("stopManualCheckWatchdog"),
                                                      QStringLiteral("manualCheckFailed 1 检查更新失败 "
                                                                     "网络连接不可用，请检查网络后重试。")}));
}

// Goes through three situations: a privacy policy awaiting consent, a self-test argument, and a
// normal start. They differ in what is remembered: the first keeps not even the home window, the
// second keeps the window but makes no check, and the third does both.
TEST(AppUpdateManagerTest, HomeAppearanceStartsOneCheckUnlessSkippedAndThenBringsOwedAlertsBack)
{
    {
        UpdateManagerHarness h;
        h.policyStale = true;
        QWidget home;
        h.manager->homeDidAppear(&home);
        h.manager->checkNow();
        // The full log is compared, so the absence of a request line also shows that neither entry
        // point started a check.
        EXPECT_EQ(h.log.lines(),
                  (std::vector<QString> {QStringLiteral("app-update: 隐私政策待重新同意,跳过本次检测"),
                                         QStringLiteral("app-update: 隐私政策待重新同意,跳过手动检查")}));
        EXPECT_FALSE(h.manager->state().homeWindow);
        EXPECT_FALSE(h.manager->state().didCheck);
        EXPECT_TRUE(h.calls.lines().empty());
    }
    {
        // The -uiShot argument is what makes this run skip its check.
        UpdateManagerHarness h({QStringLiteral("QuorvaneMacApp"), QStringLiteral("-uiShot"), QStringLiteral("home")});
        QWidget home;
        h.manager->homeDidAppear(&home);
        EXPECT_EQ(h.log.lines(), std::vector<QString> {QStringLiteral(
                                     "app-update: 自检参数或 QUORVANE_DISABLE_UPDATE_CHECK=1,跳过检测")});
        EXPECT_EQ(h.manager->state().homeWindow, &home);
        EXPECT_FALSE(h.manager->state().didCheck);
    }
    {
        UpdateManagerHarness h;
        h.server.on("GET", "/api/v1/app/update", HttpFixture::Reply::text(500, {}), true);
        QWidget home;
        h.manager->homeDidAppear(&home);
        ASSERT_TRUE(waitForLine(h.log, QStringLiteral("app-update: 检测 HTTP 500")));
        // Removes the record of the failed check, so the next comparison sees just what the second
        // appearance causes.
        h.calls.clear();
        // Set by hand to stand for alerts still owed to the user. The forced one must come back
        // before the optional prompt.
        h.manager->state().pendingForce = true;
        h.manager->state().pendingPrompt = true;
        h.manager->homeDidAppear(&home);
        EXPECT_EQ(h.calls.lines(),
                  (std::vector<QString> {QStringLiteral("presentForceAlert"), QStringLiteral("promptNowOrLater")}));
        // The window's activation brings them back too, but never over an open manual window.
        h.calls.clear();
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(&home, &activate);
        // Activation is waited for, while the direct homeDidAppear() call above is checked at
        // once, so the alerts may follow the event with some delay.
        ASSERT_TRUE(qv::test::waitUntil([&] { return h.calls.lines().size() == 2; }));
        h.calls.clear();
        h.surfaces->manualOpen = true;
        QCoreApplication::sendEvent(&home, &activate);
        h.manager->homeDidAppear(&home);
        EXPECT_FALSE(qv::test::waitUntil([&] { return !h.calls.lines().empty(); }, 100ms));
        // Three appearances and two activations have led to a single request, even though that one
        // check failed with a 500.
        EXPECT_EQ(h.server.requests().size(), 1u);
    }
}

// The same offer is handled twice. With the manual window closed it leaves no trace in state or
// calls, and with it open the user is told that the app is up to date. The version shown must come
// from latestVersion, since currentVersion is empty here.
TEST(AppUpdateManagerTest, AnOfferWithoutUpdateChangesNothingButAnOpenManualWindow)
{
    UpdateManagerHarness h;
    Json data = {{"platform", "linux"}, {"currentVersion", ""}, {"latestVersion", "0.4.0"}};
    h.manager->handle(payloadOf(data));
    EXPECT_FALSE(h.manager->state().payload);
    EXPECT_TRUE(h.calls.lines().empty());
    h.surfaces->manualOpen = true;
    h.manager->handle(payloadOf(data));
    EXPECT_EQ(h.calls.lines(), std::vector<QString> {QStringLiteral("manualUpToDate 0.4.0")});
    EXPECT_TRUE(hasLine(h.log, QStringLiteral("app-update: 手动检查结果:已是最新版本 0.4.0")));
}

// Follows an optional package from offer to prompt. An older version lies in the updates folder
// throughout, to show that it is removed after the new package has been verified and not before.
TEST(AppUpdateManagerTest, AnOptionalPackageIsDownloadedVerifiedAndOtherVersionsGoOnlyAfterSuccess)
{
    UpdateManagerHarness h;
    writeFile(h.updatesDir() + QStringLiteral("/0.4.9/old.tgz"), "old");
    // The delayed reply leaves time to look at the folder while the transfer is still unfinished.
    HttpFixture::Reply package = HttpFixture::Reply::text(200, kPackage);
    package.delay = 300ms;
    h.server.on("GET", "/pkg/Quorvane-linux-0.5.0.tgz", package);
    h.manager->handle(payloadOf(updateData(h.server.baseUrl() + QStringLiteral("/pkg/Quorvane-linux-0.5.0.tgz"))));
    ASSERT_TRUE(h.manager->state().stateMachine);
    EXPECT_EQ(h.manager->state().stateMachine->phase().kind, AppUpdatePhase::Kind::downloading);
    ASSERT_TRUE(h.server.waitForRequests(1));
    // While the transfer runs, the package is nowhere to be seen and the old version stays.
    EXPECT_EQ(updatesEntries(h),
              (QStringList {QStringLiteral(".0.5.0.Quorvane-linux-0.5.0.tgz.part"), QStringLiteral("0.4.9")}));
    EXPECT_FALSE(QFileInfo::exists(packagePath(h)));

    ASSERT_TRUE(waitForLine(h.log, QStringLiteral("app-update: 下载完成并校验通过 ") + packagePath(h)));
    EXPECT_EQ(h.manager->state().stateMachine->phase(), AppUpdatePhase::ready(packagePath(h)));
    EXPECT_EQ(h.manager->state().downloadedFilePath, packagePath(h));
    EXPECT_FALSE(h.manager->state().downloader);
    EXPECT_EQ(h.calls.lines(), std::vector<QString> {QStringLiteral("promptNowOrLater")});
    // Old versions may be cleared slightly after the success line is logged, hence a wait instead
    // of a direct comparison.
    EXPECT_TRUE(qv::test::waitUntil([&] { return updatesEntries(h) == QStringList {QStringLiteral("0.5.0")}; }));
    QFile file(packagePath(h));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), kPackage);
    EXPECT_TRUE(h.reports.empty());
}

// With the manual window open, the same download reports progress to that window and goes on to
// installing, where the test above ended in promptNowOrLater.
TEST(AppUpdateManagerTest, DuringAManualCheckProgressReachesTheWindowAndAVerifiedPackageInstalls)
{
    UpdateManagerHarness h;
    h.surfaces->manualOpen = true;
    h.server.on("GET", "/pkg.tgz", HttpFixture::Reply::text(200, kPackage));
    h.manager->handle(payloadOf(updateData(h.server.baseUrl() + QStringLiteral("/pkg.tgz"))));
    ASSERT_TRUE(waitForLine(h.log, QStringLiteral("app-update: 下载完成并校验通过 ") + packagePath(h)));
    const std::vector<QString> calls = h.calls.lines();
    const QString total = QString::number(kPackage.size());
    // Guards the indexing below, which needs a first progress report, a final one and the install
    // call.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front(), QStringLiteral("manualDownloading 0/") + total);
    // One arg() call fills both places, because %1 occurs twice: "manualDownloading
    // 307223/307223".
    EXPECT_EQ(calls[calls.size() - 2], QStringLiteral("manualDownloading %1/%1").arg(total));
    EXPECT_EQ(calls.back(), QStringLiteral("manualInstalling 0.5.0"));
    // Every report in between is a growing count against the announced size.
    for (std::size_t i = 1; i + 1 < calls.size(); ++i) {
        // The loop bound leaves out the last entry, which is the install call. With four calls it
        // looks at entries 1 and 2.
        EXPECT_TRUE(calls[i].startsWith(QStringLiteral("manualDownloading ")) && calls[i].endsWith(u'/' + total))
            << calls[i].toStdString();
    }
}

// Makes a write fail part way through by lowering the largest file size the process may create to
// 64 KiB, which the 307223-byte package exceeds.
TEST(AppUpdateManagerTest, AFailedWriteEndsAsAFailedSave)
{
    UpdateManagerHarness h;
    h.server.on("GET", "/pkg.tgz", HttpFixture::Reply::text(200, kPackage));
    // The file-size limit stands in for a full disk: writes past it fail.
    std::signal(SIGXFSZ, SIG_IGN);
    // The limit applies to the whole process, so the old value is kept to be put back for the
    // tests that follow. The signal is ignored because its default action would end the process;
    // with it ignored, the write returns an error instead.
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Copying first keeps the hard limit unchanged. Only the soft limit is lowered, and a process
    // may raise that again without privileges.
    rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    h.manager->handle(payloadOf(updateData(h.server.baseUrl() + QStringLiteral("/pkg.tgz"))));
    // The outcome is stored and asserted after the limit and the signal are restored. An assertion
    // here would leave the test at once, with both still changed.
    const bool reported = qv::test::waitUntil([&] { return !h.reports.empty(); }, 10s);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, SIG_DFL);
    ASSERT_TRUE(reported);
    // Just the start is compared, because the text in the brackets gives the cause of the failed
    // write.
    EXPECT_TRUE(h.reports[0].message.startsWith(QStringLiteral("更新包下载失败:安装包保存失败(")))
        << h.reports[0].message.toStdString();
    EXPECT_EQ(h.reports[0].exceptionType, QStringLiteral("DownloadError"));
    EXPECT_TRUE(updatesEntries(h).isEmpty());
}

// Each case breaks a different test of the package: status, size or digest. The same reason text
// must then appear in the log, in the manual phase and in the report.
TEST(AppUpdateManagerTest, FailedDownloadsLeaveNoFileAndReportTheirReason)
{
    // One byte less than announced, so the size message reads 307223 expected and 307222 received.
    const QByteArray shorter = kPackage.left(kPackage.size() - 1);
    QByteArray tampered = kPackage;
    // Changes a byte without changing the length, so the size still matches and the digest alone
    // can reject it. Writing to the copy detaches it, and kPackage keeps its bytes.
    tampered[5] = 'X';
    struct Case {
        const char *what;
        HttpFixture::Reply reply;
        QString reason;
    } cases[] = {
        {"404", HttpFixture::Reply::text(404, "missing"), QStringLiteral("下载失败(HTTP 404)")},
        {"short", HttpFixture::Reply::text(200, shorter),
         QStringLiteral("安装包大小不符(期望 %1,实际 %2)").arg(kPackage.size()).arg(shorter.size())},
        {"digest", HttpFixture::Reply::text(200, tampered), QStringLiteral("安装包校验失败(sha256 不匹配)")},
    };
    for (const auto &c : cases) {
        UpdateManagerHarness h;
        writeFile(h.updatesDir() + QStringLiteral("/0.4.9/old.tgz"), "old");
        h.server.on("GET", "/pkg.tgz", c.reply);
        h.manager->handle(payloadOf(updateData(h.server.baseUrl() + QStringLiteral("/pkg.tgz"))));
        ASSERT_TRUE(waitForLine(h.log, QStringLiteral("app-update: 下载失败 ") + c.reason)) << c.what;
        EXPECT_EQ(h.manager->state().stateMachine->phase(), AppUpdatePhase::manual(c.reason)) << c.what;
        // A failed download leads to promptOrUpdateForce, where a successful optional one leads to
        // promptNowOrLater.
        EXPECT_EQ(h.calls.lines(), std::vector<QString> {QStringLiteral("promptOrUpdateForce")}) << c.what;
        ASSERT_EQ(h.reports.size(), 1u) << c.what;
        EXPECT_EQ(h.reports[0].exceptionType, QStringLiteral("DownloadError")) << c.what;
        EXPECT_EQ(h.reports[0].message, QStringLiteral("更新包下载失败:") + c.reason) << c.what;
        EXPECT_EQ(h.reports[0].context, (Json {{"version", "0.5.0"}, {"op", "download"}})) << c.what;
        // Neither the temporary file nor a package is left; the old version is untouched.
        EXPECT_EQ(updatesEntries(h), QStringList {QStringLiteral("0.4.9")}) << c.what;
        EXPECT_FALSE(h.manager->state().downloadedFilePath) << c.what;
    }
}

// The body is 33554432 bytes against 307223 announced. The transfer must be given up soon after it
// passes the announced size, not measured once everything has arrived.
TEST(AppUpdateManagerTest, ATransferThatDeliversMoreThanAnnouncedStopsAtOnce)
{
    UpdateManagerHarness h;
    const QByteArray huge(32 * 1024 * 1024, 'h');
    h.server.on("GET", "/pkg.tgz", HttpFixture::Reply::text(200, huge));
    h.manager->handle(payloadOf(updateData(h.server.baseUrl() + QStringLiteral("/pkg.tgz"))));
    ASSERT_TRUE(qv::test::waitUntil([&] { return !h.reports.empty(); }, 10s));
    const QString prefix = QStringLiteral("更新包下载失败:安装包大小不符(期望 %1,实际 ").arg(kPackage.size());
    ASSERT_TRUE(h.reports[0].message.startsWith(prefix)) << h.reports[0].message.toStdString();
    // Takes the number between the prefix and the closing bracket, which chopped(1) removes. Text
    // that is not a number gives 0 and fails the first comparison below.
    const qint64 actual = h.reports[0].message.mid(prefix.size()).chopped(1).toLongLong();
    // How far the transfer gets depends on how the data is split up on arrival, so the test
    // accepts a range: more than announced, but less than the whole body.
    EXPECT_GT(actual, kPackage.size());
    EXPECT_LT(actual, huge.size());
    EXPECT_TRUE(updatesEntries(h).isEmpty());
}

// Cancels while the reply is still held back, then checks that the late bytes cause no prompt, no
// further log line and no file.
TEST(AppUpdateManagerTest, ACancelledDownloadRunsNoHandler)
{
    UpdateManagerHarness h;
    HttpFixture::Reply slow = HttpFixture::Reply::text(200, kPackage);
    slow.delay = 300ms;
    h.server.on("GET", "/pkg.tgz", slow);
    h.manager->handle(payloadOf(updateData(h.server.baseUrl() + QStringLiteral("/pkg.tgz"))));
    ASSERT_TRUE(h.server.waitForRequests(1));
    h.manager->download().cancelActiveDownload();
    EXPECT_FALSE(h.manager->state().stateMachine);
    EXPECT_FALSE(h.manager->forcedUpdatePending());
    // The 800 ms wait outlasts the 300 ms delay, so a handler still attached would have had time
    // to run. One log line is allowed, since handling the offer may write it before the cancel.
    EXPECT_FALSE(qv::test::waitUntil([&] { return h.log.lines().size() > 1 || !h.calls.lines().empty(); }, 800ms));
    EXPECT_TRUE(updatesEntries(h).isEmpty());
}

// Looks at what already stands at the package path when an offer arrives: a good file, a bad file
// or a folder. The good one saves the download, and the others must give way to a fresh copy.
TEST(AppUpdateManagerTest, AStoredPackageIsReusedOrDeletedAndFetchedAgain)
{
    {
        // Verified on disk: a forced offer is ready at once, without any request.
        UpdateManagerHarness h;
        writeFile(packagePath(h), kPackage);
        h.manager->handle(payloadOf(updateData(h.server.baseUrl() + QStringLiteral("/pkg.tgz"), kPackage, true)));
        EXPECT_TRUE(h.manager->forcedUpdatePending());
        // Checked straight after handle() with no wait, so a stored package has to be verified
        // within that call.
        EXPECT_EQ(h.manager->state().stateMachine->phase(), AppUpdatePhase::ready(packagePath(h)));
        EXPECT_EQ(h.manager->state().stateMachine->primaryActionTitle(), QStringLiteral("立即更新"));
        // The meeting windows are closed before the forced alert appears. No updateForceAlert
        // follows, because the package was ready before the alert was shown.
        EXPECT_EQ(h.calls.lines(),
                  (std::vector<QString> {QStringLiteral("closeMeetingSurfaces"), QStringLiteral("presentForceAlert")}));
        EXPECT_TRUE(h.manager->state().pendingForce);
        EXPECT_FALSE(h.server.waitForRequests(1, 300ms));
    }
    struct Case {
        const char *what;
        QByteArray stored;
        QString line;
    } cases[] = {
        {"damaged", QByteArray(kPackage).replace(0, 1, "Q"),
         QStringLiteral("app-update: 已下载包 sha256 校验失败,删除重下")},
        {"truncated", kPackage.left(7),
         QStringLiteral("app-update: 已下载包大小不符(7 != %1),删除重下").arg(kPackage.size())},
    };
    for (const auto &c : cases) {
        UpdateManagerHarness h;
        writeFile(packagePath(h), c.stored);
        h.server.on("GET", "/pkg.tgz", HttpFixture::Reply::text(200, kPackage));
        h.manager->handle(payloadOf(updateData(h.server.baseUrl() + QStringLiteral("/pkg.tgz"))));
        EXPECT_TRUE(hasLine(h.log, c.line)) << c.what;
        ASSERT_TRUE(waitForLine(h.log, QStringLiteral("app-update: 下载完成并校验通过 ") + packagePath(h))) << c.what;
        QFile file(packagePath(h));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), kPackage) << c.what;
    }
    {
        // A folder standing at the package path is not reused; the download replaces it.
        UpdateManagerHarness h;
        // Creating an inner folder makes the one at the package path non-empty, so replacing it
        // means removing its contents too.
        QDir().mkpath(packagePath(h) + QStringLiteral("/inner"));
        h.server.on("GET", "/pkg.tgz", HttpFixture::Reply::text(200, kPackage));
        h.manager->handle(payloadOf(updateData(h.server.baseUrl() + QStringLiteral("/pkg.tgz"), kPackage, true)));
        ASSERT_TRUE(waitForLine(h.log, QStringLiteral("app-update: 下载完成并校验通过 ") + packagePath(h)));
        EXPECT_TRUE(QFileInfo(packagePath(h)).isFile());
        // The forced alert is presented while the download still runs, so it needs one
        // updateForceAlert when the package becomes ready.
        EXPECT_EQ(h.calls.lines(),
                  (std::vector<QString> {QStringLiteral("closeMeetingSurfaces"), QStringLiteral("presentForceAlert"),
                                         QStringLiteral("updateForceAlert")}));
    }
}

// Offers that cannot be turned into a file path or a request fail inside handle() itself, which is
// why the checks follow without a wait.
TEST(AppUpdateManagerTest, UnusableAddressesAndNamesFailBeforeAnyFileIsTouched)
{
    struct Case {
        const char *what;
        const char *latestVersion;
        const char *packageUrl;
        QString reason;
        QString type;
    } cases[] = {
        {"version ..", "..", "https://cdn.example/p.tgz", QStringLiteral("安装包文件名不合法"),
         QStringLiteral("UpdatePackageNameError")},
        {"version blank", "  ", "https://cdn.example/p.tgz", QStringLiteral("安装包文件名不合法"),
         QStringLiteral("UpdatePackageNameError")},
        {"address", "0.5.0", "https://exa mple/p.tgz", QStringLiteral("安装包地址不合法"),
         QStringLiteral("UpdatePackageURLError")},
    };
    for (const auto &c : cases) {
        UpdateManagerHarness h;
        Json data = updateData(QLatin1String(c.packageUrl));
        data["latestVersion"] = c.latestVersion;
        h.manager->handle(payloadOf(data));
        EXPECT_EQ(h.manager->state().stateMachine->phase(), AppUpdatePhase::manual(c.reason)) << c.what;
        ASSERT_EQ(h.reports.size(), 1u) << c.what;
        EXPECT_EQ(h.reports[0].exceptionType, c.type) << c.what;
        EXPECT_EQ(h.reports[0].message, c.reason) << c.what;
        EXPECT_EQ(h.calls.lines(), std::vector<QString> {QStringLiteral("promptOrUpdateForce")}) << c.what;
        // The updates folder itself must be absent, which shows that the offer was refused before
        // any directory was made.
        EXPECT_FALSE(QFileInfo::exists(h.updatesDir())) << c.what;
    }
    {
        // Not pre-downloadable (a macOS image): offered at once, nothing fetched.
        UpdateManagerHarness h;
        Json data = updateData(h.server.baseUrl() + QStringLiteral("/p.dmg"));
        // The file name is changed along with the address, because updateData() would otherwise
        // still offer a .tgz.
        data["fileName"] = "Quorvane-macOS-0.5.0.dmg";
        h.manager->handle(payloadOf(data));
        EXPECT_EQ(h.manager->state().stateMachine->phase(), AppUpdatePhase::manual(QStringLiteral("无法预下载")));
        // Being unable to download in advance is not treated as a failure: the user gets the
        // ordinary prompt, and nothing is reported.
        EXPECT_EQ(h.calls.lines(), std::vector<QString> {QStringLiteral("promptNowOrLater")});
        // Asking for the download explicitly must change nothing either; the lines below expect no
        // report and no request.
        h.manager->download().startDownload();
        EXPECT_TRUE(h.reports.empty());
        EXPECT_FALSE(h.server.waitForRequests(1, 200ms));
    }
}

} // namespace
