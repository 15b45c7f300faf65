#pragma once

#include "platform/base/Json.h"

#include <QString>

#include <cstdint>
#include <optional>

// One lesson of the to-do lists, as the lesson list reply describes it. The rating fields
// (`canRate`, `starText`) are written back after a successful rating.
struct HomeLessonItem {
    QString lessonId;
    QString type;
    QString participantName; // the student
    QString hostName;        // the teacher
    QString startTime;       // display texts
    QString endTime;
    std::int64_t startTs = 0; // seconds since 1970
    std::int64_t endTs = 0;
    std::int64_t state = 1; // 1 upcoming, 2 to rate, 3 completed
    QString starText;
    QString skuName;
    QString contractId;
    QString roomId;
    QString roomNo;
    QString role; // "HOST" or "PARTICIPANT", compared upper-cased
    bool canRate = false;

    // Nothing unless `value` is an object. "id" wins over "lessonId"; a null one counts as absent.
    static std::optional<HomeLessonItem> parse(const qv::json::Json &value);
    // The records of a reply's `data.list`, elements that are no object skipped; nothing when the
    // reply has no object "data" with an array "list".
    static std::optional<std::vector<HomeLessonItem>> parseList(const qv::json::Json &reply);
    // The lesson list request's body.
    static qv::json::Json listBody(const QString &token, int state, int limit);
    // The rating's star text for a score of the rating window ("" outside 1...3).
    static QString starTextOfScore(std::int64_t score);

    bool operator==(const HomeLessonItem &) const = default;
};
