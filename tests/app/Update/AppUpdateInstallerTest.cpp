// The in-place installer's checks on real packages from tools/updatepack: a good one is ready; each
// refusal gives its reason, and a hostile archive is stopped at the entry that would escape, is not
// a plain file or stands behind a pax header, with nothing written outside the extraction folder and
// nothing left behind.
#include "app/Update/AppUpdateInstaller.h"

#include "platform/base/BundleArchive.h"
#include "tests/app/Update/UpdateBundles.h"

#include <archive_entry.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace qv::test::update;

// Each test gets its own temporary tree: keys a.pem and b.pem, the running bundle 1.0.0 under
// apps/, and an empty tmp/ as the installer's working folder. A test calls package() to build a
// 2.0.0 candidate and then prepare() to have it judged. The two are joined by digest, which
// package() writes and prepare() reads, so their order matters. What the installer reports along
// the way collects in log.
class AppUpdateInstallerTest : public ::testing::Test {
protected:
    // The folders come first, since the keys and bundles are written into them. a.pem signs the
    // running bundle and is package()'s default, while b.pem plays the foreign signer.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(path("tmp")) && QDir().mkpath(path("apps")) && QDir().mkpath(path("build")));
        ASSERT_TRUE(makeKey(path("a.pem")) && makeKey(path("b.pem")));
        running = makeBundle(path("apps"), QStringLiteral("qv.desktop"), QStringLiteral("1.0.0"), path("starts"));
        // Run for the signature it leaves in the running bundle, which the installer checks as
        // well as the package's; v1.tgz itself is not read by these tests.
        ASSERT_FALSE(updatepack(running, path("a.pem"), path("v1.tgz")).isEmpty());
    }

    QString path(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }

    // Built anew on each call, so a test may change its copy without touching the next one. The
    // log callback captures this, so a context must not outlive the fixture.
    AppUpdateInstaller::Context context()
    {
        return AppUpdateInstaller::Context {running, path("tmp"), [this](const QString &line) { log << line; }};
    }

    // A v2 bundle under build/, shaped by `change` before signing and by `tamper` after, packed.
    QString package(const char *key = "a.pem", const QString &id = QStringLiteral("qv.desktop"),
                    const std::function<void(const QString &bundle)> &tamper = {},
                    const std::function<void(const QString &bundle)> &change = {})
    {
        // Starts from an empty build folder, so files that an earlier case's change or tamper left
        // do not reach the next package.
        QDir(path("build")).removeRecursively();
        const QString bundle = makeBundle(path("build"), id, QStringLiteral("2.0.0"), path("starts"));
        if (change)
            change(bundle);
        const QString image = path("v2.tgz");
        // The signature is written into the bundle folder here, so change has to come before this
        // call and tamper after it.
        digest = updatepack(bundle, path(key), image);
        // Packing again keeps the old signature over the altered files. digest still belongs to
        // the first image, yet the tamper cases expect the signature's reason, so prepare() must
        // not report a differing digest ahead of it.
        if (tamper) {
            tamper(bundle);
            EXPECT_TRUE(BundleArchive::pack(bundle, image));
        }
        return image;
    }

    // Passes digest as it stands at the time of the call. A test that does not go through
    // package() has to set it, or prepare() stops at the missing sha256.
    AppUpdateInstaller::Prep prepare(const QString &image, const QString &version = QStringLiteral("2.0.0"))
    {
        return AppUpdateInstaller::prepare(image, version, digest, context());
    }

    // tmp/ is the folder named in the context, so an extraction that was not removed shows up
    // here, and its name is printed on failure.
    void expectNothingLeft() const
    {
        EXPECT_TRUE(QDir(path("tmp")).isEmpty()) << QDir(path("tmp")).entryList().join(u',').toStdString();
    }

    QTemporaryDir dir;
    // Full path of the bundle folder that plays the installed program; a successful prepare()
    // gives it back as the destination.
    QString running;
    // Side result of package(): the sha256 that updatepack reported, empty when packing failed.
    QString digest;
    // Lines from the installer's callback. It grows over the whole test, so loops that count lines
    // clear it first.
    QStringList log;
};

