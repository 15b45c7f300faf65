// The whole road on an X display: a v1 bundle of the real executable in a folder of its own, the
// dev server offering v2 as a forced update signed by the same key. The forced alert comes up over
// the home window even while the login gate was on it; its primary button (clicked with xdotool)
// installs: v1 quits, the script swaps the bundles and v2 starts from the same folder. A package
// altered after signing (its digest announced to match), an unsigned one and another key's are
// refused at install and handed to the system opener instead; v1 stays, unchanged and running.
// On the same display the prompts meet the keyboard: the forced alert stays through Escape, Return
// and the window manager's close, and the optional prompt ignores Return, takes Escape as "later"
// and comes once per run.
#include "app/Meeting/MeetingAccountStore.h"
#include "app/Meeting/MeetingNativeApi.h"
#include "platform/base/UserDefaults.h"
#include "tests/app/AppHome.h"
#include "tests/app/Update/UpdateBundles.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/DesktopSuite.h"
#include "tests/fixtures/Wait.h"

#include <signal.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace std::chrono_literals;
using namespace qv::test;
using namespace qv::test::update;

const QString kId = QStringLiteral("qv.desktop");
const QString kPhone = QStringLiteral("13800138000");
template <class T> using R = MeetingNativeApi::Result<T>;

QRegularExpression logLine(const QString &text)
{
    return QRegularExpression(QStringLiteral("^QUORVANE_LOG ") + QRegularExpression::escape(text));
}

bool tarUp(const QString &parent, const QString &package)
{
    return QProcess::execute(QStringLiteral("tar"),
                             {QStringLiteral("-C"), parent, QStringLiteral("-czf"), package, kAppName}) == 0;
}

