#pragma once

#include <QString>

#include <optional>

// Recognises a replay link (web or quorvane://, "/replay/N" or "/m/N/replay") and yields its
// canonical URL with the link's own query or fragment carried over.
namespace MeetingReplayLink {

struct Parsed {
    QString roomNo;
    bool hasToken = false; // the query names a "token" item (any letter case)
    QString url;

    bool operator==(const Parsed &) const = default;
};

// `base` is the meeting web base; every trailing "/" is dropped from it.
std::optional<Parsed> parse(const QString &text, const QString &base);

// Whether the text looks like a replay link at all, so that it is never taken for a short code.
// The "/m/N/replay" forms do not count, though parse accepts them.
bool isReplayShaped(const QString &text);

} // namespace MeetingReplayLink
