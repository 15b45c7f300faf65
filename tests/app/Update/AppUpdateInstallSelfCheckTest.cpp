// "-appUpdateInstallSelfCheck" on the real executable, copied into a signed bundle directory: a
// package of the same signer and version passes; one holding two bundles, one whose pax global
// headers steer another bundle in, another version or a missing file fails with the installer's
// reason; without a version the bundle's own is expected. The install script never starts.
#include "tests/app/AppHome.h"
#include "tests/app/Update/UpdateBundles.h"
#include "tests/fixtures/ChildProcess.h"

#include <archive_entry.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;
using namespace qv::test::update;

TEST(AppUpdateInstallSelfCheckTest, ThePreparationOnAPackageDecidesTheExitCode)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    ASSERT_TRUE(makeKey(key));
    const QString starts = dir.filePath(QStringLiteral("starts"));
    // Not the compiled version, so that the version read from bundle.json shows.
    const QString running =
        makeBundle(dir.filePath(QStringLiteral("apps")), QStringLiteral("qv.desktop"), QStringLiteral("1.5.0"), starts);
    const QString executable = running + QStringLiteral("/bin/QuorvaneMacApp");
    ASSERT_TRUE(QFile::remove(executable) && QFile::copy(QStringLiteral(QUORVANE_APP_BINARY), executable));
    ASSERT_FALSE(updatepack(running, key, dir.filePath(QStringLiteral("v1.tgz"))).isEmpty());
    const QString next = makeBundle(dir.filePath(QStringLiteral("build")), QStringLiteral("qv.desktop"),
                                    QStringLiteral("2.0.0"), starts);
    const QString good = dir.filePath(QStringLiteral("v2.tgz"));
    ASSERT_FALSE(updatepack(next, key, good).isEmpty());
    const QString two = dir.filePath(QStringLiteral("two.tgz"));
    ASSERT_TRUE(writeArchive(two, {{"a.app/", AE_IFDIR, {}, {}}, {"b.app/", AE_IFDIR, {}, {}}}));
    const QString otherKey = dir.filePath(QStringLiteral("other.pem"));
    ASSERT_TRUE(makeKey(otherKey));
    const QString other = makeBundle(dir.filePath(QStringLiteral("other")), QStringLiteral("qv.desktop"),
                                     QStringLiteral("2.0.0"), starts);
    ASSERT_FALSE(updatepack(other, otherKey, dir.filePath(QStringLiteral("other.tgz"))).isEmpty());
    const QString differential = dir.filePath(QStringLiteral("steered.tgz"));
    ASSERT_TRUE(writeDifferential(differential, good, dir.filePath(QStringLiteral("other.tgz"))));

    struct Case {
        QStringList arguments;
        int code;
        QString line;
    };
    const std::vector<Case> cases {
        {{good, QStringLiteral("2.0.0")},
         0,
         QStringLiteral("Quorvane: app-update-install-self-check 通过(v2.tgz 2.0.0)")},
        {{two, QStringLiteral("2.0.0")},
         1,
         QStringLiteral("Quorvane: app-update-install-self-check 失败:安装包里应当恰好一个程序文件夹(实际 2 个)")},
        {{differential, QStringLiteral("2.0.0")},
         1,
         QStringLiteral("Quorvane: app-update-install-self-check 失败:安装包解压失败")},
        {{good, QStringLiteral("2.0.1")},
         1,
         QStringLiteral("Quorvane: app-update-install-self-check 失败:安装包版本 2.0.0 与下发版本 2.0.1 不一致")},
        // Without a version the running bundle's own is expected.
        {{good},
         1,
         QStringLiteral("Quorvane: app-update-install-self-check 失败:安装包版本 2.0.0 与下发版本 1.5.0 不一致")},
        {{dir.filePath(QStringLiteral("missing.tgz")), QStringLiteral("2.0.0")},
         1,
         QStringLiteral("Quorvane: app-update-install-self-check 失败:无法读取安装包计算 sha256")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        AppHome home;
        ChildProcess app(executable, QStringList {QStringLiteral("-appUpdateInstallSelfCheck")} + c.arguments,
                         home.environment());
        ASSERT_TRUE(app.started());
        EXPECT_EQ(app.waitForExit(), c.code) << app.output().toStdString();
        EXPECT_TRUE(app.output().contains(c.line)) << app.output().toStdString();
    }
    EXPECT_FALSE(QFile::exists(starts));
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("apps"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList {kAppName});
}

} // namespace
