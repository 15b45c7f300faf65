// The primary action and the manual check's automatic install against a recorded system opener,
// termination and installer: which of download page, package or in-place install each state leads
// to, that only web addresses reach the opener, and the 30 s watchdog in virtual time.
#include "app/Update/AppUpdateInstallPart.h"

#include "tests/app/Update/AppUpdateManagerHarness.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace std::chrono_literals;
using qv::test::UpdateManagerHarness;

// An empty string for either address means the offer lacks it. The version and the digest of 64
// letters 'a' are fixed so that later tests can check that both reach the installer unchanged.
AppUpdatePayload offer(const QString &downloadUrl, const QString &packageUrl)
{
    AppUpdatePayload payload;
    payload.hasUpdate = true;
    payload.latestVersion = QStringLiteral("0.5.0");
    payload.sha256 = QString(64, u'a');
    payload.downloadUrl = downloadUrl;
    payload.packageUrl = packageUrl;
    return payload;
}

std::vector<QString> lines(const UpdateManagerHarness &h)
{
    return h.log.lines();
}

TEST(AppUpdateInstallPartTest, WithoutAPackageTheDownloadPageOpensWhenItIsAWebAddress)
{
    // The same line is expected whenever nothing opens, including the rows whose address is
    // present but is not a web address.
    const QString blank = QStringLiteral("app-update: downloadUrl 为空,无法打开");
    struct Case {
        QString downloadUrl;
        QString packageUrl;
        std::optional<QString> opened;
    };
    // The first row has both addresses and the download page wins; the second has only a package
    // address, plain http with a port, which opens in its place. The refused addresses come with
    // no package address, so a refusal cannot be hidden by that second choice.
    const std::vector<Case> cases {
        {QStringLiteral("https://dl.example/page"), QStringLiteral("https://dl.example/p.tgz"),
         QStringLiteral("https://dl.example/page")},
        {QString(), QStringLiteral("http://127.0.0.1:9/p.tgz"), QStringLiteral("http://127.0.0.1:9/p.tgz")},
        {QString(), QString(), std::nullopt},
        {QStringLiteral("not a url at all"), QString(), std::nullopt},
        // No other scheme reaches the opener, so a server cannot start a handler of its choosing.
        {QStringLiteral("file:///etc/passwd"), QString(), std::nullopt},
        {QStringLiteral("javascript:alert(1)"), QString(), std::nullopt},
        {QStringLiteral("smb://share.example/x"), QString(), std::nullopt},
        {QStringLiteral("qvapp://install?x=1"), QString(), std::nullopt},
    };
    for (const Case &c : cases) {
        UpdateManagerHarness h;
        h.manager->state().payload = offer(c.downloadUrl, c.packageUrl);
        // Stays empty until the completion runs, so the comparison with true below also fails if
        // the callback never came.
        std::optional<bool> keepsRunning;
        h.manager->install().performPrimaryAction([&](bool value) { keepsRunning = value; });
        // The answer is true even in the rows where nothing could be opened: as long as there is
        // an offer, the application keeps running.
        EXPECT_EQ(keepsRunning, true) << c.downloadUrl.toStdString();
        if (c.opened) {
            ASSERT_EQ(h.opened.size(), 1u) << c.downloadUrl.toStdString();
            EXPECT_EQ(h.opened[0], QUrl(*c.opened));
            EXPECT_EQ(lines(h), std::vector<QString> {QStringLiteral("app-update: 打开下载地址 ") + *c.opened});
        } else {
            EXPECT_TRUE(h.opened.empty()) << c.downloadUrl.toStdString();
            EXPECT_EQ(lines(h), std::vector<QString> {blank}) << c.downloadUrl.toStdString();
        }
        EXPECT_TRUE(h.attempts.empty());
    }
}

TEST(AppUpdateInstallPartTest, WithoutAnOfferNothingOpens)
{
    UpdateManagerHarness h;
    std::optional<bool> keepsRunning;
    h.manager->install().performPrimaryAction([&](bool value) { keepsRunning = value; });
    // The completion still runs without a payload, but with false, unlike an offer whose addresses
    // are unusable, which gives true.
    EXPECT_EQ(keepsRunning, false);
    EXPECT_TRUE(h.opened.empty());
    EXPECT_TRUE(h.attempts.empty());
}

