#pragma once

#include <QString>

#include <algorithm>
#include <cstdint>

// The class the process is in, as both reporters stamp it into what they write: the crash
// session marker and every error event. Empty outside a class.
struct ClassContext {
    bool duringClass = false;
    std::int64_t classStartedAtMs = 0;
    QString roomId;
    QString sessionId;
    std::int64_t uid = 0; // not negative
    QString role;

    bool operator==(const ClassContext &) const = default;

    // A class that starts at `nowMs`.
    static ClassContext entered(const QString &roomId, const QString &sessionId, std::int64_t uid, const QString &role,
                                std::int64_t nowMs)
    {
        return {true, nowMs, roomId, sessionId, std::max<std::int64_t>(0, uid), role};
    }

    // Whole seconds of class at `nowMs`: 0 outside a class, without a start, or when the clock went back.
    std::int64_t elapsedSecs(std::int64_t nowMs) const
    {
        return duringClass && classStartedAtMs > 0 && nowMs > classStartedAtMs ? (nowMs - classStartedAtMs) / 1000 : 0;
    }
};
