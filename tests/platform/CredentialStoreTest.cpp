#include "platform/base/CredentialStore.h"

#include "platform/base/CredentialQueue.h"
#include "platform/base/Json.h"
#include "platform/base/Scheduler.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/DBusBuses.h"
#include "tests/fixtures/SilentSecretService.h"
#include "tests/fixtures/Wait.h"

#include <sys/stat.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <utility>

namespace {

using qv::CredentialStore;

bool secretsOnBus()
{
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"));
}

// gnome-keyring's Secret Service on the test binary's private session bus, in a directory of its
// own: with its login keyring created and unlocked with a test password (the default collection),
// or with no keyring at all, as on a desktop whose user never made one.
class GnomeKeyring {
public:
    enum class Keyring { login, none };

    explicit GnomeKeyring(Keyring keyring = Keyring::login)
    {
        QDir().mkpath(directory_.filePath(QStringLiteral("runtime")));
        QFile::setPermissions(directory_.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), directory_.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), directory_.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), directory_.filePath(QStringLiteral("runtime")));
        // The password on standard input; exec keeps the daemon the child we signal.
        const QString command = keyring == Keyring::login
                                    ? QStringLiteral("exec gnome-keyring-daemon --foreground --unlock "
                                                     "--components=secrets <<EOF\n$1\nEOF\n")
                                    : QStringLiteral("exec gnome-keyring-daemon --foreground --components=secrets");
        daemon_.emplace(
            QStringLiteral("/bin/sh"),
            QStringList {QStringLiteral("-c"), command, QStringLiteral("sh"), QStringLiteral("test-password")},
            environment);
    }
    ~GnomeKeyring()
    {
        daemon_->signalAndWait(SIGTERM);
        qv::test::waitUntil([] { return !secretsOnBus(); });
    }

    bool serving() const { return daemon_->started() && qv::test::waitUntil(secretsOnBus); }
    QString output() const { return daemon_->output(); }
    // The keyring files the daemon keeps.
    QStringList keyringFiles() const
    {
        return QDir(directory_.filePath(QStringLiteral("data/keyrings"))).entryList(QDir::Files);
    }

private:
    QTemporaryDir directory_;
    std::optional<qv::test::ChildProcess> daemon_;
};

class CredentialStoreTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(buses_.running()) << buses_.diagnostics().toStdString(); }

    // Round trip of every operation, whatever the place.
    static void roundTrip(CredentialStore &store)
    {
        const QByteArray secret = QByteArray("[{\"token\":\"t\"}]\0\xff", 17);
        ASSERT_TRUE(store.remove(QStringLiteral("quorvane.test")).ok());
        const auto absent = store.read(QStringLiteral("quorvane.test"));
        ASSERT_TRUE(absent.ok()) << absent.error().message.toStdString();
        EXPECT_FALSE(absent->has_value());
        const auto written = store.write(QStringLiteral("quorvane.test"), secret);
        ASSERT_TRUE(written.ok()) << written.error().message.toStdString();
        ASSERT_TRUE(store.write(QStringLiteral("quorvane.other"), "o").ok());
        EXPECT_EQ(store.read(QStringLiteral("quorvane.test")).value(), secret);
        ASSERT_TRUE(store.write(QStringLiteral("quorvane.test"), "second").ok());
        EXPECT_EQ(store.read(QStringLiteral("quorvane.test")).value(), QByteArray("second"));
        ASSERT_TRUE(store.remove(QStringLiteral("quorvane.test")).ok());
        EXPECT_FALSE(store.read(QStringLiteral("quorvane.test")).value().has_value());
        EXPECT_EQ(store.read(QStringLiteral("quorvane.other")).value(), QByteArray("o"));
        EXPECT_TRUE(store.remove(QStringLiteral("quorvane.test")).ok());
    }

    const qv::test::DBusBuses &buses_ = qv::test::DBusBuses::shared();
    QTemporaryDir directory_;
};

TEST_F(CredentialStoreTest, WithoutASecretServiceAnOwnerOnlyFile)
{
    ASSERT_FALSE(secretsOnBus());
    const QString path = directory_.filePath(QStringLiteral("support/deeper/credentials.json"));
    const auto store = CredentialStore::create(QStringLiteral("QuorvaneTest"), path);
    EXPECT_EQ(store->backend(), CredentialStore::Backend::ownerOnlyFile);
    roundTrip(*store);

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(directory_.filePath(QStringLiteral("support"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              QStringList {QStringLiteral("credentials.json")})
        << "no temporary file is left beside it";
}

// A file that is not the store's own is reported and left as it is, never overwritten.
TEST_F(CredentialStoreTest, AnUnreadableFileIsKept)
{
    const QString path = directory_.filePath(QStringLiteral("credentials.json"));
    for (const QByteArray &contents : {QByteArray("not json"), QByteArray("[1]")}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(contents);
        file.close();
        const auto store = CredentialStore::create(QStringLiteral("QuorvaneTest"), path);
        EXPECT_FALSE(store->read(QStringLiteral("k")).ok());
        EXPECT_FALSE(store->write(QStringLiteral("k"), "v").ok());
        EXPECT_FALSE(store->remove(QStringLiteral("k")).ok());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), contents);
    }
    const auto nowhere = CredentialStore::create(QStringLiteral("QuorvaneTest"), QString());
    EXPECT_FALSE(nowhere->write(QStringLiteral("k"), "v").ok());
}

