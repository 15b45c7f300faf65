#pragma once

#include <QString>

#include <cstdint>

// One entry of the socket meeting's roster, as the server describes it.
struct MeetingParticipant {
    std::uint32_t uid = 0;
    QString name;
    QString role = QStringLiteral("participant");
    bool muted = true;
    bool camera = false;
    bool screen = false;
    bool isGuest = false;

    bool operator==(const MeetingParticipant &) const = default;
};
