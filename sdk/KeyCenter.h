#pragma once

#include <QString>

#include <optional>

// Where the service lives: the business server's API base, the meeting web base and the media
// relay's endpoint (H.265 shares and annotations). Each is read once per process; the environment
// (QUORVANE_BIZ_SERVER, QUORVANE_MEETING_WEB, QUORVANE_MEDIA_RELAY) overrides the built-in value.
namespace KeyCenter {

QString BizServerURL();
QString MeetingWebURL();
QString MediaRelayURL();

// The rules behind the two bases, given the environment value (absent when unset).
QString bizServerFrom(const std::optional<QString> &environmentValue);
QString meetingWebFrom(const std::optional<QString> &environmentValue);
// Trimmed; blank means the built-in endpoint. The relay transports check that it is secure.
QString mediaRelayFrom(const std::optional<QString> &environmentValue);

} // namespace KeyCenter