TEST_F(AppUpdateInstallerTest, ASignedPackageOfTheSameSignerIsReadyAndLeavesNoExtraction)
{
    const QString image = package();
    // An empty digest means updatepack failed; stopping here keeps that apart from a refusal by
    // the installer.
    ASSERT_FALSE(digest.isEmpty());
    const auto prep = prepare(image);
    ASSERT_TRUE(prep) << prep.error().toStdString();
    EXPECT_EQ(prep->image, image);
    // The new version is to take the place of the running bundle, so the destination is that very
    // folder.
    EXPECT_EQ(prep->destination, running);
    EXPECT_EQ(prep->appName, kAppName);
    EXPECT_EQ(prep->sha256, digest);
    ASSERT_EQ(log.size(), 1);
    // A pass logs a single line. The text after team= is not compared.
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("app-update: 原位更新校验通过 青岚书苑.app 2.0.0 team=")))
        << log[0].toStdString();
    expectNothingLeft();
}

// A name longer than a tar header holds travels in a GNU long-name record before the entry's own;
// files larger than the reader's blocks put later headers across block edges.
TEST_F(AppUpdateInstallerTest, ASignedPackageWithLongNamesAndLargeFilesIsReady)
{
    // Passed as change, not tamper, so the signature covers the added files. An ASSERT inside
    // leaves just this lambda; packing would still go on.
    const QString image = package("a.pem", QStringLiteral("qv.desktop"), {}, [](const QString &bundle) {
        // The app folder takes 16 bytes in UTF-8, /share/ 7, the folder 60, a slash 1 and the file
        // name 61 to 66. That makes 145 to 150 bytes, beyond the 100 of a tar header's name field.
        const QString folder = bundle + QStringLiteral("/share/") + QString(60, u'd');
        ASSERT_TRUE(QDir().mkpath(folder));
        // None of the sizes is a multiple of tar's 512-byte block, so padding follows each file:
        // 200001 bytes fill 390 blocks and 321 bytes of the next. The size also picks the fill
        // letter, giving e, j and i.
        for (const int size : {4, 200001, 70000}) {
            QFile file(folder + QLatin1Char('/') + QString(60, u'f') + QString::number(size));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(size, static_cast<char>('a' + size % 26)));
        }
    });
    const auto prep = prepare(image);
    ASSERT_TRUE(prep) << prep.error().toStdString() << " " << log.join(u'\n').toStdString();
    expectNothingLeft();
}

TEST_F(AppUpdateInstallerTest, RefusalsBeforeAnythingIsExtractedComeInOrder)
{
    // The package is good, so a refusal can come just from the running bundle's path or the digest
    // that a case swaps in.
    const QString image = package();
    struct Case {
        const char *what;
        QString runningBundle;
        QString sha256;
        QString reason;
    };
    // Each case spoils one thing. The media path need not exist, as its reason follows from where
    // it lies; 63 digits are one short of a sha256; the /usr case names the parent folder, since
    // that is where the bundle would be replaced.
    const std::vector<Case> cases {
        {"removable medium", QStringLiteral("/media/ann/QV/青岚书苑.app"), digest,
         QStringLiteral("当前程序正在移动存储设备上运行")},
        {"not a bundle", path("apps"), digest, QStringLiteral("当前程序不在安装包的程序文件夹中运行")},
        {"63 digits", running, digest.left(63), QStringLiteral("安装包缺少 sha256,不能免向导安装")},
        {"unwritable folder", QStringLiteral("/usr/青岚书苑.app"), digest, QStringLiteral("安装目录不可写(/usr)")},
    };
    for (const Case &c : cases) {
        // The superuser may write to every folder on a writable file system.
        if (c.runningBundle.startsWith(QLatin1String("/usr/")) && ::geteuid() == 0)
            continue;
        // A fresh context per case, with the path alone replaced.
        auto ctx = context();
        ctx.runningBundle = c.runningBundle;
        const auto prep = AppUpdateInstaller::prepare(image, QStringLiteral("2.0.0"), c.sha256, ctx);
        ASSERT_FALSE(prep) << c.what;
        EXPECT_EQ(prep.error(), c.reason) << c.what;
    }
    expectNothingLeft();
}

