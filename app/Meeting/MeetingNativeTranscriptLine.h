#pragma once

#include "app/Meeting/MeetingNativeReaders.h"

#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <optional>

namespace MeetingNative {

// One line of a meeting's live transcript.
struct TranscriptLine {
    QString msgId; // may be empty
    std::int64_t uid = 0;
    QString name;
    QString text; // full-trimmed, at most 1000 user-perceived characters
    bool final = false;
    std::int64_t at = 0; // milliseconds since 1970
    QString atText;      // the time of day shown beside the line

    // The msgId, else uid-at-hash(text); the hash is stable within one run of the program.
    QString id() const;
    // No line when the text is empty once trimmed; `nowMs` stands in for a missing "at".
    static std::optional<TranscriptLine> parse(const Json &object, std::int64_t nowMs);

    bool operator==(const TranscriptLine &) const = default;
};

// "HH:mm:ss" of an instant in milliseconds since 1970, in `zone`; empty below 1.
QString formatClock(std::int64_t ms, const QTimeZone &zone = QTimeZone::systemTimeZone());

} // namespace MeetingNative
