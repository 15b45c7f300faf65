/*
 * Keeps named secrets either in the desktop's Secret Service, through QtKeychain, or in a JSON
 * file, behind one interface. create() asks the session bus whether the service is running or can
 * be started; if so, the store it returns puts off the final choice to its first read, write or
 * remove and forwards calls to whichever store it picked. Secret Service work moves to one
 * long-lived thread, where a local event loop turns each job into a blocking call. File work runs
 * on the calling thread, and a change loads the whole object, edits it and writes it back.
 */
#include "platform/base/CredentialStore.h"

#include "platform/base/DebugLog.h"
#include "platform/base/Json.h"
#include "platform/base/Paths.h"
#include "platform/base/SerialQueue.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <qt6keychain/keychain.h>

#include <atomic>
#include <mutex>

namespace qv {
namespace {

const QString kDomain = QStringLiteral("CredentialStore");
const QString kSecretsService = QStringLiteral("org.freedesktop.secrets");

bool secretServiceOnSessionBus()
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    // interface() may be null without a usable bus, so both are tested before it is asked
    // anything.
    if (!bus.isConnected() || !bus.interface())
        return false;
    if (bus.interface()->isServiceRegistered(kSecretsService))
        return true;
    // A service that is not running yet but that the bus can start on demand counts as present; a
    // method call sent to it later starts it.
    const auto activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(kSecretsService);
}

// Whether the Secret Service has a default collection, the one QtKeychain writes to: its "default"
// alias names it, or is "/" when there is none. Reading an alias never prompts.
bool secretServiceHasDefaultCollection()
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(kSecretsService, QStringLiteral("/org/freedesktop/secrets"),
                                       QStringLiteral("org.freedesktop.Secret.Service"), QStringLiteral("ReadAlias"));
    call << QStringLiteral("default");
    // Blocks for at most kDefaultCollectionTimeoutMs (2000 ms). A time-out comes back as an error
    // message, so it fails the type test below in the same way as a refusal.
    const QDBusMessage reply =
        QDBusConnection::sessionBus().call(call, QDBus::Block, CredentialStore::kDefaultCollectionTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return false;
    // An argument of another type converts to an empty path, which counts as no collection just as
    // "/" does.
    const QString path = reply.arguments().constFirst().value<QDBusObjectPath>().path();
    return !path.isEmpty() && path != QLatin1String("/");
}

// Each call builds its job on the service thread, runs it to the end there and leaves the outcome
// in a local of the waiting caller. The lambdas may capture by reference because runSync returns
// only after they have finished.
class SecretServiceStore final : public CredentialStore {
public:
    explicit SecretServiceStore(QString service)
        : service_(std::move(service))
    {}

    std::optional<Backend> backend() const override { return Backend::secretService; }

    Result<std::optional<QByteArray>> read(const QString &name) override
    {
        // Exactly one of the three branches below fills this before runSync returns, so the
        // dereference at the end has a value to move from.
        std::optional<Result<std::optional<QByteArray>>> result;
        onServiceThread([&] {
            QKeychain::ReadPasswordJob job(service_);
            job.setKey(name);
            run(job);
            // A missing entry is a successful read of nothing, which keeps it distinct from an
            // entry whose data is empty.
            if (job.error() == QKeychain::EntryNotFound)
                result.emplace(std::optional<QByteArray>());
            else if (job.error() != QKeychain::NoError)
                result.emplace(failure(job));
            else
                result.emplace(std::optional<QByteArray>(job.binaryData()));
        });
        return std::move(*result);
    }

    Result<void> write(const QString &name, const QByteArray &secret) override
    {
        Result<void> result;
        onServiceThread([&] {
            QKeychain::WritePasswordJob job(service_);
            job.setKey(name);
            job.setBinaryData(secret);
            run(job);
            if (job.error() != QKeychain::NoError)
                result = failure(job);
        });
        return result;
    }

    Result<void> remove(const QString &name) override
    {
        Result<void> result;
        onServiceThread([&] {
            QKeychain::DeletePasswordJob job(service_);
            job.setKey(name);
            run(job);
            // EntryNotFound counts as success here, so a second removal of the same name ends like
            // the first.
            if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
                result = failure(job);
        });
        return result;
    }

private:
    // Work that CredentialQueue posted is already on the service thread, and runSync then calls it
    // inline. Posting and waiting there would block the thread on a task queued behind the current
    // one.
    static void onServiceThread(const std::function<void()> &call) { runSync(CredentialStore::serviceThread(), call); }

    static void run(QKeychain::Job &job)
    {
        // The jobs live on their caller's stack and are still asked for error() and data after the
        // loop ends, so QtKeychain must not delete them itself.
        job.setAutoDelete(false);
        job.setInsecureFallback(false); // never QtKeychain's own plain-text settings file
        QEventLoop loop;
        QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
        job.start();
        loop.exec();
    }

    static Error failure(const QKeychain::Job &job)
    {
        // The code is QtKeychain's own error number, passed through unchanged.
        return Error {kDomain, std::int64_t(job.error()), job.errorString()};
    }

    QString service_;
};

// One JSON object of base64 texts by name, mode 0600, in an owner-only directory.
class OwnerOnlyFileStore final : public CredentialStore {
public:
    explicit OwnerOnlyFileStore(QString path)
        : path_(std::move(path))
    {}

    std::optional<Backend> backend() const override { return Backend::ownerOnlyFile; }

