#pragma once

#include "sdk/QuorvaneEvent.h"
#include "tests/sdk/RecordingDelegate.h"

#include <QStringList>

#include <ostream>

// Lets GoogleTest show event lines one per line.
inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << "\n  " << list.join(QStringLiteral("\n  ")).toStdString() << "\n";
}

namespace qv::test {

// One line per event, for assertions that read like the event sequences they check:
// "connection connecting joinSuccess", "joined r 7 host", "userJoined 9 participant seeded" ...
QString describe(const Quorvane::QuorvaneEvent &event);
QStringList describe(const std::vector<Quorvane::QuorvaneEvent> &events);

// The lines of `log` from `from` on that start with one of `kinds` (all when empty).
QStringList lines(const RecordingDelegate &log, const QStringList &kinds = {}, std::size_t from = 0);

} // namespace qv::test