// The Secret Service's "default" alias, "/" when it has no default collection (nothing when it
// gives no answer).
std::optional<QString> defaultAlias()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
    call << QStringLiteral("default");
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 5000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    return reply.arguments().constFirst().value<QDBusObjectPath>().path();
}

// A Secret Service without a default collection would ask the user for a new keyring's password at
// the first write, and one that gives no answer may be waiting on such a prompt: the store keeps
// its items in the owner-only file instead, without a word to the service beyond the question.
TEST_F(CredentialStoreTest, WithoutADefaultCollectionTheFileSilently)
{
    const QString path = directory_.filePath(QStringLiteral("credentials.json"));
    const struct {
        const char *name;
        bool silent; // the service holds every call; else gnome-keyring without a keyring
    } cases[] = {{"gnome-keyring without a keyring", false}, {"a service that never answers", true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        std::optional<GnomeKeyring> keyring;
        std::optional<qv::test::SilentSecretService> silent;
        if (c.silent) {
            silent.emplace();
            ASSERT_TRUE(silent->serving());
        } else {
            keyring.emplace(GnomeKeyring::Keyring::none);
            ASSERT_TRUE(keyring->serving()) << keyring->output().toStdString();
            ASSERT_EQ(defaultAlias(), QStringLiteral("/"));
        }
        const auto store = CredentialStore::create(QStringLiteral("QuorvaneTest"), path);
        EXPECT_EQ(store->backend(), std::nullopt) << "chosen at the first call";
        // Through the queue, as the application writes: the question goes off the main thread.
        qv::CredentialQueue queue(*store, qv::QtScheduler::shared(), std::chrono::seconds(20));
        std::optional<qv::CredentialQueue::Answer> answer;
        queue.run(
            [](CredentialStore &on) -> qv::CredentialQueue::Answer {
                if (auto written = on.write(QStringLiteral("quorvane.test"), "secret"); !written)
                    return written.error();
                return on.read(QStringLiteral("quorvane.test"));
            },
            [&](qv::CredentialQueue::Answer a) { answer = std::move(a); });
        ASSERT_TRUE(qv::test::waitUntil([&] { return answer.has_value(); }, std::chrono::seconds(20)));
        ASSERT_TRUE(answer->ok()) << answer->error().message.toStdString();
        EXPECT_EQ(answer->value(), QByteArray("secret"));
        EXPECT_EQ(store->backend(), CredentialStore::Backend::ownerOnlyFile);
        const auto file = qv::json::readFile(path);
        ASSERT_TRUE(file.ok());
        EXPECT_TRUE(file->contains("quorvane.test"));
        roundTrip(*store);
        if (silent) {
            EXPECT_EQ(silent->calls(), 1) << "the question alone";
        } else {
            EXPECT_EQ(defaultAlias(), QStringLiteral("/")) << "no keyring was made";
            EXPECT_EQ(keyring->keyringFiles(), QStringList {}) << keyring->output().toStdString();
        }
    }
}

TEST_F(CredentialStoreTest, TheSecretServiceWhenItHasADefaultCollection)
{
    // libsecret keeps its session with the first daemon for the life of the process.
    static bool daemonStarted = false;
    if (std::exchange(daemonStarted, true))
        GTEST_SKIP() << "a Secret Service daemon already ran in this process";
    const QString path = directory_.filePath(QStringLiteral("credentials.json"));
    {
        GnomeKeyring keyring;
        ASSERT_TRUE(keyring.serving()) << keyring.output().toStdString();
        ASSERT_EQ(defaultAlias(), QStringLiteral("/org/freedesktop/secrets/collection/login"));
        const auto store = CredentialStore::create(QStringLiteral("QuorvaneTest"), path);
        EXPECT_EQ(store->backend(), std::nullopt) << "chosen at the first call";
        roundTrip(*store);
        EXPECT_EQ(store->backend(), CredentialStore::Backend::secretService);
        EXPECT_FALSE(QFile::exists(path)) << "nothing reaches the file";
        ASSERT_TRUE(store->write(QStringLiteral("quorvane.kept"), "k").ok());
        // Off the main thread, as the application calls it.
        qv::CredentialQueue queue(*store, qv::QtScheduler::shared(), std::chrono::seconds(20));
        std::optional<qv::CredentialQueue::Answer> answer;
        queue.run([](CredentialStore &on) { return on.read(QStringLiteral("quorvane.kept")); },
                  [&](qv::CredentialQueue::Answer a) { answer = std::move(a); });
        EXPECT_TRUE(queue.busy());
        ASSERT_TRUE(qv::test::waitUntil([&] { return answer.has_value(); }, std::chrono::seconds(20)));
        ASSERT_TRUE(answer->ok()) << answer->error().message.toStdString();
        EXPECT_EQ(answer->value(), QByteArray("k"));
        // Another store over the same service sees the item.
        EXPECT_EQ(CredentialStore::create(QStringLiteral("QuorvaneTest"), path)
                      ->read(QStringLiteral("quorvane.kept"))
                      .value(),
                  QByteArray("k"));
    }
    // Chosen once: the daemon is gone, so a new store takes the file.
    EXPECT_EQ(CredentialStore::create(QStringLiteral("QuorvaneTest"), path)->backend(),
              CredentialStore::Backend::ownerOnlyFile);
}

} // namespace
