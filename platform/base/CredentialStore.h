#pragma once

#include "platform/base/Result.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace qv {

class Executor;

// Small secrets (tokens) kept apart from the plain preferences: in the desktop's Secret Service
// through QtKeychain when the session bus offers one that has a default collection, else in an
// owner-only file replaced atomically, silently (writing to a Secret Service without a default
// collection makes the desktop ask the user for a new keyring's password). The place is chosen
// once: at create() when the bus offers no Secret Service, else at the store's first call, which
// asks the service for its "default" alias. Each call waits for its answer, the Secret Service's in
// a local event loop of the calling thread and perhaps for as long as a prompt stays unanswered:
// callers on the main thread go through CredentialQueue. Every Secret Service call runs on one
// thread of its own, whichever thread asks: QtKeychain keeps state bound to the thread it first ran
// on.
class CredentialStore {
public:
    enum class Backend { secretService, ownerOnlyFile };
    // How long the first call waits for the Secret Service to name its default collection; one
    // that gives no answer in time counts as having none.
    static constexpr int kDefaultCollectionTimeoutMs = 2000;

    // `service` names the Secret Service items; `fallbackFile` is the file used without one.
    static std::unique_ptr<CredentialStore> create(const QString &service, const QString &fallbackFile);
    // The application's store: service "Quorvane", file "credentials.json" in the
    // application-support directory.
    static CredentialStore &shared();
    // The thread of the Secret Service calls; work posted there may call a store without a hop.
    static Executor &serviceThread();

    virtual ~CredentialStore() = default;
    // Nothing while the place waits for the first call to choose it.
    virtual std::optional<Backend> backend() const = 0;
    // Nothing when no item has that name.
    virtual Result<std::optional<QByteArray>> read(const QString &name) = 0;
    virtual Result<void> write(const QString &name, const QByteArray &secret) = 0;
    // Removing an absent item succeeds.
    virtual Result<void> remove(const QString &name) = 0;
};

} // namespace qv