class AppUpdateEndToEndTest : public DesktopSuite {
protected:
    void SetUp() override
    {
        DesktopSuite::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(makeKey(key()));
        // v1: the real executable and the install script's two programs in a signed bundle.
        v1 = makeBundle(dir.filePath(QStringLiteral("apps")), kId, QStringLiteral("1.0.0"), starts());
        const QString executable = v1 + QStringLiteral("/bin/QuorvaneMacApp");
        ASSERT_TRUE(QFile::remove(executable) && QFile::copy(QStringLiteral(QUORVANE_APP_BINARY), executable));
        for (const QString &program :
             {QStringLiteral(QUORVANE_APP_UPDATE_EXCHANGE), QStringLiteral(QUORVANE_APP_UPDATE_UNPACK)}) {
            const QString copy = v1 + QStringLiteral("/bin/") + QFileInfo(program).fileName();
            ASSERT_TRUE(QFile::copy(program, copy));
            QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        }
        ASSERT_FALSE(updatepack(v1, key(), dir.filePath(QStringLiteral("v1.tgz"))).isEmpty());
        v1Manifest = readAll(v1 + QStringLiteral("/signature/MANIFEST"));
        // The system opener: a stub on the PATH that records what it was given.
        QDir().mkpath(dir.filePath(QStringLiteral("path")));
        QFile opener(dir.filePath(QStringLiteral("path/xdg-open")));
        ASSERT_TRUE(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/sh\necho \"$1\" >> '" + dir.filePath(QStringLiteral("opened")).toUtf8() + "'\n");
        opener.close();
        QFile::setPermissions(opener.fileName(), QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        QDir().mkpath(dir.filePath(QStringLiteral("tmp")));
    }

    QString key() const { return dir.filePath(QStringLiteral("key.pem")); }
    QString starts() const { return dir.filePath(QStringLiteral("starts")); }

    // A v2 bundle (a stub that logs its version when started) under `folder`.
    QString v2(const QString &folder) const
    {
        return makeBundle(dir.filePath(folder), kId, QStringLiteral("2.0.0"), starts());
    }

    // The dev server offering `package` as 2.0.0, forced unless `optional`; its base address.
    QString serve(const QString &package, bool optional = false)
    {
        server.emplace(QStringLiteral(QUORVANE_DEVSERVER_BINARY),
                       QStringList {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--relay-port"),
                                    QStringLiteral("0"), QStringLiteral("--update-release"),
                                    QStringLiteral(R"({"packageFile":"%1","version":"2.0.0","force":%2})")
                                        .arg(package, optional ? QStringLiteral("false") : QStringLiteral("true"))});
        const auto match =
            server->waitForLine(QRegularExpression(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)")));
        return match ? match->captured(1) : QString();
    }

    // The demo account signed in on the dev server at `base` and stored where v1 reads it.
    bool signIn(const QString &base)
    {
        MeetingNativeApi api(qv::Services::live(), base);
        const auto sent =
            awaitCompletion<R<MeetingNative::CodeCooldown>>([&](auto done) { api.sendLoginCode(kPhone, done); });
        const auto code =
            server->waitForLine(QRegularExpression(QStringLiteral("login code for %1: (\\d{6})").arg(kPhone)));
        if (!sent || !sent->ok() || !code)
            return false;
        const auto auth = awaitCompletion<R<MeetingNative::AuthResult>>(
            [&](auto done) { api.verifyLoginCode(kPhone, code->captured(1), done); });
        if (!auth || !auth->ok())
            return false;
        qv::UserDefaults defaults(home.defaultsPath());
        MeetingAccountStore(defaults).save(auth->value().token, kPhone, auth->value().user.displayName);
        return true;
    }

    // v1 started against `base`, with consent given; nobody signed in brings the login gate up.
    std::unique_ptr<ChildProcess> launch(const QString &base)
    {
        home.grantConsent();
        QProcessEnvironment env = display->environment(home.environment());
        env.insert(QStringLiteral("QUORVANE_BIZ_SERVER"), base);
        env.insert(QStringLiteral("TMPDIR"), dir.filePath(QStringLiteral("tmp")));
        env.insert(QStringLiteral("PATH"), dir.filePath(QStringLiteral("path")) + QLatin1Char(':') + env.value("PATH"));
        env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        env.remove(QStringLiteral("DESKTOP_SESSION"));
        return std::make_unique<ChildProcess>(v1 + QStringLiteral("/bin/QuorvaneMacApp"), QStringList {}, env);
    }

    // The process's visible windows with their content frames, once there are `count` of them.
    std::vector<std::pair<QString, QRect>> windowsOf(const ChildProcess &app, int count,
                                                     std::chrono::milliseconds timeout = 20s) const
    {
        std::vector<std::pair<QString, QRect>> shown;
        waitUntil(
            [&] {
                shown.clear();
                const auto listed = display->run(QStringLiteral("xdotool"),
                                                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                  QStringLiteral("--pid"), QString::number(app.processId())});
                for (const QString &window : listed.value_or(QString()).split(u'\n', Qt::SkipEmptyParts))
                    if (const auto frame = display->contentGeometry(window))
                        shown.emplace_back(window, *frame);
                return int(shown.size()) == count;
            },
            timeout);
        return shown;
    }

    // The alert or prompt over the home window: the smaller of the process's two windows.
    std::pair<QString, QRect> alertOf(const ChildProcess &app) const
    {
        const auto shown = windowsOf(app, 2);
        if (shown.size() != 2)
            return {};
        const auto area = [](const QRect &frame) { return frame.width() * frame.height(); };
        return area(shown[0].second) < area(shown[1].second) ? shown[0] : shown[1];
    }

    void keys(const QString &window, const QStringList &names) const
    {
        for (const QString &name : names)
            ASSERT_TRUE(
                display->run(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"),
                                                         window, QStringLiteral("key"), name}));
    }

    // Waits for the verified download, then presses the alert's primary button: the rightmost of
    // its two buttons, at its bottom right.
    void pressUpdate(ChildProcess &app)
    {
        ASSERT_TRUE(app.waitForLine(logLine(QStringLiteral("app-update: 下载完成并校验通过 "))))
            << app.output().toStdString();
        const auto [window, frame] = alertOf(app);
        ASSERT_FALSE(window.isEmpty()) << app.output().toStdString();
        ASSERT_LT(frame.width(), 800) << "not the home window";
        ASSERT_TRUE(display->click(window, QPoint(frame.width() - 45, frame.height() - 24)));
    }

    QTemporaryDir dir;
    AppHome home;
    QString v1;
    QString v1Manifest;
    std::optional<ChildProcess> server;
};