TEST_F(AppUpdateInstallerTest, ContentsThatAreNotTheRunningAppsNextVersionAreRefused)
{
    // WriteOnly truncates, so one helper serves two cases: on lib/libquorvane.so it replaces the
    // signed contents, on lib/extra.so it adds a file that the signature does not list.
    const auto addFile = [](const char *name) {
        return [name](const QString &bundle) {
            QFile file(bundle + QLatin1Char('/') + QLatin1String(name));
            file.open(QIODevice::WriteOnly);
            file.write("extra");
        };
    };
    // Shared by five cases: a foreign key, a changed file, an added file, a removed signature and
    // an entry beside the bundle all give the user the same text.
    const QString signature = QStringLiteral("签名校验不通过(团队不一致或签名无效)");
    struct Case {
        const char *what;
        // A function rather than a path, because package() overwrites v2.tgz and digest; building
        // the images up front would leave just the last one.
        std::function<QString()> image;
        QString version;
        QString reason;
    };
    // The version has to match the announced one exactly. With none announced, its place in the
    // message stays empty, which is why two blanks stand side by side in that reason.
    const std::vector<Case> cases {
        {"another signer", [&] { return package("b.pem"); }, QStringLiteral("2.0.0"), signature},
        {"a file changed after signing",
         [&] { return package("a.pem", QStringLiteral("qv.desktop"), addFile("lib/libquorvane.so")); },
         QStringLiteral("2.0.0"), signature},
        {"a file added after signing",
         [&] { return package("a.pem", QStringLiteral("qv.desktop"), addFile("lib/extra.so")); },
         QStringLiteral("2.0.0"), signature},
        {"unsigned",
         [&] {
             return package("a.pem", QStringLiteral("qv.desktop"), [](const QString &bundle) {
                 QDir(bundle + QStringLiteral("/signature")).removeRecursively();
             });
         },
         QStringLiteral("2.0.0"), signature},
        {"an entry beside the bundle",
         [&] {
             // Rewrites a good package record by record and appends a folder and a file next to
             // the bundle. stash/ is no program folder, so the count stays at one and the refusal
             // has to come from the signature check.
             std::vector<Record> records = readRecords(package());
             records.push_back({'5', "stash/", {}});
             records.push_back({'0', "stash/run", "evil"});
             EXPECT_TRUE(writeRecords(path("beside.tgz"), records));
             return path("beside.tgz");
         },
         QStringLiteral("2.0.0"), signature},
        {"another identifier", [&] { return package("a.pem", QStringLiteral("qv.other")); }, QStringLiteral("2.0.0"),
         QStringLiteral("安装包里的程序标识与当前不一致")},
        {"another version", [&] { return package(); }, QStringLiteral("2.0.1"),
         QStringLiteral("安装包版本 2.0.0 与下发版本 2.0.1 不一致")},
        {"no announced version", [&] { return package(); }, QString(),
         QStringLiteral("安装包版本 2.0.0 与下发版本  不一致")},
        {"two applications",
         [&] {
             // Does not call package(), so digest is still the one from the case before. It is
             // well formed, which is enough to get as far as counting the folders.
             const QString image = path("two.tgz");
             writeArchive(image, {{"a.app/", AE_IFDIR, {}, {}}, {"b.app/", AE_IFDIR, {}, {}}});
             return image;
         },
         QStringLiteral("2.0.0"), QStringLiteral("安装包里应当恰好一个程序文件夹(实际 2 个)")},
        {"no application",
         [&] {
             // A plain file at the top level does not count as a program folder, hence 0.
             const QString image = path("none.tgz");
             writeArchive(image, {{"readme.txt", AE_IFREG, "hello", {}}});
             return image;
         },
         QStringLiteral("2.0.0"), QStringLiteral("安装包里应当恰好一个程序文件夹(实际 0 个)")},
    };
    for (const Case &c : cases) {
        // Must run before prepare(), as building the image also sets digest.
        const QString image = c.image();
        const auto prep = prepare(image, c.version);
        ASSERT_FALSE(prep) << c.what;
        EXPECT_EQ(prep.error(), c.reason) << c.what;
        // These refusals come after unpacking, so the check shows that the extracted files are
        // removed on failure too.
        expectNothingLeft();
    }
}

