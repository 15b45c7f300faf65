#pragma once

#include "tools/meetingserver/MeetingToken.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace qv::devserver {

// The join of a socket demo meeting: instead of room credentials the answer carries the meeting
// server's URL and a join token for the seat, signed with the secret the meeting server checks.
class SocketMeetingJoin {
public:
    static constexpr const char *kUrlVariable = "QUORVANE_DEVSERVER_MEETING_URL";
    static constexpr const char *kDefaultUrl = "ws://127.0.0.1:7890/meeting";
    // How long a join token stays valid.
    static constexpr std::int64_t kTokenLifetimeSeconds = 12 * 3600;

    // The URL from QUORVANE_DEVSERVER_MEETING_URL, else the meeting server's default one; the
    // secret from QUORVANE_MEETING_SECRET, else the development one.
    SocketMeetingJoin();

    const QString &url() const { return url_; }
    QString token(const QString &meetingNo, std::uint32_t uid, const QString &name, const QString &role,
                  std::int64_t nowSeconds) const;

private:
    QString url_;
    QByteArray secret_;
};

} // namespace qv::devserver