TEST(AppUpdateInstallPartTest, AVerifiedPackageInstallsInPlaceOrFallsBackToOpeningIt)
{
    // The .tgz ending matters: this file goes to the installer, while the .zip of the next test
    // goes straight to the opener.
    const QString image = QStringLiteral("/tmp/updates/0.5.0/Quorvane-linux-0.5.0.tgz");
    struct Case {
        std::optional<QString> fallback;
        bool opens;
        bool keepsRunning;
        std::vector<QUrl> opened;
    };
    // No fallback means the install goes ahead and the application ends. With a fallback the
    // package file is opened instead. In the last row that opening fails, so the download page
    // follows it and the expected list holds both, in this order.
    const std::vector<Case> cases {
        {std::nullopt, true, false, {}},
        {QStringLiteral("签名校验不通过(团队不一致或签名无效)"), true, true, {QUrl::fromLocalFile(image)}},
        {QStringLiteral("安装包解压失败"),
         false,
         true,
         {QUrl::fromLocalFile(image), QUrl(QStringLiteral("https://dl.example/page"))}},
    };
    for (const Case &c : cases) {
        UpdateManagerHarness h;
        h.opens = c.opens;
        h.manager->state().payload = offer(QStringLiteral("https://dl.example/page"), QString());
        h.manager->state().downloadedFilePath = image;
        std::optional<bool> keepsRunning;
        // Starts at -1 so that the 0 expected below proves the completion ran, and ran before the
        // termination was requested. A caller told false therefore still gets to act on it.
        int terminationsAtCompletion = -1;
        h.manager->install().performPrimaryAction([&](bool value) {
            keepsRunning = value;
            terminationsAtCompletion = h.terminations;
        });
        ASSERT_EQ(h.attempts.size(), 1u);
        EXPECT_EQ(h.attempts[0].image, image);
        EXPECT_EQ(h.attempts[0].version, QStringLiteral("0.5.0"));
        EXPECT_EQ(h.attempts[0].sha256, QString(64, u'a'));
        // Nothing is answered while the installer is at work; the decision waits for the outcome
        // delivered on the next line.
        EXPECT_FALSE(keepsRunning.has_value());
        h.attempts[0].completion(AppUpdateInstaller::Outcome {c.fallback});
        EXPECT_EQ(keepsRunning, c.keepsRunning);
        EXPECT_EQ(terminationsAtCompletion, 0);
        // The termination follows in the same call, with no virtual time passing, whereas the
        // automatic install below ends the application only after a delay.
        EXPECT_EQ(h.terminations, c.fallback ? 0 : 1);
        EXPECT_EQ(h.opened, c.opened);
        // Each fallback is reported once, with the installer's reason appended to a fixed prefix,
        // for example 原位更新不可用:安装包解压失败.
        if (c.fallback) {
            ASSERT_EQ(h.reports.size(), 1u);
            EXPECT_EQ(h.reports[0].message, QStringLiteral("原位更新不可用:") + *c.fallback);
            EXPECT_EQ(h.reports[0].exceptionType, QStringLiteral("UpdateInstallFallback"));
            EXPECT_EQ(h.reports[0].context, (qv::json::Json {{"version", "0.5.0"}, {"op", "install"}}));
        } else {
            EXPECT_TRUE(h.reports.empty());
        }
    }
}

TEST(AppUpdateInstallPartTest, AnotherKindOfPackageIsOpenedAndNeverInstalled)
{
    UpdateManagerHarness h;
    h.manager->state().payload = offer(QStringLiteral("https://dl.example/page"), QString());
    h.manager->state().downloadedFilePath = QStringLiteral("/tmp/updates/0.5.0/Quorvane.zip");
    std::optional<bool> keepsRunning;
    h.manager->install().performPrimaryAction([&](bool value) { keepsRunning = value; });
    // The answer comes at once, as there is no installer outcome to wait for. The offer also has a
    // download page, but the local file is preferred to it.
    EXPECT_EQ(keepsRunning, true);
    EXPECT_TRUE(h.attempts.empty());
    EXPECT_EQ(h.opened, std::vector<QUrl> {QUrl::fromLocalFile(QStringLiteral("/tmp/updates/0.5.0/Quorvane.zip"))});
}