TEST_F(AppUpdateInstallerTest, ARunningBundleWithoutAValidSignatureRefusesEveryPackage)
{
    // The package is valid, which leaves the running bundle as the one cause of the refusal.
    const QString image = package();
    QFile file(running + QStringLiteral("/lib/libquorvane.so"));
    // Append keeps the signed bytes and adds to them, so the file is present but its digest
    // differs.
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("patched");
    // Closing flushes the bytes to disk before the installer reads the file.
    file.close();
    const auto prep = prepare(image);
    ASSERT_FALSE(prep);
    EXPECT_EQ(prep.error(), QStringLiteral("签名校验不通过(团队不一致或签名无效)"));
    ASSERT_FALSE(log.isEmpty());
    // The reason shown to the user is the same as for a bad package; the log alone tells that the
    // running bundle failed, and at which file.
    EXPECT_TRUE(log.last().contains(QStringLiteral("running bundle: digest differs: lib/libquorvane.so")))
        << log.last().toStdString();
}

TEST_F(AppUpdateInstallerTest, HostileArchivesStopAtTheEntryAndWriteNothingOutside)
{
    const QByteArray app = kAppName.toUtf8();
    // No package() here, so a well-formed digest of 64 characters is set by hand to get past the
    // check of its form. It belongs to none of the archives, and the refusal still has to be the
    // extraction's.
    digest = QString(64, u'e');
    struct Case {
        const char *what;
        // An entry is name, type, contents or symbolic link target, and hard link target.
        std::vector<Entry> entries;
        QString logged;
    };
    // In the first case one .. cancels the app folder and the second leaves the extraction folder.
    // A hard link has the type of a regular file and is told by its target; a repeated name is
    // refused rather than overwriting the first file.
    const std::vector<Case> cases {
        {"parent reference",
         {{app + "/", AE_IFDIR, {}, {}}, {app + "/../../outside", AE_IFREG, "x", {}}},
         QStringLiteral("unsafe name: 青岚书苑.app/../../outside")},
        {"leading parent", {{"../outside", AE_IFREG, "x", {}}}, QStringLiteral("unsafe name: ../outside")},
        {"absolute name",
         {{QFile::encodeName(path("outside")), AE_IFREG, "x", {}}},
         QStringLiteral("unsafe name: ") + path("outside")},
        {"symbolic link",
         {{app + "/", AE_IFDIR, {}, {}}, {app + "/lib", AE_IFLNK, "/etc", {}}},
         QStringLiteral("neither file nor directory: 青岚书苑.app/lib")},
        {"device node",
         {{app + "/", AE_IFDIR, {}, {}}, {app + "/null", AE_IFCHR, {}, {}}},
         QStringLiteral("neither file nor directory: 青岚书苑.app/null")},
        {"hard link",
         {{app + "/", AE_IFDIR, {}, {}}, {app + "/a", AE_IFREG, "x", {}}, {app + "/b", AE_IFREG, {}, app + "/a"}},
         QStringLiteral("neither file nor directory: 青岚书苑.app/b")},
        {"duplicate",
         {{app + "/", AE_IFDIR, {}, {}}, {app + "/a", AE_IFREG, "x", {}}, {app + "/a", AE_IFREG, "y", {}}},
         QStringLiteral("name twice: 青岚书苑.app/a")},
    };
    for (const Case &c : cases) {
        log.clear();
        const QString image = path("hostile.tgz");
        ASSERT_TRUE(writeArchive(image, c.entries)) << c.what;
        const auto prep = prepare(image);
        ASSERT_FALSE(prep) << c.what;
        EXPECT_EQ(prep.error(), QStringLiteral("安装包解压失败")) << c.what << ": " << prep.error().toStdString();
        // One line per archive: unpacking ends at the first entry refused.
        ASSERT_EQ(log.size(), 1) << c.what;
        EXPECT_EQ(log[0], QStringLiteral("app-update: 安装包解包被拒绝 ") + c.logged) << c.what;
        // The absolute name points exactly here; the next check looks beside the test's own
        // folder.
        EXPECT_FALSE(QFile::exists(path("outside"))) << c.what;
        EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("../outside")))) << c.what;
        expectNothingLeft();
    }
}

