#pragma once

#include "platform/base/Result.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace qv {

class Executor;

// Small secrets (tokens) kept apart from the plain preferences: in the desktop's Secret Service
// through QtKeychain when the session bus offers one, else in an owner-only file replaced
// atomically. The place is chosen once, in create(). Each call waits for its answer, the Secret
// Service's in a local event loop of the calling thread and perhaps for as long as a prompt stays
// unanswered: callers on the main thread go through CredentialQueue. Every Secret Service call runs
// on one thread of its own, whichever thread asks: QtKeychain keeps state bound to the thread it
// first ran on.
class CredentialStore {
public:
    enum class Backend { secretService, ownerOnlyFile };

    // `service` names the Secret Service items; `fallbackFile` is the file used without one.
    static std::unique_ptr<CredentialStore> create(const QString &service, const QString &fallbackFile);
    // The application's store: service "Quorvane", file "credentials.json" in the
    // application-support directory.
    static CredentialStore &shared();
    // The thread of the Secret Service calls; work posted there may call a store without a hop.
    static Executor &serviceThread();

    virtual ~CredentialStore() = default;
    virtual Backend backend() const = 0;
    // Nothing when no item has that name.
    virtual Result<std::optional<QByteArray>> read(const QString &name) = 0;
    virtual Result<void> write(const QString &name, const QByteArray &secret) = 0;
    // Removing an absent item succeeds.
    virtual Result<void> remove(const QString &name) = 0;
};

} // namespace qv
