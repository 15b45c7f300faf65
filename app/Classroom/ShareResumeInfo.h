#pragma once

#include "platform/base/Json.h"

#include <QString>

#include <cstdint>
#include <optional>

// The class and share target a classroom leaves behind when it restarts the application for a
// screen-recording grant, so the next launch re-enters the class and shares the same target.
struct ShareResumeInfo {
    QString roomId;
    std::uint64_t uid = 0;
    QString role; // "HOST" or "PARTICIPANT"
    QString hostName;
    QString participantName;
    QString participantId;
    QString roomName;
    QString shareSelection;                   // a ScreenShareSelection persist key
    std::optional<std::int64_t> classEndAt;   // seconds since 1970
    std::optional<std::int64_t> joinDeadline; // seconds since 1970
    std::optional<QString> lessonId;
    std::optional<std::int64_t> classStartAt;        // seconds since 1970
    std::optional<std::int64_t> classEndScheduledAt; // seconds since 1970

    // One key per field; absent optionals are left out, never null.
    qv::json::Json toJson() const;
    // Nothing unless every required key holds its type ("uid" a non-negative integer within 64
    // bits, no fraction) and every optional key present is null or of its type; unknown keys are
    // ignored.
    static std::optional<ShareResumeInfo> fromJson(const qv::json::Json &object);

    bool operator==(const ShareResumeInfo &) const = default;
};
