/*
 * Holds the data of one replay as nested plain structs. A payload has tiles, a tile has segments,
 * and a segment has variants, the alternative recordings from which the engine takes a main one
 * and sometimes a companion audio one. The optional timeline decides how the engine plays them:
 * against one shared clock, or each tile on its own.
 */
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

// Everything the native replay player shows, handed to it whole when it is made. Plain values:
// instants are milliseconds since 1970 (only `tokenExp` counts seconds); "none" is std::nullopt.

struct ReplayPresence {
    QString participant;
    QString role;
    QString roleLabel;
    int uid = 0;
    std::int64_t joinMs = 0;
    std::int64_t leaveMs = 0;
    bool open = false;
};

struct ReplayScreenSpan {
    QString sessionId;
    std::int64_t startMs = 0;
    std::int64_t endMs = 0;
    QString source;
};

struct ReplayTimeline {
    int version = 0;
    // Subtracted from recording starts to place them on the timeline: a start 4000 ms after this
    // instant lies at 4000.
    std::int64_t zeroAtMs = 0;
    QString zeroSource;
    // The engine uses 1000 when this is absent or smaller.
    std::optional<std::int64_t> durationMs;
    std::int64_t minOffsetMs = 0;
    std::vector<ReplayPresence> presence;
    std::vector<ReplayScreenSpan> screenSessions;
    QStringList warnings;
};

struct ReplayVariant {
    QString kind;
    QString label;
    std::optional<QString> variant;
    // The engine opens it only if it is an http or https address with a host.
    QString viewUrl;
    std::int64_t size = 0;
    bool finalized = false;
    bool ready = false;
    int events = 0;
    std::optional<std::int64_t> recStartMs;
    // Empty and "complete" both count as nothing left to upload.
    QString uploadState;
    std::int64_t expectedSize = 0;
    int progress = 0;
    std::int64_t durationMs = 0;
    QString urlSource;
};

struct ReplaySegment {
    // Identifies the segment a tile's players were opened for; an empty key matches none.
    QString key;
    QString participant;
    QString sessionId;
    std::vector<ReplayVariant> variants;
    std::optional<std::int64_t> startMs;
    std::optional<std::int64_t> endMs;
    std::optional<std::int64_t> offsetMs;
    QString source;
    std::optional<std::int64_t> recStartMs;
    std::int64_t mtimeMs = 0;
    bool playable = false;
    QString primary;
    bool audioOnly = false;
};

struct ReplayTile {
    // Tiles are looked up by role, and the first match wins.
    QString role;
    QString label;
    std::vector<ReplaySegment> segments;
    int playableCount = 0;
};

struct ReplayTranscriptLine {
    QString at;
    std::optional<std::int64_t> offsetMs;
    QString atText;
    QString role;
    QString name;
    QString text;
    QString msgId;
};

struct ReplayTranscript {
    QString roomId;
    std::vector<ReplayTranscriptLine> lines;
    int count = 0;
    int chars = 0;
};

struct ReplayMinutes {
    QString contentMd;
    QString generatedAtText;
    QString model;
};

struct ReplayMinutesRefresh {
    QString roomId;
    std::optional<ReplayMinutes> minutes;
    QString minutesStatus;
};

struct ReplayPayload {
    QString roomId;
    QString lessonId;
    QString skuName;
    QString roomName;
    std::int64_t tokenExp = 0;
    std::optional<ReplayTimeline> timeline;
    std::vector<ReplayTile> tiles;
    std::optional<ReplayMinutes> minutes;
    QString minutesStatus;
    std::optional<ReplayTranscript> transcript;
    QString replayUrl;
    QString shareText;
};
