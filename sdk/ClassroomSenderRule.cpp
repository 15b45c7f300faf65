/*
 * Compares a signal's claimed sender with the identity that delivered it, then refuses
 * participants the actions kept for hosts, using roleOf() to tell the two apart.
 */
#include "sdk/ClassroomSenderRule.h"

#include "platform/base/Json.h"
#include "sdk/QuorvaneUid.h"

namespace ClassroomSenderRule {

Quorvane::Role roleOf(const QString &identity, Quorvane::Role localRole)
{
    if (identity.startsWith(u"host-"))
        return Quorvane::Role::host;
    if (identity.startsWith(u"participant-"))
        return Quorvane::Role::participant;
    return localRole == Quorvane::Role::host ? Quorvane::Role::participant : Quorvane::Role::host;
}

bool admits(const QString &event, const QByteArray &payload, const QString &senderIdentity, Quorvane::Role localRole)
{
    const bool endOrAway = event == u"end" || event == u"away";
    if (senderIdentity.isEmpty() || (!endOrAway && event != u"hand"))
        return true;
    const auto object = qv::json::parse(payload);
    if (!object || !object->is_object())
        return true; // the decoders drop it
    const std::uint64_t sender = Quorvane::uidOf(senderIdentity);
    const std::uint64_t from = qv::json::uint64(*object, "from").value_or(0);
    // Zero stands for an unknown uid on either side and skips this test: from 7 with sender 9 is
    // refused, from 0 goes on to the role test.
    if (from != 0 && sender != 0 && from != sender)
        return false;
    const bool dismiss = event == u"hand" && qv::json::qstring(*object, "a") == QStringLiteral("dismiss");
    // For a local host, an identity with neither prefix counts as a participant, so its "end" is
    // refused too.
    if ((endOrAway || dismiss) && roleOf(senderIdentity, localRole) == Quorvane::Role::participant)
        return false;
    return true;
}

} // namespace ClassroomSenderRule
