/*
 * Keeps a log of what an engine tells its delegate. Each override packs its arguments into the
 * matching event and passes it on to record(), the one place that changes the public fields, and a
 * test reads those fields afterwards. Nothing here is locked, so a test must not read the fields
 * while a callback may be running on another thread.
 */
#pragma once

#include "platform/base/Executor.h"
#include "sdk/QuorvaneEngine.h"

#include <vector>

namespace qv::test {

// A delegate that turns every callback back into the event it stands for, so a test can compare
// what the delegate heard with what was delivered.
class RecordingDelegate : public QuorvaneEngineDelegate {
public:
    // Entry i here and entry i in engines come from the same callback, in order of arrival; a test
    // that clears one list has to clear the other too.
    std::vector<Quorvane::QuorvaneEvent> events;
    // Not owned. The pointers serve to tell which engine called and must not be followed once that
    // engine is gone.
    std::vector<QuorvaneEngine *> engines;
    // Falls to false at the first callback off the main thread and stays there. It is also true
    // when no callback came at all, so check events as well.
    bool allOnMainThread = true;

    void onJoined(QuorvaneEngine &e, const QString &roomId, std::uint64_t uid, Quorvane::Role role) override
    {
        record(e, Quorvane::JoinedEvent {roomId, uid, role});
    }
    void onUserJoined(QuorvaneEngine &e, const Quorvane::User &user) override
    {
        record(e, Quorvane::UserJoinedEvent {user});
    }
    void onUserLeft(QuorvaneEngine &e, std::uint64_t uid, Quorvane::UserLeftReason reason) override
    {
        record(e, Quorvane::UserLeftEvent {uid, reason});
    }
    void onError(QuorvaneEngine &e, const Quorvane::QuorvaneError &error) override
    {
        record(e, Quorvane::ErrorEvent {error});
    }
    void onConnectionChanged(QuorvaneEngine &e, Quorvane::ConnectionState state,
                             Quorvane::ConnectionChangedReason reason) override
    {
        record(e, Quorvane::ConnectionChangedEvent {state, reason});
    }
    void onReconnecting(QuorvaneEngine &e, const QString &roomId, std::uint64_t uid, std::int64_t elapsed) override
    {
        record(e, Quorvane::ReconnectingEvent {roomId, uid, elapsed});
    }
    void onRejoined(QuorvaneEngine &e, const QString &roomId, std::uint64_t uid, std::int64_t elapsed) override
    {
        // Carries the same arguments as onReconnecting; only the event type tells the two apart in
        // the log.
        record(e, Quorvane::RejoinedEvent {roomId, uid, elapsed});
    }
    void onRemoteVideoStateChanged(QuorvaneEngine &e, std::uint64_t uid, Quorvane::RemoteVideoState state,
                                   Quorvane::RemoteVideoStateReason reason) override
    {
        record(e, Quorvane::RemoteVideoStateChangedEvent {uid, state, reason});
    }
    void onRemoteSecondaryVideoStateChanged(QuorvaneEngine &e, std::uint64_t uid, Quorvane::RemoteVideoState state,
                                            Quorvane::RemoteVideoStateReason reason) override
    {
        // The arguments match those of the primary video callback, so using the wrong event type
        // here would compile and mix up the two streams.
        record(e, Quorvane::RemoteSecondaryVideoStateChangedEvent {uid, state, reason});
    }
    void onMessageReceived(QuorvaneEngine &e, const Quorvane::Message &message) override
    {
        record(e, Quorvane::ChatMessageEvent {message});
    }
    void onHandSignal(QuorvaneEngine &e, std::uint64_t uid, Quorvane::HandSignal signal) override
    {
        record(e, Quorvane::HandSignalEvent {uid, signal});
    }
    void onClassEnded(QuorvaneEngine &e, std::uint64_t uid) override { record(e, Quorvane::ClassEndedEvent {uid}); }
    void onHostAway(QuorvaneEngine &e, std::uint64_t uid) override { record(e, Quorvane::HostAwayEvent {uid}); }
    void onNetworkQuality(QuorvaneEngine &e, std::uint64_t uid, Quorvane::NetworkQuality tx,
                          Quorvane::NetworkQuality rx) override
    {
        // tx and rx have the same type, so swapping them would still compile; their order must
        // follow the event's members.
        record(e, Quorvane::NetworkQualityEvent {uid, tx, rx});
    }
    void onLocalAudioStateChanged(QuorvaneEngine &e, Quorvane::LocalAudioState state, std::int64_t reason) override
    {
        record(e, Quorvane::LocalAudioStateChangedEvent {state, reason});
    }
    void onLocalVideoStateChanged(QuorvaneEngine &e, Quorvane::LocalVideoState state, std::int64_t reason) override
    {
        record(e, Quorvane::LocalVideoStateChangedEvent {state, reason});
    }
    void onSpeakingChanged(QuorvaneEngine &e, const std::vector<std::uint64_t> &uids) override
    {
        record(e, Quorvane::SpeakingChangedEvent {uids});
    }
    void onRemoteMicStateChanged(QuorvaneEngine &e, std::uint64_t uid, std::optional<bool> muted) override
    {
        // An absent value is passed on as it is, so it stays distinct from false.
        record(e, Quorvane::RemoteMicStateChangedEvent {uid, muted});
    }

private:
    // Taking the general event type by value lets every override pass its own event, which is
    // converted at the call and then moved into the list.
    void record(QuorvaneEngine &engine, Quorvane::QuorvaneEvent event)
    {
        allOnMainThread = allOnMainThread && mainExecutor().isCurrent();
        engines.push_back(&engine);
        events.push_back(std::move(event));
    }
};

} // namespace qv::test