    Result<std::optional<QByteArray>> read(const QString &name) override
    {
        Result<json::Json> entries = load();
        if (!entries)
            return entries.error();
        const std::optional<std::string> text = json::string(*entries, json::toStd(name));
        if (!text)
            return std::optional<QByteArray>();
        return std::optional<QByteArray>(QByteArray::fromBase64(QByteArray::fromStdString(*text)));
    }

    Result<void> write(const QString &name, const QByteArray &secret) override
    {
        // A secret may hold arbitrary bytes while JSON strings must be valid UTF-8, hence base64:
        // the three bytes "abc" are stored as "YWJj".
        return change([&](json::Json &entries) { entries[json::toStd(name)] = secret.toBase64().toStdString(); });
    }

    Result<void> remove(const QString &name) override
    {
        // Erasing an absent key changes nothing, yet the file is still written: removing a name
        // when no file exists leaves one that holds an empty object.
        return change([&](json::Json &entries) { entries.erase(json::toStd(name)); });
    }

private:
    // An absent file holds nothing; a file that is not our object is an error, never overwritten.
    Result<json::Json> load() const
    {
        // Code 2, here and in change(), means the file has no place to be; code 1 below means a
        // file that exists but cannot be used.
        if (path_.isEmpty())
            return Error {kDomain, 2, QStringLiteral("no application-support directory for the credentials file")};
        if (!QFileInfo::exists(path_))
            return json::Json::object();
        Result<json::Json> entries = json::readFile(path_);
        if (!entries)
            return Error {kDomain, 1, QStringLiteral("credentials file unreadable: ") + entries.error().message};
        if (!entries->is_object())
            return Error {kDomain, 1, QStringLiteral("credentials file is not an object: ") + path_};
        return entries;
    }

    // The file is rewritten whole, so entries under other names must be carried over from load().
    // When loading fails, the method returns before writing and the file stays as it was.
    template <class Change> Result<void> change(Change apply)
    {
        Result<json::Json> entries = load();
        if (!entries)
            return entries.error();
        if (!paths::ensureDirectory(QFileInfo(path_).absolutePath()))
            return Error {kDomain, 2, QStringLiteral("cannot create the directory of ") + path_};
        json::Json changed = *entries;
        apply(changed);
        return json::writeFileAtomic(path_, changed, true);
    }

    QString path_;
};

// The Secret Service or the file, chosen at the first call, on the thread that makes it (the
// service thread for CredentialQueue's callers), so that no one waits for the question on the main
// thread.
class FirstCallChoiceStore final : public CredentialStore {
public:
    FirstCallChoiceStore(QString service, QString fallbackFile)
        : service_(std::move(service))
        , fallbackFile_(std::move(fallbackFile))
    {}

    std::optional<Backend> backend() const override
    {
        // Reads the atomic pointer and not store_, since the main thread may ask while the service
        // thread is still choosing. Null gives no backend, which CredentialQueue does not take for
        // the file, so it sends the work to the service thread.
        const CredentialStore *store = chosen_.load();
        return store ? store->backend() : std::nullopt;
    }
    Result<std::optional<QByteArray>> read(const QString &name) override { return chosen().read(name); }
    Result<void> write(const QString &name, const QByteArray &secret) override { return chosen().write(name, secret); }
    Result<void> remove(const QString &name) override { return chosen().remove(name); }

private:
    // The first caller makes the choice, and callers that arrive meanwhile wait in call_once until
    // it is made. It then holds for this object's lifetime, even if the service or its default
    // collection appears or goes away later.
    CredentialStore &chosen()
    {
        std::call_once(choice_, [this] {
            if (secretServiceHasDefaultCollection()) {
                store_ = std::make_unique<SecretServiceStore>(service_);
            } else {
                quorvaneDebugLog(QStringLiteral("credentials: the Secret Service has no default collection (or gave "
                                                "no answer); kept in the owner-only file"));
                store_ = std::make_unique<OwnerOnlyFileStore>(fallbackFile_);
            }
            // Published last, when the store is fully built, so backend() on another thread sees
            // either null or a finished object.
            chosen_.store(store_.get());
        });
        return *store_;
    }

    const QString service_;
    const QString fallbackFile_;
    std::once_flag choice_;
    std::unique_ptr<CredentialStore> store_;
    // Points at the object store_ owns, for backend(), which does not pass through call_once and
    // so may not read store_ itself.
    std::atomic<const CredentialStore *> chosen_ {nullptr};
};

} // namespace

// The file store is returned directly when the bus offers no service, so its backend() is known
// from the start and CredentialQueue can run even the first work inline.
std::unique_ptr<CredentialStore> CredentialStore::create(const QString &service, const QString &fallbackFile)
{
    if (secretServiceOnSessionBus())
        return std::make_unique<FirstCallChoiceStore>(service, fallbackFile);
    return std::make_unique<OwnerOnlyFileStore>(fallbackFile);
}

Executor &CredentialStore::serviceThread()
{
    // Never joined: a call may wait on a prompt for as long as the process lives.
    static auto *thread = new SerialQueue(QStringLiteral("quorvane.credentials"));
    return *thread;
}

CredentialStore &CredentialStore::shared()
{
    // Without an application-support directory the file store refuses every call.
    const std::optional<QString> support = paths::applicationSupport();
    // The path is fixed by the first call; later calls look the directory up again but do not use
    // it. After release() nothing destroys the store, so work still out on the service thread
    // during exit keeps a valid reference.
    static CredentialStore *store =
        create(QStringLiteral("Quorvane"),
               support ? QDir(*support).filePath(QStringLiteral("credentials.json")) : QString())
            .release();
    return *store;
}

} // namespace qv
