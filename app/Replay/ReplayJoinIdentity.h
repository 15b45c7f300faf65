#pragma once

#include "app/Replay/ReplayIdentity.h"
#include "platform/base/Json.h"

#include <QString>

#include <cstdint>
#include <optional>

class ReplayIdentityStore;

// The viewer identity a class join hands out, as the join road passes it to the replay list.
struct ReplayJoinIdentity {
    QString userId;
    QString role; // as the server spells it
    QString token;
    std::int64_t exp = 0; // in the server's own unit
    QString name;         // the user name the join request sent

    // From the join reply's data: only when "userToken" is a non-empty string; "userId", "userRole"
    // and "userTokenExp" default to "" and 0.
    static std::optional<ReplayJoinIdentity> fromJoinReply(const qv::json::Json &data, const QString &sentName);

    bool operator==(const ReplayJoinIdentity &) const = default;
};

// Keeps the identity for the replay list and logs what was kept; nothing when the store refuses it
// (an empty user id or token). The caller reloads its replay list on a saved identity.
std::optional<ReplayIdentity> saveReplayJoinIdentity(ReplayIdentityStore &store, const ReplayJoinIdentity &identity);
