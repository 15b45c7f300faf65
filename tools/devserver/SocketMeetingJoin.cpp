/*
 * Reads the meeting URL and the signing secret once, at construction, then signs one token per
 * seat, its expiry counted from the caller's clock.
 */
#include "tools/devserver/SocketMeetingJoin.h"

namespace qv::devserver {

SocketMeetingJoin::SocketMeetingJoin()
    : url_(qEnvironmentVariable(kUrlVariable, QString::fromLatin1(kDefaultUrl)))
    , secret_(meetingserver::meetingSecret())
{}

QString SocketMeetingJoin::token(const QString &meetingNo, std::uint32_t uid, const QString &name, const QString &role,
                                 std::int64_t nowSeconds) const
{
    // The expiry is an absolute time: nowSeconds 1000 gives 1000 + 43200 = 44200.
    return meetingserver::signMeetingToken({meetingNo, uid, name, role, nowSeconds + kTokenLifetimeSeconds}, secret_);
}

} // namespace qv::devserver
