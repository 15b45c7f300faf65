/*
 * Keeps a log of what one engine reports. The constructor assigns a lambda to each engine callback
 * used here, and each lambda appends its arguments to the log for that kind of event. Tests read
 * the logs directly, compare their sizes before and after an action, or poll the newest
 * participant list through waitForRecord. Order is kept within one kind of event, not between
 * different kinds.
 */
#pragma once

#include "app/Meeting/MeetingNativeLiveKitEngine.h"
#include "tests/fixtures/Wait.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace qv::test {

// Everything one meeting media engine told its owner, in order, for tests.
struct MeetingNativeEngineRecorder {
    using Phase = MeetingNativeLiveKitEngine::Phase;
    struct Data {
        QString topic;
        QByteArray payload;
        QString sender;
    };

    // The callbacks are replaced, not chained, so attach one recorder per engine, before
    // connecting if the first phases matter. The lambdas hold this, so the recorder must stay
    // where it is while the engine can still call.
    explicit MeetingNativeEngineRecorder(MeetingNativeLiveKitEngine &engine)
    {
        engine.onPhase = [this](Phase phase) { phases.push_back(phase); };
        engine.onParticipants = [this](const std::vector<MeetingNativeParticipant> &list) { lists.push_back(list); };
        engine.onParticipantJoined = [this](const QString &name) { joined.push_back(name); };
        engine.onData = [this](const QString &topic, const QByteArray &payload, const QString &sender) {
            data.push_back({topic, payload, sender});
        };
        engine.onSpeakers = [this](const QStringList &identities) { speakers.push_back(identities); };
        engine.onLocalQuality = [this](bool poor) { poorQuality.push_back(poor); };
        engine.onLocalCameraTrack = [this](const std::shared_ptr<livekit::LocalVideoTrack> &track) {
            cameraTracks.push_back(track);
        };
        engine.onError = [this](const QString &message) { errors.push_back(message); };
        engine.onForcedDisconnect = [this](MeetingNative::ForcedDisconnect reason) { forced.push_back(reason); };
    }

    // The newest list's record of `identity`; none when no list has it.
    std::optional<MeetingNativeParticipant> latest(const QString &identity) const
    {
        if (lists.empty())
            return std::nullopt;
        // Only the newest list counts: a participant it lacks gives none, even when older lists
        // hold them.
        for (const auto &p : lists.back())
            if (p.identity == identity)
                return p;
        return std::nullopt;
    }
    // Waits until the newest list's record of `identity` satisfies `check`.
    bool waitForRecord(const QString &identity, const std::function<bool(const MeetingNativeParticipant &)> &check,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) const
    {
        // A record that is not there yet counts as unsatisfied, so check is never called without a
        // participant.
        return waitUntil(
            [&] {
                const auto p = latest(identity);
                return p && check(*p);
            },
            timeout);
    }
    std::vector<Data> dataOn(const QString &topic) const
    {
        std::vector<Data> found;
        for (const Data &d : data)
            if (d.topic == topic)
                found.push_back(d);
        return found;
    }

    std::vector<Phase> phases;
    std::vector<std::vector<MeetingNativeParticipant>> lists;
    QStringList joined;
    std::vector<Data> data;
    std::vector<QStringList> speakers;
    std::vector<bool> poorQuality;
    // A null entry is a report too: it says that the camera track is gone.
    std::vector<std::shared_ptr<livekit::LocalVideoTrack>> cameraTracks;
    QStringList errors;
    std::vector<MeetingNative::ForcedDisconnect> forced;
};

} // namespace qv::test
