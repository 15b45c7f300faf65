#pragma once

#include <QString>

#include <optional>

// Where the service lives: the business server's API base and the meeting web base. Each is read
// once per process; the environment (QUORVANE_BIZ_SERVER, QUORVANE_MEETING_WEB) overrides the
// built-in base.
namespace KeyCenter {

QString BizServerURL();
QString MeetingWebURL();

// The rules behind the two bases, given the environment value (absent when unset).
QString bizServerFrom(const std::optional<QString> &environmentValue);
QString meetingWebFrom(const std::optional<QString> &environmentValue);

} // namespace KeyCenter
