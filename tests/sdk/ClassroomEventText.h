/*
 * Turns classroom events into short text lines, so that a test can compare a whole sequence of
 * events as a list of strings. Each event goes through std::visit to the matching overload in
 * Describe, which uses the small text helpers for enum values. lines() runs this over the events
 * of a RecordingDelegate and filters on the first word, so that word has to stay a single word
 * without spaces. PrintTo makes failed comparisons of such lists readable.
 */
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
// lines() gives those of `log` from `from` on whose first word is one of `kinds` (all when empty).
namespace detail {

using namespace Quorvane;

inline QString roleText(Role role)
{
    return role == Role::host ? QStringLiteral("host") : QStringLiteral("participant");
}

// The enum's value is the index, so the names have to stand in the order of the enum's values, and
// a new state needs its name here before it is described.
inline QString stateText(ConnectionState state)
{
    static const char *const names[] = {"disconnected", "connecting", "connected", "reconnecting", "failed"};
    return names[int(state)];
}

// Indexed by the enum's value like stateText(), so inserting a reason in the middle of the enum
// means inserting its name at the same place.
inline QString reasonText(ConnectionChangedReason reason)
{
    static const char *const names[] = {"joinSuccess",    "joinFailed",   "rejoinSuccess",       "leaveChannel",
                                        "networkLost",    "interrupted",  "invalidToken",        "tokenExpired",
                                        "bannedByServer", "sameUidLogin", "tooManyBroadcasters", "renewToken",
                                        "unknown"};
    return names[int(reason)];
}

// Gives two words, such as "decoding remoteUnmuted". Only the two mute reasons are told apart; the
// rest become "other", so a test cannot distinguish them by the line.
inline QString videoText(RemoteVideoState state, RemoteVideoStateReason reason)
{
    static const char *const states[] = {"stopped", "starting", "decoding", "frozen", "failed"};
    return QStringLiteral("%1 %2").arg(states[int(state)], reason == RemoteVideoStateReason::remoteMuted ? "remoteMuted"
                                                           : reason == RemoteVideoStateReason::remoteUnmuted
                                                               ? "remoteUnmuted"
                                                               : "other");
}

// The names follow the enum's numeric order, from "unknown" at 0 to "down" at 6.
inline QString qualityText(NetworkQuality quality)
{
    static const char *const names[] = {"unknown", "excellent", "good", "poor", "bad", "veryBad", "down"};
    return names[int(quality)];
}

// std::visit needs a call that fits each alternative of the event variant, so a new event type
// stops the build until it has an overload here. Values that tests compare belong in the line;
// what is left out cannot make a comparison fail.
struct Describe {
    QString operator()(const JoinedEvent &e) const
    {
        return QStringLiteral("joined %1 %2 %3").arg(e.roomId).arg(e.uid).arg(roleText(e.role));
    }
    QString operator()(const UserJoinedEvent &e) const
    {
        // There is no space between %2 and %3, because " seeded" brings its own. A user who is not
        // seeded gives "userJoined 9 participant" with no trailing space.
        return QStringLiteral("userJoined %1 %2%3")
            .arg(e.user.uid)
            .arg(roleText(e.user.role))
            .arg(e.user.seeded ? " seeded" : "");
    }
    QString operator()(const UserLeftEvent &e) const { return QStringLiteral("userLeft %1").arg(e.uid); }
    QString operator()(const ErrorEvent &e) const
    {
        // The code goes in first; source and reason are then filled in together, so a % sign in
        // one is not taken as a place for the other.
        return QStringLiteral("error %1 %2 %3").arg(e.error.code).arg(rawValue(e.error.source), e.error.reason);
    }
    QString operator()(const ConnectionChangedEvent &e) const
    {
        return QStringLiteral("connection %1 %2").arg(stateText(e.state), reasonText(e.reason));
    }
    QString operator()(const ReconnectingEvent &e) const
    {
        // The elapsed value is part of the line, so an expected line has to give it exactly.
        return QStringLiteral("reconnecting %1 %2 %3").arg(e.roomId).arg(e.uid).arg(e.elapsed);
    }
    QString operator()(const RejoinedEvent &e) const
    {
        return QStringLiteral("rejoined %1 %2 %3").arg(e.roomId).arg(e.uid).arg(e.elapsed);
    }
    QString operator()(const RemoteVideoStateChangedEvent &e) const
    {
        return QStringLiteral("video %1 %2").arg(e.uid).arg(videoText(e.state, e.reason));
    }
    QString operator()(const RemoteSecondaryVideoStateChangedEvent &e) const
    {
        return QStringLiteral("secondary %1 %2").arg(e.uid).arg(videoText(e.state, e.reason));
    }
    QString operator()(const ChatMessageEvent &e) const
    {
        // The text is filled in last, so a "%1" typed in a message stays as it is.
        return QStringLiteral("chat %1 %2").arg(e.message.fromUid).arg(e.message.text);
    }
    QString operator()(const HandSignalEvent &e) const
    {
        return QStringLiteral("hand %1 %2").arg(e.uid).arg(rawValue(e.signal));
    }
    QString operator()(const ClassEndedEvent &e) const { return QStringLiteral("classEnded %1").arg(e.uid); }
    QString operator()(const HostAwayEvent &e) const { return QStringLiteral("hostAway %1").arg(e.uid); }
    QString operator()(const NetworkQualityEvent &e) const
    {
        return QStringLiteral("quality %1 %2 %3").arg(e.uid).arg(qualityText(e.tx), qualityText(e.rx));
    }
    QString operator()(const LocalAudioStateChangedEvent &e) const
    {
        // States other than recording and stopped are written as "other", while the reason is
        // passed on as it came.
        return QStringLiteral("localAudio %1 %2")
            .arg(e.state == LocalAudioState::recording ? "recording"
                 : e.state == LocalAudioState::stopped ? "stopped"
                                                       : "other")
            .arg(e.reason);
    }
    QString operator()(const LocalVideoStateChangedEvent &e) const
    {
        return QStringLiteral("localVideo %1 %2")
            .arg(e.state == LocalVideoState::capturing ? "capturing"
                 : e.state == LocalVideoState::stopped ? "stopped"
                                                       : "other")
            .arg(e.reason);
    }
    // Keeps the event's own order and puts no spaces in the list: uids 7 and 9 give "speaking
    // [7,9]", and nobody speaking gives "speaking []".
    QString operator()(const SpeakingChangedEvent &e) const
    {
        QStringList uids;
        for (const auto uid : e.uids)
            uids << QString::number(uid);
        return QStringLiteral("speaking [%1]").arg(uids.join(u','));
    }
    QString operator()(const RemoteMicStateChangedEvent &e) const
    {
        // There are three cases: no value gives "none", true gives "muted" and false gives "live".
        // The check for a missing value has to come before the value is read.
        return QStringLiteral("mic %1 %2").arg(e.uid).arg(!e.muted ? "none" : *e.muted ? "muted" : "live");
    }
};

} // namespace detail

inline QString describe(const Quorvane::QuorvaneEvent &event)
{
    return std::visit(detail::Describe {}, event);
}

// Gives one line for each event in the same order, so positions in the two lists match.
inline QStringList describe(const std::vector<Quorvane::QuorvaneEvent> &events)
{
    QStringList out;
    for (const auto &event : events)
        out << describe(event);
    return out;
}

// `from` counts events, not lines of the result: a test can note log.events.size() before an
// action and pass it here to see only what followed. A start at or past the end gives an empty
// list.
inline QStringList lines(const RecordingDelegate &log, const QStringList &kinds = {}, std::size_t from = 0)
{
    QStringList out;
    for (std::size_t i = from; i < log.events.size(); ++i) {
        const QString line = describe(log.events[i]);
        const QString kind = line.section(u' ', 0, 0);
        // The whole first word has to match, including its case: the kind "joined" keeps "joined r
        // 7 host" but not "userJoined 9 participant".
        if (kinds.isEmpty() || kinds.contains(kind))
            out << line;
    }
    return out;
}

} // namespace qv::test
