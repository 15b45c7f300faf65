#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

// One classroom replay the viewer may see, as the list reply describes it. The rating fields,
// `canRate`, the addresses, `canHide` and the source labels may be written back after parsing (a
// successful rating does); the rest is fixed.
struct ReplayItem {
    QString roomId;
    QString lessonId;
    QString status; // "ok", "pending", "none", "upcoming", "missed", "denied", "checking"; "error" when unsent
    QString message;
    std::int64_t playableTiles = 0;
    std::optional<std::int64_t> durationMs;
    std::int64_t score = 0; // 0: not rated
    QString scoreText;
    QString skuName;
    QString role;
    QString userId;
    std::int64_t uid = 0;
    std::int64_t lastJoinAt = 0; // seconds since the epoch; 0: unknown
    std::int64_t startAt = 0;
    std::int64_t endAt = 0;
    std::optional<bool> canRate;
    QStringList ratingTags;
    QString ratingComment;
    QString hostName;
    QString replayUrl;
    QString shareText;
    bool canHide = false;
    QString replaySource;
    QString conferenceNo;

    bool operator==(const ReplayItem &) const = default;
};

// The list reply: for whom the server made it ("user", "meeting", else this device) and its items.
struct ReplayListResult {
    QString mode;
    QString userId;
    QString role;
    std::vector<ReplayItem> items;

    bool operator==(const ReplayListResult &) const = default;
};
