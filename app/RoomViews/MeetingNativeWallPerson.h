#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// One person on the member wall, as its owner describes them.
struct MeetingNativeWallPerson {
    QString identity; // key for ordering, video lookup and avatar colour
    QString name;
    std::optional<bool> micMuted; // absent: unknown, the badge hides
    bool handRaised = false;
    bool speaking = false;
    bool hasVideo = false; // a live camera picture to show
    bool isLocal = false;
    bool isHost = false;
    bool isAdmin = false;
    std::int64_t lastSpokeAt = 0; // larger is more recent, 0 when never

    bool operator==(const MeetingNativeWallPerson &) const = default;
};