TEST_F(AppUpdateEndToEndTest, TheForcedAlertsButtonInstallsV2InPlaceOverTheLoginGate)
{
    const QString package = dir.filePath(QStringLiteral("Quorvane-linux-2.0.0.tgz"));
    ASSERT_FALSE(updatepack(v2(QStringLiteral("build")), key(), package).isEmpty());
    const QString base = serve(package);
    ASSERT_FALSE(base.isEmpty()) << server->output().toStdString();
    auto app = launch(base);
    ASSERT_TRUE(app->waitForLine(logLine(QStringLiteral("app-update: platform=linux current=1.0.0 latest=2.0.0 "
                                                        "hasUpdate=true force=true"))))
        << app->output().toStdString();
    pressUpdate(*app);
    EXPECT_TRUE(app->output().contains(QStringLiteral("login-gate: 入口登录门已挂出(未登录)")))
        << "the gate was up before the alert";
    EXPECT_EQ(app->waitForExit(30s), 0) << app->output().toStdString();
    ASSERT_TRUE(waitUntil([&] { return readAll(starts()).contains(QStringLiteral("2.0.0")); }, 60s))
        << app->output().toStdString();
    EXPECT_EQ(readAll(starts()), QStringLiteral("2.0.0\n")) << "v2 started once, v1 not again";
    EXPECT_TRUE(readAll(v1 + QStringLiteral("/bundle.json")).contains(QStringLiteral("\"2.0.0\"")))
        << "the new bundle in the same folder";
    EXPECT_EQ(
        QDir(dir.filePath(QStringLiteral("apps"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList {kAppName});
    // Only the script's own folder stays: the preparation's and the script's unpacking folder are gone.
    const QDir tmp(dir.filePath(QStringLiteral("tmp")));
    const QStringList left = tmp.entryList({QStringLiteral("qv-app-update*")}, QDir::AllEntries | QDir::NoDotAndDotDot);
    ASSERT_EQ(left.size(), 1) << left.join(u' ').toStdString();
    EXPECT_TRUE(left[0].startsWith(QStringLiteral("qv-app-update-")));
    EXPECT_TRUE(QFile::exists(tmp.filePath(left[0] + QStringLiteral("/install.sh"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("opened"))));
}

TEST_F(AppUpdateEndToEndTest, AlteredUnsignedAndForeignPackagesAreRefusedAtInstallAndV1StaysRunning)
{
    // Altered after signing: the announced digest is the altered package's own.
    const QString altered = v2(QStringLiteral("altered"));
    ASSERT_FALSE(updatepack(altered, key(), dir.filePath(QStringLiteral("signed.tgz"))).isEmpty());
    QFile library(altered + QStringLiteral("/lib/libquorvane.so"));
    ASSERT_TRUE(library.open(QIODevice::Append));
    library.write("changed");
    library.close();
    ASSERT_TRUE(tarUp(dir.filePath(QStringLiteral("altered")), dir.filePath(QStringLiteral("altered.tgz"))));
    const QString unsigned_ = v2(QStringLiteral("unsigned"));
    ASSERT_TRUE(tarUp(dir.filePath(QStringLiteral("unsigned")), dir.filePath(QStringLiteral("unsigned.tgz"))));
    const QString otherKey = dir.filePath(QStringLiteral("other.pem"));
    ASSERT_TRUE(makeKey(otherKey));
    ASSERT_FALSE(
        updatepack(v2(QStringLiteral("foreign")), otherKey, dir.filePath(QStringLiteral("foreign.tgz"))).isEmpty());

    for (const QString &name : {QStringLiteral("altered"), QStringLiteral("unsigned"), QStringLiteral("foreign")}) {
        SCOPED_TRACE(name.toStdString());
        // Each served under the name the client stores it as.
        const QString package = dir.filePath(name + QStringLiteral("/Quorvane-linux-2.0.0.tgz"));
        ASSERT_TRUE(QFile::copy(dir.filePath(name + QStringLiteral(".tgz")), package));
        const QString base = serve(package);
        ASSERT_FALSE(base.isEmpty()) << server->output().toStdString();
        QFile::remove(dir.filePath(QStringLiteral("opened")));
        auto app = launch(base);
        pressUpdate(*app);
        ASSERT_TRUE(app->waitForLine(logLine(QStringLiteral("app-update: 原位更新不可用("))))
            << app->output().toStdString();
        EXPECT_TRUE(waitUntil([&] { return QFile::exists(dir.filePath(QStringLiteral("opened"))); }, 10s))
            << "handed to the system opener instead";
        EXPECT_FALSE(app->waitForExit(1s)) << "v1 keeps running";
        EXPECT_EQ(readAll(v1 + QStringLiteral("/signature/MANIFEST")), v1Manifest) << "v1 unchanged";
        EXPECT_FALSE(QFile::exists(starts()));
        EXPECT_EQ(app->signalAndWait(SIGTERM), 0);
        server.reset();
    }
}

TEST_F(AppUpdateEndToEndTest, TheForcedAlertStaysThroughEscapeReturnAndTheWindowManagersClose)
{
    const QString package = dir.filePath(QStringLiteral("Quorvane-linux-2.0.0.tgz"));
    ASSERT_FALSE(updatepack(v2(QStringLiteral("build")), key(), package).isEmpty());
    const QString base = serve(package);
    ASSERT_FALSE(base.isEmpty()) << server->output().toStdString();
    auto app = launch(base);
    ASSERT_TRUE(app->waitForLine(logLine(QStringLiteral("app-update: 下载完成并校验通过 "))))
        << app->output().toStdString();
    const auto [alert, frame] = alertOf(*app);
    ASSERT_FALSE(alert.isEmpty()) << app->output().toStdString();
    // Its primary button can be pressed now; neither key nor the close reaches it.
    keys(alert,
         {QStringLiteral("Escape"), QStringLiteral("Return"), QStringLiteral("KP_Enter"), QStringLiteral("alt+F4")});
    EXPECT_FALSE(app->waitForExit(1500ms)) << app->output().toStdString();
    EXPECT_EQ(windowsOf(*app, 2).size(), 2u) << "the alert is still up";
    const QString output = app->output();
    EXPECT_FALSE(output.contains(QStringLiteral("app-update: 用户选择退出应用")));
    EXPECT_FALSE(output.contains(QStringLiteral("app-update: 安装脚本")));
    EXPECT_EQ(app->signalAndWait(SIGTERM), 0);
}

TEST_F(AppUpdateEndToEndTest, TheOptionalPromptIgnoresReturnTakesEscapeAsLaterAndComesOncePerRun)
{
    const QString package = dir.filePath(QStringLiteral("Quorvane-linux-2.0.0.tgz"));
    ASSERT_FALSE(updatepack(v2(QStringLiteral("build")), key(), package).isEmpty());
    const QString base = serve(package, true);
    ASSERT_FALSE(base.isEmpty()) << server->output().toStdString();
    ASSERT_TRUE(signIn(base)) << server->output().toStdString();
    auto app = launch(base);
    ASSERT_TRUE(app->waitForLine(logLine(QStringLiteral("app-update: 下载完成并校验通过 "))))
        << app->output().toStdString();
    const auto [prompt, frame] = alertOf(*app);
    ASSERT_FALSE(prompt.isEmpty()) << app->output().toStdString();
    keys(prompt, {QStringLiteral("Return")});
    EXPECT_FALSE(app->waitForExit(1s));
    EXPECT_EQ(windowsOf(*app, 2).size(), 2u) << "Return presses nothing";
    EXPECT_FALSE(app->output().contains(QStringLiteral("app-update: 安装脚本")));
    keys(prompt, {QStringLiteral("Escape")});
    ASSERT_TRUE(app->waitForLine(logLine(QStringLiteral("app-update: 用户选择稍后")))) << app->output().toStdString();
    const auto left = windowsOf(*app, 1);
    ASSERT_EQ(left.size(), 1u) << "only the home window";
    // The home window in front again brings no second prompt.
    keys(left[0].first, {QStringLiteral("shift")});
    EXPECT_EQ(windowsOf(*app, 2, 3s).size(), 1u);
    EXPECT_EQ(app->output().count(QStringLiteral("app-update: 用户选择稍后")), 1);
    EXPECT_EQ(app->signalAndWait(SIGTERM), 0);
}

} // namespace
