#pragma once

#include <QStringList>

namespace qv {
class UserDefaults;
}

// The participant ids this device joined classes with, most recent first, at most five, for the
// replay ratings.
namespace HomeParticipantIds {

inline constexpr const char *kKey = "quorvane.participantIds";
inline constexpr int kKept = 5;

// Trimmed, without empty entries, the first five.
QStringList stored(const qv::UserDefaults &defaults);
// Puts the trimmed id first, dropping its older copy; an empty id changes nothing.
void store(qv::UserDefaults &defaults, const QString &id);

} // namespace HomeParticipantIds
