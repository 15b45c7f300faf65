#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace qv::meetingserver {

// The claims of a socket meeting's join token: HS256 over {"meeting","uid","name","role","exp"}.
struct MeetingSeat {
    QString meeting;
    std::uint32_t uid = 0;
    QString name;
    QString role;
    std::int64_t exp = 0; // seconds since the epoch
};

// The development secret both the dev server and the meeting server use unless told otherwise.
inline constexpr const char *kDevelopmentSecret = "quorvane-meeting-development-secret";
// The secret from QUORVANE_MEETING_SECRET, else the development one.
QByteArray meetingSecret();

QString signMeetingToken(const MeetingSeat &seat, const QByteArray &secret);
// The seat when the token is well formed (each part in its one base64url spelling, uid and exp JSON
// integers), signed with `secret` by HS256, names a meeting and a non-zero 32-bit uid, and has not
// expired at `nowSeconds`.
std::optional<MeetingSeat> verifyMeetingToken(const QString &token, const QByteArray &secret, std::int64_t nowSeconds);

} // namespace qv::meetingserver
