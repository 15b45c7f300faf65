#pragma once

#include <QString>

#include <optional>

// Recognises a meeting in pasted, typed or opened text: a meeting web link, a quorvane:// link, a
// bare nine-digit number (spaces or dashes allowed between digits) or a labelled number inside an
// invitation. Never touches the network and never logs; unrecognised text gives nothing.
namespace MeetingLink {

struct Parsed {
    QString meetingNo; // nine ASCII digits, the first 1-9
    QString url;       // canonical meeting page, never with a query or fragment

    bool operator==(const Parsed &) const = default;
};

// `base` is the meeting web base; one trailing "/" is dropped from it.
std::optional<Parsed> parse(const QString &text, const QString &base);

} // namespace MeetingLink
