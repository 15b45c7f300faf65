/*
 * Carries the viewer identity from the reply to a class join into the identity store.
 * fromJoinReply() picks the fields out of the reply, and saveReplayJoinIdentity() stores them and
 * logs the outcome.
 */
#include "app/Replay/ReplayJoinIdentity.h"

#include "app/Replay/ReplayIdentityStore.h"
#include "platform/base/DebugLog.h"

std::optional<ReplayJoinIdentity> ReplayJoinIdentity::fromJoinReply(const qv::json::Json &data, const QString &sentName)
{
    const QString token = qv::json::qstring(data, "userToken").value_or(QString());
    if (token.isEmpty())
        return std::nullopt;
    return ReplayJoinIdentity {qv::json::qstring(data, "userId").value_or(QString()),
                               qv::json::qstring(data, "userRole").value_or(QString()), token,
                               qv::json::int64(data, "userTokenExp").value_or(0), sentName};
}

std::optional<ReplayIdentity> saveReplayJoinIdentity(ReplayIdentityStore &store, const ReplayJoinIdentity &identity)
{
    auto saved = store.save(identity.userId, identity.role, identity.token, identity.exp, identity.name);
    // The log shows the values as the store kept them, so a role sent as "host" appears as HOST.
    // The token is left out.
    if (saved)
        quorvaneDebugLog(QStringLiteral("replay identity: 已保存 userId=%1 role=%2 exp=%3")
                             .arg(saved->userId, saved->role)
                             .arg(saved->exp));
    return saved;
}
