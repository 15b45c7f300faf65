#pragma once

#include <QString>

#include <cstdint>

// A viewer of classroom replays as a class join identified them: the user token the replay calls
// send, one per user id.
struct ReplayIdentity {
    QString userId;
    QString role; // "HOST" or "PARTICIPANT"
    QString token;
    std::int64_t exp = 0;       // the token's expiry as the join reply gave it; not read here
    std::int64_t savedAtMs = 0; // milliseconds since the epoch
    QString name;

    bool operator==(const ReplayIdentity &) const = default;
};
