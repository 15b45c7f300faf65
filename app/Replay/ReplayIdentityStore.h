#pragma once

#include "app/Replay/ReplayIdentity.h"
#include "platform/base/Result.h"

#include <optional>
#include <vector>

namespace qv {
class Clock;
class CredentialStore;
class UserDefaults;
} // namespace qv

// The saved viewer identities, newest first, and which one was used last. The list holds tokens,
// so it lives in the credential store; only the recent user id is a plain preference. Nothing is
// cached: every read decodes the stored list again. Main thread only.
class ReplayIdentityStore {
public:
    static constexpr const char *kListKey = "quorvane.replay.identities";
    static constexpr const char *kRecentKey = "quorvane.replay.recentUserId";

    ReplayIdentityStore(qv::UserDefaults &defaults, qv::CredentialStore &credentials, qv::Clock &clock);
    static ReplayIdentityStore &shared();

    // Empty when nothing is stored or the stored list does not decode.
    std::vector<ReplayIdentity> all() const;
    // The identity of the recent user id, else the newest.
    std::optional<ReplayIdentity> mostRecent() const;
    // Nothing when the trimmed user id or token is empty, or the list could not be stored; the
    // recent id then stays as it was.
    std::optional<ReplayIdentity> save(const QString &userId, const QString &role, const QString &token,
                                       std::int64_t exp, const QString &name);
    void remove(const QString &userId);

private:
    // The stored list's bytes: the credential item, else a list an older version left in the
    // defaults. An error when the credential store cannot be read.
    qv::Result<std::optional<QByteArray>> stored() const;
    qv::Result<std::vector<ReplayIdentity>> load() const;
    bool persist(const std::vector<ReplayIdentity> &identities);

    qv::UserDefaults &defaults_;
    qv::CredentialStore &credentials_;
    qv::Clock &clock_;
};