// libarchive's reader passes over a pax global header that GNU tar applies to every later entry,
// so such a header (or any pax header: the packer writes none) is refused wherever it stands.
TEST_F(AppUpdateInstallerTest, PaxHeadersAroundASignedBundleAreRefused)
{
    const QString image = package();
    // Built under other/ and signed with b.pem, so build/ and digest keep the values from
    // package().
    const QString other =
        makeBundle(path("other"), QStringLiteral("qv.desktop"), QStringLiteral("6.6.6"), path("starts"));
    ASSERT_FALSE(updatepack(other, path("b.pem"), path("other.tgz")).isEmpty());
    const std::vector<Record> good = readRecords(image);
    // A case below inserts before the last record, which needs at least one.
    ASSERT_FALSE(good.empty());
    const QByteArray app = kAppName.toUtf8();
    struct Case {
        const char *what;
        std::function<bool(const QString &to)> write;
        QString logged;
    };
    // The log names the entry that the header stands before. For type x it is the new name, since
    // libarchive applies that header to the entry after it. A header with no entry behind it is
    // reported at the end.
    const std::vector<Case> cases {
        {"global headers steering another bundle in",
         [&](const QString &to) { return writeDifferential(to, image, path("other.tgz")); },
         QStringLiteral("header record of type 'g' before: 青岚书苑.app/")},
        {"a global header after the last entry",
         [&](const QString &to) {
             // Works on a copy, so good stays unchanged for the next case.
             std::vector<Record> records = good;
             records.push_back(paxPath('g', app + "/bin/QuorvaneMacApp"));
             return writeRecords(to, records);
         },
         QStringLiteral("header record of type 'g' at the end")},
        {"an extended header naming the last entry",
         [&](const QString &to) {
             std::vector<Record> records = good;
             records.insert(records.end() - 1, paxPath('x', app + "/lib/evil.so"));
             return writeRecords(to, records);
         },
         QStringLiteral("header record of type 'x' before: 青岚书苑.app/lib/evil.so")},
    };
    for (const Case &c : cases) {
        log.clear();
        ASSERT_TRUE(c.write(path("hostile.tgz"))) << c.what;
        const auto prep = prepare(path("hostile.tgz"));
        ASSERT_FALSE(prep) << c.what;
        EXPECT_EQ(prep.error(), QStringLiteral("安装包解压失败")) << c.what;
        // Comparing the whole list also shows that nothing else was logged.
        EXPECT_EQ(log, QStringList {QStringLiteral("app-update: 安装包解包被拒绝 ") + c.logged}) << c.what;
        expectNothingLeft();
    }
}

TEST_F(AppUpdateInstallerTest, ATruncatedPackageIsRefusedAtMounting)
{
    const QString image = package();
    QFile file(image);
    // Half the file leaves a gzip stream that breaks off, so reading fails partway through and
    // what was unpacked until then has to go.
    ASSERT_TRUE(file.resize(file.size() / 2));
    const auto prep = prepare(image);
    ASSERT_FALSE(prep);
    EXPECT_EQ(prep.error(), QStringLiteral("安装包解压失败"));
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("app-update: 安装包解包被拒绝 damaged archive")))
        << log[0].toStdString();
    expectNothingLeft();
}

TEST_F(AppUpdateInstallerTest, UnpackingStopsAtItsCountAndSizeBounds)
{
    const QByteArray app = kAppName.toUtf8();
    // Three entries with 1200 bytes of contents in total; the limits below are set around these
    // two numbers.
    ASSERT_TRUE(writeArchive(path("big.tgz"), {{app + "/", AE_IFDIR, {}, {}},
                                               {app + "/a", AE_IFREG, QByteArray(600, 'a'), {}},
                                               {app + "/b", AE_IFREG, QByteArray(600, 'b'), {}}}));
    struct Case {
        BundleArchive::Limits limits;
        QString message;
    };
    // With 2 entries allowed, b is the third. With 1000 bytes allowed, a brings 600 and b would
    // make 1200. Limits of exactly 3 and 1200 pass, so both bounds are inclusive.
    const std::vector<Case> cases {
        {{2, 1 << 20}, QStringLiteral("too many entries at: 青岚书苑.app/b")},
        {{10, 1000}, QStringLiteral("too large at: 青岚书苑.app/b")},
        {{3, 1200}, QString()},
    };
    for (const Case &c : cases) {
        // A new folder per case, so that files from the case before are not in the way.
        QTemporaryDir target;
        const auto unpacked = BundleArchive::unpack(path("big.tgz"), target.path(), c.limits);
        // An empty message stands for success.
        EXPECT_EQ(unpacked ? QString() : unpacked.error().message, c.message);
    }
}

} // namespace
