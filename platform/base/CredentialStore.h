#pragma once

#include "platform/base/Result.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace qv {

// Small secrets (tokens) kept apart from the plain preferences: in the desktop's Secret Service
// through QtKeychain when the session bus offers one, else in an owner-only file replaced
// atomically. The place is chosen once, in create(). Main thread only: the Secret Service calls
// wait for their answer in a local event loop.
class CredentialStore {
public:
    enum class Backend { secretService, ownerOnlyFile };

    // `service` names the Secret Service items; `fallbackFile` is the file used without one.
    static std::unique_ptr<CredentialStore> create(const QString &service, const QString &fallbackFile);
    // The application's store: service "Quorvane", file "credentials.json" in the
    // application-support directory.
    static CredentialStore &shared();

    virtual ~CredentialStore() = default;
    virtual Backend backend() const = 0;
    // Nothing when no item has that name.
    virtual Result<std::optional<QByteArray>> read(const QString &name) = 0;
    virtual Result<void> write(const QString &name, const QByteArray &secret) = 0;
    // Removing an absent item succeeds.
    virtual Result<void> remove(const QString &name) = 0;
};

} // namespace qv
