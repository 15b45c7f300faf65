// The real executable on an X display against the dev server offering a release: the home window's
// first appearance checks for this platform, the package lands verified in "updates/<version>/",
// and while the forced update is pending a meeting link is refused; a release announcing a wrong
// digest leaves nothing behind.
#include "tests/app/AppHome.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/DesktopSuite.h"

#include <signal.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;

QRegularExpression logLine(const QString &text)
{
    return QRegularExpression(QStringLiteral("^QUORVANE_LOG ") + QRegularExpression::escape(text) + QLatin1Char('$'));
}

// Holds what the processes of a test share: the package offered, the home directory the app runs
// in and the dev server, which a test starts itself once it knows its release.
class AppUpdateDesktopTest : public DesktopSuite {
protected:
    void SetUp() override
    {
        DesktopSuite::SetUp();
        // A fatal assertion in the base SetUp() only returns from that function, so its failure
        // has to be looked for before going on.
        if (HasFatalFailure())
            return;
        QFile file(packageFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The rest of the buffer is written when the file closes at the end of SetUp(), before a
        // test starts the server.
        file.write(package);
    }

    QString packageFile() const { return packages.filePath(QStringLiteral("Quorvane-linux-99.0.0.tgz")); }
    QString updatesDir() const { return home.filePath(QStringLiteral("data/Quorvane/updates")); }

    // The dev server offering `release` (JSON text); its base address, or "" when it did not come up.
    QString startServer(const QString &release)
    {
        // Port 0 lets the system pick free ports, so the address has to be read from the server's
        // output below.
        server.emplace(QStringLiteral(QUORVANE_DEVSERVER_BINARY),
                       QStringList {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--relay-port"),
                                    QStringLiteral("0"), QStringLiteral("--update-release"), release});
        const auto match =
            server->waitForLine(QRegularExpression(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)")));
        return match ? match->captured(1) : QString();
    }
    // The display's variables are laid over those of the test's home, and the app is pointed at
    // the dev server.
    QProcessEnvironment environment(const QString &base) const
    {
        QProcessEnvironment env = display->environment(home.environment());
        env.insert(QStringLiteral("QUORVANE_BIZ_SERVER"), base);
        return env;
    }

    // Not a real archive: the test compares the stored bytes and never unpacks them.
    const QByteArray package = QByteArray("a packaged bundle ") + QByteArray(512 * 1024, 'b');
    QTemporaryDir packages;
    AppHome home;
    // Empty until startServer(), because the release is a launch argument. Declared after the
    // package folder, so it is destroyed before the folder it serves from.
    std::optional<ChildProcess> server;
};

TEST_F(AppUpdateDesktopTest, AForcedReleaseIsFetchedVerifiedAndHoldsMeetingsBack)
{
    const QString base =
        startServer(QStringLiteral(R"({"packageFile":"%1","version":"99.0.0","force":true,"notes":"修复若干问题"})")
                        .arg(packageFile()));
    ASSERT_FALSE(base.isEmpty()) << server->output().toStdString();
    // Consent and account are put in place before the launch, so the app has them from its start.
    home.grantConsent();
    home.signIn();
    ChildProcess app(QStringLiteral(QUORVANE_APP_BINARY), {}, environment(base));
    // The app's own version is captured from its request and not fixed here, then expected again
    // as "current" in the next line.
    const auto check = app.waitForLine(
        QRegularExpression(QStringLiteral("^QUORVANE_LOG app-update: 检测 ") + QRegularExpression::escape(base) +
                           QStringLiteral("/api/v1/app/update\\?platform=linux&version=(\\S*)$")));
    ASSERT_TRUE(check) << app.output().toStdString();
    const QString running = check->captured(1);
    ASSERT_TRUE(app.waitForLine(logLine(QStringLiteral("app-update: platform=linux current=") + running +
                                        QStringLiteral(" latest=99.0.0 hasUpdate=true force=true source=devserver"))))
        << app.output().toStdString();
    const QString stored = updatesDir() + QStringLiteral("/99.0.0/Quorvane-linux-99.0.0.tgz");
    // The file is read only after this line, when it has been stored and verified.
    ASSERT_TRUE(app.waitForLine(logLine(QStringLiteral("app-update: 下载完成并校验通过 ") + stored)))
        << app.output().toStdString();
    QFile file(stored);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), package);
    // Hidden entries are listed too, so a leftover partial file beside the version's folder would
    // show.
    EXPECT_EQ(QDir(updatesDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList {QStringLiteral("99.0.0")});

    // While the forced update is pending, a meeting link handed over by a second launch is refused.
    ChildProcess second(QStringLiteral(QUORVANE_APP_BINARY), {QStringLiteral("quorvane://m/423456789")},
                        environment(base));
    // The second process ends with 0 once it has handed over the link; the refusal is logged by
    // the first.
    EXPECT_EQ(second.waitForExit(), 0) << second.output().toStdString();
    ASSERT_TRUE(app.waitForLine(logLine(QStringLiteral("meeting deep link blocked by force update: 423456789"))))
        << app.output().toStdString();
    // Checked after the refusal has been seen, when the link has been dealt with; earlier, the
    // absence would prove little.
    EXPECT_FALSE(app.output().contains(QStringLiteral("meeting/class deep link opened: 423456789")));
    EXPECT_EQ(app.signalAndWait(SIGTERM), 0);
}

TEST_F(AppUpdateDesktopTest, AReleaseAnnouncingAWrongDigestLeavesNoFileBehind)
{
    // A well-formed SHA-256 of other bytes, so that the comparison refuses the package and not a
    // check of the digest's form.
    const QString wrong = QString::fromLatin1(QCryptographicHash::hash("other", QCryptographicHash::Sha256).toHex());
    const QString base =
        startServer(QStringLiteral(R"({"packageFile":"%1","version":"99.0.0","force":false,"sha256":"%2"})")
                        .arg(packageFile(), wrong));
    ASSERT_FALSE(base.isEmpty()) << server->output().toStdString();
    home.grantConsent();
    home.signIn();
    ChildProcess app(QStringLiteral(QUORVANE_APP_BINARY), {}, environment(base));
    ASSERT_TRUE(app.waitForLine(logLine(QStringLiteral("app-update: 下载失败 安装包校验失败(sha256 不匹配)"))))
        << app.output().toStdString();
    // The server's request log shows that the package was asked for, so the empty folder below
    // does not come from a download that never began.
    EXPECT_TRUE(
        server->waitForLine(QRegularExpression(QStringLiteral("GET /__dev/update/Quorvane-linux-99\\.0\\.0\\.tgz$"))));
    // Not even the version's folder may remain. The list is also empty if the updates folder does
    // not exist.
    EXPECT_TRUE(QDir(updatesDir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_EQ(app.signalAndWait(SIGTERM), 0);
}

} // namespace
