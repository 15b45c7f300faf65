#pragma once

#include "sdk/QuorvaneTypes.h"

#include <QByteArray>
#include <QString>

// Which classroom signals a receiver believes of the member that sent them. Pure.
namespace ClassroomSenderRule {

// A remote member's role as the classroom sees it: "host-" identities are hosts, "participant-"
// identities participants, anyone else has the role opposite to the local one.
Quorvane::Role roleOf(const QString &identity, Quorvane::Role localRole);

// False for a signal sent in someone else's name: an "end", "away" or "hand" whose numeric
// "from" is a non-zero uid other than the sender's non-zero uid; and for an "end", "away" or a
// "dismiss" hand from a sender whose role is participant. Data from the server (no sender
// identity) and every other event are admitted.
bool admits(const QString &event, const QByteArray &payload, const QString &senderIdentity, Quorvane::Role localRole);

} // namespace ClassroomSenderRule
