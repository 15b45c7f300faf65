// The install script on a temporary tree: a real v1 bundle, a v2 package from tools/updatepack, the
// real unpack program and the real exchange program (or a stand-in that refuses) beside the script,
// and a bundle executable that records each start. Shows the exit codes, which version ends up at
// DEST, which one is reopened, that a package the client would refuse is refused here too, and that
// nothing is left beside DEST or in the temporary folder.
#include "app/Update/AppUpdateInstaller.h"
#include "platform/base/SignedManifest.h"
#include "tests/app/Update/UpdateBundles.h"
#include "tests/fixtures/Wait.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>

namespace {

using namespace qv::test;
using namespace qv::test::update;
using namespace std::chrono_literals;

// Each tree has four folders: apps holds the installed bundle, build the next version, helper the
// script with its two programs, and tmp serves as the script's temporary folder. Keeping them
// apart lets a test list apps and tmp to find leftovers.
class AppUpdateInstallScriptTest : public ::testing::Test {
protected:
    // Besides the framework's own call, the table test calls this again for each row, so it has to
    // work on a folder that already holds files from an earlier run.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        for (const char *folder : {"tmp", "apps", "build", "helper"})
            ASSERT_TRUE(QDir().mkpath(path(folder)));
        ASSERT_TRUE(makeKey(path("key.pem")));
        // The last argument is the file in which the bundle's executable records its starts. Both
        // versions share it, so its text tells which one was opened.
        destination = makeBundle(path("apps"), QStringLiteral("qv.desktop"), QStringLiteral("1.0.0"), path("starts"));
        // Signed, as a bundle the updater installs is: the package's signer must be the running one's.
        ASSERT_FALSE(updatepack(destination, path("key.pem"), path("v1.tgz")).isEmpty());
        const QString next =
            makeBundle(path("build"), QStringLiteral("qv.desktop"), QStringLiteral("2.0.0"), path("starts"));
        // The digest comes from packing and is what a correct caller hands to the script; tests
        // alter it to provoke a refusal.
        digest = updatepack(next, path("key.pem"), path("v2.tgz"));
        ASSERT_FALSE(digest.isEmpty());
        // The text is taken from the installer itself, so the tests run the very script it ships.
        // No execute permission is set, because run() passes the file to /bin/sh.
        QFile script(path("helper/install.sh"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        ASSERT_GT(script.write(AppUpdateInstaller::scriptText()), 0);
        script.close();
        // QFile::copy does not overwrite an existing file, so a copy from an earlier SetUp has to
        // go first.
        QFile::remove(path("helper/app-update-unpack"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVANE_APP_UPDATE_UNPACK), path("helper/app-update-unpack")));
        useExchange(QString());
        image = path("v2.tgz");
    }

    QString path(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }

