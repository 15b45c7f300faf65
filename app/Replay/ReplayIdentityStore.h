#pragma once

#include "app/Replay/ReplayIdentity.h"
#include "platform/base/CredentialQueue.h"

#include <QObject>

#include <optional>
#include <vector>

namespace qv {
class Clock;
class CredentialStore;
class Scheduler;
class UserDefaults;
} // namespace qv

// The saved viewer identities, newest first, and which one was used last. The list holds tokens,
// so it lives in the credential store; only the recent user id is a plain preference. Every read
// asks the store again, and nothing waits for it: the owner-only file answers at once, a Secret
// Service later (or not at all while its prompt is up), so the list as this session knows it is
// kept in memory meanwhile. A store that refuses or does not answer in time is not asked again:
// the identities then stay in memory for the session, and one line says so. Main thread only.
class ReplayIdentityStore final : public QObject {
    Q_OBJECT
public:
    static constexpr const char *kListKey = "quorvane.replay.identities";
    static constexpr const char *kRecentKey = "quorvane.replay.recentUserId";

    ReplayIdentityStore(qv::UserDefaults &defaults, qv::CredentialStore &credentials, qv::Clock &clock,
                        qv::Scheduler &scheduler);
    ~ReplayIdentityStore() override;
    static ReplayIdentityStore &shared();

    // Empty when nothing is stored or the stored list does not decode.
    std::vector<ReplayIdentity> all();
    // The identity of the recent user id, else the newest.
    std::optional<ReplayIdentity> mostRecent();
    // Nothing when the trimmed user id or token is empty; the recent id then stays as it was.
    std::optional<ReplayIdentity> save(const QString &userId, const QString &role, const QString &token,
                                       std::int64_t exp, const QString &name);
    void remove(const QString &userId);
    // True while a call to the credential store has not come back.
    bool waitingForCredentials() const { return credentials_.busy(); }
    // False once the credential store refused or did not answer in time.
    bool credentialsAvailable() const { return available_; }

signals:
    // The list changed when an answer of the credential store came after the call that asked.
    void changed();

private:
    // A save (with its identity) or a removal, kept until the store has taken it.
    struct Change {
        QString userId;
        std::optional<ReplayIdentity> saved;
    };
    static std::vector<ReplayIdentity> applied(std::vector<ReplayIdentity> identities,
                                               const std::vector<Change> &changes);
    // Reads the stored list and writes the changes not yet taken, unless a call is out already.
    void sync();
    void answered(const qv::CredentialQueue::Answer &answer, std::size_t written);
    std::vector<ReplayIdentity> current() const;

    qv::UserDefaults &defaults_;
    qv::Clock &clock_;
    // The list as the store last gave it, and the changes it has not taken yet.
    std::vector<ReplayIdentity> stored_;
    std::vector<Change> changes_;
    bool available_ = true;
    bool syncing_ = false;
    qv::CredentialQueue credentials_;
};