TEST(AppUpdateInstallPartTest, TheAutomaticInstallWatchdogAndALateOutcome)
{
    const QString timeout = QStringLiteral("manualInstallFallback 安装准备超时。可打开安装包手动完成安装。");
    struct Case {
        const char *what;
        std::chrono::milliseconds before; // virtual time before the outcome
        std::optional<QString> fallback;
        std::vector<QString> calls;
        int terminations; // one second after the outcome
    };
    // At 5 s the 30 s watchdog has not fired, so no timeout line appears. At 31 s it has, yet the
    // outcome still counts: an install closes the window and ends the application, and a fallback
    // replaces the timeout text with its own reason.
    const std::vector<Case> cases {
        {"in time, installing",
         5s,
         std::nullopt,
         {QStringLiteral("manualInstalling 0.5.0"), QStringLiteral("endManualModal")},
         1},
        {"late, installing",
         31s,
         std::nullopt,
         {QStringLiteral("manualInstalling 0.5.0"), timeout, QStringLiteral("endManualModal")},
         1},
        {"late, fallback",
         31s,
         QStringLiteral("安装包解压失败"),
         {QStringLiteral("manualInstalling 0.5.0"), timeout,
          QStringLiteral("manualInstallFallback 安装包解压失败。可打开安装包手动完成安装。")},
         0},
    };
    for (const Case &c : cases) {
        UpdateManagerHarness h;
        // The window has to be open for the watchdog's message to appear; the next test closes it
        // and expects silence.
        h.surfaces->manualOpen = true;
        h.manager->state().payload = offer(QString(), QStringLiteral("https://dl.example/p.tgz"));
        h.manager->state().downloadedFilePath = QStringLiteral("/tmp/updates/0.5.0/p.tgz");
        h.manager->install().beginAutomaticInstall(*h.manager->state().payload);
        ASSERT_EQ(h.attempts.size(), 1u) << c.what;
        // Time moves before the outcome is delivered, so this step alone decides whether the
        // watchdog fires first.
        h.time.advance(c.before);
        h.attempts[0].completion(AppUpdateInstaller::Outcome {c.fallback});
        // A second delivery of the same outcome is ignored.
        h.attempts[0].completion(AppUpdateInstaller::Outcome {c.fallback});
        // The termination is delayed after the outcome, so it must not have happened yet; the
        // second added next is enough to reach it.
        EXPECT_EQ(h.terminations, 0) << c.what;
        h.time.advance(1s);
        EXPECT_EQ(h.calls.lines(), c.calls) << c.what;
        EXPECT_EQ(h.terminations, c.terminations) << c.what;
        // Only a fallback from the installer is reported. The late install shows the timeout
        // message and still has no report, and the late fallback has one report despite its two
        // messages.
        EXPECT_EQ(h.reports.size(), c.fallback ? 1u : 0u) << c.what;
        // The automatic install does not open the package by itself after a fallback; its message
        // leaves that to the user.
        EXPECT_TRUE(h.opened.empty()) << c.what;
    }
}

TEST(AppUpdateInstallPartTest, TheWatchdogIsSilentOnceTheWindowHasClosed)
{
    UpdateManagerHarness h;
    h.surfaces->manualOpen = true;
    h.manager->state().payload = offer(QString(), QStringLiteral("https://dl.example/p.tgz"));
    h.manager->state().downloadedFilePath = QStringLiteral("/tmp/updates/0.5.0/p.tgz");
    h.manager->install().beginAutomaticInstall(*h.manager->state().payload);
    // Closing comes after the start, which is why the manualInstalling line is still expected
    // below.
    h.surfaces->manualOpen = false;
    // 40 s is past the watchdog's 30 s, so a message would have been recorded by now if the closed
    // window did not suppress it.
    h.time.advance(40s);
    EXPECT_EQ(h.calls.lines(), std::vector<QString> {QStringLiteral("manualInstalling 0.5.0")});
    ASSERT_EQ(h.attempts.size(), 1u);
    // A default outcome has no fallback and so means installing. Closing the window does not
    // cancel the install: the application still ends a second later.
    h.attempts[0].completion(AppUpdateInstaller::Outcome {});
    h.time.advance(1s);
    EXPECT_EQ(h.terminations, 1);
}

} // namespace