    // The real exchange program, or a shell stand-in with `body`.
    void useExchange(const QString &body)
    {
        const QString target = path("helper/app-update-exchange");
        QFile::remove(target);
        if (body.isEmpty()) {
            ASSERT_TRUE(QFile::copy(QStringLiteral(QUORVANE_APP_UPDATE_EXCHANGE), target));
            return;
        }
        QFile stub(target);
        ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
        stub.write("#!/bin/sh\n" + body.toUtf8() + "\n");
        stub.close();
        ASSERT_TRUE(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }

    // Runs the script on `image` against a process that ends after `pidLifetime`; its exit code, -1
    // when it did not end within `limit`. What it wrote to standard error is left in `errors`.
    int run(const QString &sha256, std::chrono::milliseconds pidLifetime = 1s, std::chrono::milliseconds limit = 20s)
    {
        // Plays the running application whose end the script waits for. It sleeps far longer than
        // any test needs, so its end is always brought about by a kill.
        QProcess holder;
        holder.start(QStringLiteral("/bin/sleep"), {QStringLiteral("600")});
        EXPECT_TRUE(holder.waitForStarted());
        // With the holder as context object, the timer is dropped when the holder is destroyed. A
        // lifetime of 10 min therefore cannot fire into a later test.
        QTimer::singleShot(pidLifetime, &holder, [&holder] { holder.kill(); });

        QProcess script;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Points temporary files into the test tree, where expectNothingLeft() can see whether
        // they were cleaned up.
        environment.insert(QStringLiteral("TMPDIR"), path("tmp"));
        script.setProcessEnvironment(environment);
        // The arguments are, in order, the process to wait for, the package, DEST, the
        // application's name and the expected digest.
        script.start(QStringLiteral("/bin/sh"), {path("helper/install.sh"), QString::number(holder.processId()), image,
                                                 destination, kAppName, sha256});
        EXPECT_TRUE(script.waitForStarted());
        const bool ended = waitUntil([&] { return script.state() == QProcess::NotRunning; }, limit);
        // Needed when the script ends before the lifetime is over, as with the process that stays.
        holder.kill();
        holder.waitForFinished();
        errors = QString::fromUtf8(script.readAllStandardError());
        if (!ended) {
            script.kill();
            script.waitForFinished();
            // A shell exit code lies between 0 and 255, so -1 cannot be mistaken for one. A script
            // ended by a signal gives the same value below.
            return -1;
        }
        return script.exitStatus() == QProcess::NormalExit ? script.exitCode() : -1;
    }

    // Returns the whole text of the bundle's description, not just the version, so it has to be
    // compared with versionJson().
    QString installedVersion() const { return readAll(destination + QStringLiteral("/bundle.json")); }
    static QString versionJson(const char *version)
    {
        return QStringLiteral(R"({"id":"qv.desktop","version":"%1"})").arg(QLatin1String(version));
    }

    void expectNothingLeft() const
    {
        // Hidden entries are listed too, so a work folder whose name starts with a dot would also
        // be noticed. Only the bundle itself may remain.
        EXPECT_EQ(QDir(path("apps")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList {QFileInfo(destination).fileName()});
        EXPECT_TRUE(QDir(path("tmp")).isEmpty()) << QDir(path("tmp")).entryList().join(u',').toStdString();
    }

    // The old version is still at DEST and was reopened.
    void expectTheOldAppBack(const char *what)
    {
        EXPECT_EQ(installedVersion(), versionJson("1.0.0")) << what;
        // The reopened bundle writes its record on its own schedule, possibly after the script has
        // ended, so the file is polled before its text is compared. Exactly one line is expected,
        // meaning one start.
        EXPECT_TRUE(waitUntil([&] { return !readAll(path("starts")).isEmpty(); })) << what;
        EXPECT_EQ(readAll(path("starts")), QStringLiteral("1.0.0\n")) << what;
    }

    QTemporaryDir dir;
    QString destination;
    QString digest;
    // The package run() hands to the script: v2.tgz after SetUp, replaced by tests that try
    // another one.
    QString image;
    QString errors;
};

TEST_F(AppUpdateInstallScriptTest, OutcomesByDigestExchangeAndRenames)
{
    struct Case {
        const char *what;
        // A function rather than a value, because the digest is known only after the row's own
        // SetUp has packed the bundle.
        std::function<QString(const QString &digest)> sha256;
        QString exchange; // empty: the real program
        int code;
        const char *installed;
        const char *reopened;
    };
    const auto same = [](const QString &d) { return d; };
    const std::vector<Case> cases {
        {"one exchange", same, {}, 0, "2.0.0", "2.0.0"},
        {"capital digest", [](const QString &d) { return d.toUpper(); }, {}, 0, "2.0.0", "2.0.0"},
        {"wrong digest", [](const QString &) { return QString(64, u'0'); }, {}, 3, "1.0.0", "1.0.0"},
        {"refused exchange", same, QStringLiteral("exit 1"), 0, "2.0.0", "2.0.0"},
        {"failing second rename", same, QStringLiteral("rm -rf \"$1\"; exit 1"), 6, "1.0.0", "1.0.0"},
    };
    for (const Case &c : cases) {
        SetUp();
        useExchange(c.exchange);
        // Clears the record so that only a start caused by this row can satisfy the wait below.
        QFile::remove(path("starts"));
        EXPECT_EQ(run(c.sha256(digest)), c.code) << c.what;
        EXPECT_EQ(installedVersion(), versionJson(c.installed)) << c.what;
        EXPECT_TRUE(waitUntil([&] { return !readAll(path("starts")).isEmpty(); })) << c.what;
        EXPECT_EQ(readAll(path("starts")), QLatin1String(c.reopened) + QLatin1Char('\n')) << c.what;
        expectNothingLeft();
        // A fresh tree for the next row.
        QDir(destination).removeRecursively();
        QDir(path("build")).removeRecursively();
    }
}

TEST_F(AppUpdateInstallScriptTest, WithoutAWorkFolderBesideTheBundleTheOldAppIsReopened)
{
    // Beside a bundle whose name is nearly as long as a folder entry's may be, no work folder's fits.
    const QString longName = path("apps") + QLatin1Char('/') + QString(246, u'x') + QStringLiteral(".app");
    // The new name has 246 + 4 = 250 characters. With the usual limit of 255 bytes for a name,
    // only five are left for a longer one beside it.
    ASSERT_TRUE(QDir().rename(destination, longName));
    // The script's DEST argument and both checks below read this member, so it has to follow the
    // rename.
    destination = longName;
    EXPECT_EQ(run(digest, 500ms), 4);
    expectTheOldAppBack("no work folder");
    expectNothingLeft();
}

// Each package here passes the digest check; what the unpack program finds is on standard error.
TEST_F(AppUpdateInstallScriptTest, APackageTheClientWouldRefuseIsRefusedAndChangesNothing)
{
    ASSERT_TRUE(makeKey(path("other.pem")));
    // This bundle has the same identifier as the installed one but another signer, and a version
    // that would stand out if it were ever installed.
    const QString other =
        makeBundle(path("other"), QStringLiteral("qv.desktop"), QStringLiteral("6.6.6"), path("starts"));
    ASSERT_FALSE(updatepack(other, path("other.pem"), path("other.tgz")).isEmpty());
    // Most rows start from the records of the properly signed package and append to them, so the
    // addition is the only ground for refusal.
    const std::vector<Record> signedRecords = readRecords(path("v2.tgz"));
    ASSERT_FALSE(signedRecords.empty());
    const QByteArray app = kAppName.toUtf8();
    // The appended records are captured by value, since they are temporaries of the table below.
    // The signed ones are captured by reference and copied on each write, so one row's additions
    // do not reach the next.
    const auto signedWith = [&](std::vector<Record> more) {
        return [&signedRecords, more](const QString &to) {
            std::vector<Record> records = signedRecords;
            records.insert(records.end(), more.begin(), more.end());
            return writeRecords(to, records);
        };
    };
    struct Case {
        const char *what;
        std::function<bool(const QString &to)> write;
        QString reason;
    };
    // The letters are tar record types: '0' a file, '2' a symbolic link, '3' a character device,
    // '5' a folder, 'g' a pax global header. The oversized file has no content and only declares
    // its size: 4 × 2^30 + 1 = 4294967297 bytes, one more than 4 GiB.
    const std::vector<Case> cases {
        {"pax global headers steering another bundle in",
         [&](const QString &to) { return writeDifferential(to, path("v2.tgz"), path("other.tgz")); },
         QStringLiteral("header record of type 'g' before: 青岚书苑.app/")},
        {"a symbolic link", signedWith({{'2', app + "/lib/evil", "/etc"}}),
         QStringLiteral("neither file nor directory: 青岚书苑.app/lib/evil")},
        {"a device node", signedWith({{'3', app + "/lib/null", {}}}),
         QStringLiteral("neither file nor directory: 青岚书苑.app/lib/null")},
        {"a file the manifest does not list", signedWith({{'0', app + "/lib/extra.so", "extra"}}),
         QStringLiteral("new bundle: file not in the manifest: lib/extra.so")},
        {"an entry beside the bundle", signedWith({{'5', "stash/", {}}, {'0', "stash/run", "evil"}}),
         QStringLiteral("outside the bundle: stash")},
        {"a file beyond the size bound", signedWith({{'0', app + "/lib/huge", {}, (std::int64_t {4} << 30) + 1}}),
         QStringLiteral("too large at: 青岚书苑.app/lib/huge")},
        {"not a package",
         [](const QString &to) {
             QFile file(to);
             return file.open(QIODevice::WriteOnly) && file.write("not a package") > 0;
         },
         QStringLiteral("damaged archive")},
    };
    for (const Case &c : cases) {
        image = path("hostile.tgz");
        QFile::remove(image);
        ASSERT_TRUE(c.write(image)) << c.what;
        QFile::remove(path("starts"));
        // The digest is computed from the bad package itself, so the script gets past that check.
        // Code 5 then shows that the refusal came from unpacking; a digest mismatch would give 3.
        EXPECT_EQ(run(*SignedManifest::fileDigest(image), 500ms), 5) << c.what;
        EXPECT_TRUE(errors.contains(QStringLiteral("app-update-unpack: refused: ") + c.reason))
            << c.what << ": " << errors.toStdString();
        // 1.0.0 is still installed after each row, which is why this table can go on with the same
        // tree instead of calling SetUp again.
        expectTheOldAppBack(c.what);
        expectNothingLeft();
    }
}

TEST_F(AppUpdateInstallScriptTest, AProcessThatStaysLeavesEverythingAsItWasAfterAboutAMinute)
{
    const auto started = std::chrono::steady_clock::now();
    // The holder outlives the limit, so the script has to give up by itself. Code 2 is its own
    // answer; being stopped at 90 s would give -1.
    EXPECT_EQ(run(digest, 10min, 90s), 2);
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, 59s);
    // The upper bound stays below the 90 s limit and leaves room for a slow machine above the
    // expected minute.
    EXPECT_LT(waited, 85s);
    EXPECT_EQ(installedVersion(), versionJson("1.0.0"));
    // Nothing is reopened here, unlike after the other failures: the process the script waited for
    // is still running.
    EXPECT_FALSE(QFile::exists(path("starts")));
    expectNothingLeft();
}

TEST_F(AppUpdateInstallScriptTest, TheLaunchedHelperInstallsOnceTheGivenProcessHasEnded)
{
    QProcess ended;
    ended.start(QStringLiteral("/bin/sleep"), {QStringLiteral("0.2")});
    ASSERT_TRUE(ended.waitForStarted());
    // Read before waiting for the end, because QProcess returns 0 as the id of a process that is
    // no longer running.
    const qint64 endedId = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());
    QStringList log;
    const AppUpdateInstaller::Context context {destination, path("tmp"), [&](const QString &line) { log << line; }};
    const AppUpdateInstaller::Plan plan {path("v2.tgz"), destination, kAppName, digest};
    // The helper programs are taken from the folder that holds the built exchange program, and the
    // checks below expect copies of both beside the script.
    ASSERT_TRUE(AppUpdateInstaller::launchHelper(plan, QFileInfo(QStringLiteral(QUORVANE_APP_UPDATE_EXCHANGE)).path(),
                                                 context, endedId));
    const QStringList folders = QDir(path("tmp")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders.size(), 1);
    EXPECT_TRUE(folders[0].startsWith(QStringLiteral("qv-app-update-")));
    const QString script = path("tmp") + QLatin1Char('/') + folders[0] + QStringLiteral("/install.sh");
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(script).constData(), &status), 0);
    // The mask keeps the permission bits together with setuid, setgid and sticky and drops the
    // file type, so 0755 also means that none of those three is set.
    EXPECT_EQ(status.st_mode & 07777, 0755u);
    EXPECT_TRUE(QFileInfo(script).dir().exists(QStringLiteral("app-update-unpack")));
    EXPECT_TRUE(QFileInfo(script).dir().exists(QStringLiteral("app-update-exchange")));
    // The helper runs on its own and the test holds no process object for it, so the new version's
    // start record is the sign that it has finished installing.
    ASSERT_TRUE(waitUntil([&] { return !readAll(path("starts")).isEmpty(); }, 20s));
    EXPECT_EQ(readAll(path("starts")), QStringLiteral("2.0.0\n"));
    EXPECT_EQ(installedVersion(), versionJson("2.0.0"));
    EXPECT_EQ(log, QStringList {QStringLiteral("app-update: 安装脚本已启动 ") + script});
}

} // namespace
