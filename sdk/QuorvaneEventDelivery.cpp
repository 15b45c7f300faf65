/*
 * Moves events from whichever thread reports them to the main thread and fans them out there. The
 * delegate, the stream and the closed flag live in a shared Target; the owner holds it strongly
 * and queued deliveries only weakly, so those lapse once the owner is gone. close() silences a
 * delivery object that still exists, while destruction finishes the stream and releases the
 * Target.
 */
#include "sdk/QuorvaneEventDelivery.h"

#include "platform/base/Executor.h"

namespace {

using namespace Quorvane;

// Calls the delegate callback that matches the event's case.
struct DelegateCall {
    // Both references are borrowed for the single std::visit call this object is built for, so it
    // must not be stored.
    QuorvaneEngineDelegate &d;
    QuorvaneEngine &e;

    // There is no catch-all overload, so a new alternative in QuorvaneEvent does not compile until
    // it gets its own line here.
    void operator()(const JoinedEvent &v) const { d.onJoined(e, v.roomId, v.uid, v.role); }
    void operator()(const UserJoinedEvent &v) const { d.onUserJoined(e, v.user); }
    void operator()(const UserLeftEvent &v) const { d.onUserLeft(e, v.uid, v.reason); }
    void operator()(const ErrorEvent &v) const { d.onError(e, v.error); }
    void operator()(const ConnectionChangedEvent &v) const { d.onConnectionChanged(e, v.state, v.reason); }
    void operator()(const ReconnectingEvent &v) const { d.onReconnecting(e, v.roomId, v.uid, v.elapsed); }
    void operator()(const RejoinedEvent &v) const { d.onRejoined(e, v.roomId, v.uid, v.elapsed); }
    void operator()(const RemoteVideoStateChangedEvent &v) const
    {
        d.onRemoteVideoStateChanged(e, v.uid, v.state, v.reason);
    }
    void operator()(const RemoteSecondaryVideoStateChangedEvent &v) const
    {
        d.onRemoteSecondaryVideoStateChanged(e, v.uid, v.state, v.reason);
    }
    void operator()(const ChatMessageEvent &v) const { d.onMessageReceived(e, v.message); }
    void operator()(const HandSignalEvent &v) const { d.onHandSignal(e, v.uid, v.signal); }
    void operator()(const ClassEndedEvent &v) const { d.onClassEnded(e, v.uid); }
    void operator()(const HostAwayEvent &v) const { d.onHostAway(e, v.uid); }
    void operator()(const NetworkQualityEvent &v) const { d.onNetworkQuality(e, v.uid, v.tx, v.rx); }
    void operator()(const LocalAudioStateChangedEvent &v) const { d.onLocalAudioStateChanged(e, v.state, v.reason); }
    void operator()(const LocalVideoStateChangedEvent &v) const { d.onLocalVideoStateChanged(e, v.state, v.reason); }
    void operator()(const SpeakingChangedEvent &v) const { d.onSpeakingChanged(e, v.uids); }
    void operator()(const RemoteMicStateChangedEvent &v) const { d.onRemoteMicStateChanged(e, v.uid, v.muted); }
};

} // namespace

// Kept apart from QuorvaneEventDelivery so that a running dispatch can outlast its owner. It has
// no lock; using it on the main thread alone is what prevents data races.
struct QuorvaneEventDelivery::Target {
    QuorvaneEngine &engine;
    qv::WeakRef<QuorvaneEngineDelegate> delegate;
    // Null until events() is first called. Events dispatched before then reach only the delegate
    // and are not replayed to the stream.
    std::shared_ptr<QuorvaneEngine::EventStream> stream;
    bool closed = false;

    // The delegate call has to stay the last step: a callback may destroy the engine, after which
    // `engine` refers to nothing.
    void dispatch(const Quorvane::QuorvaneEvent &event)
    {
        // Tested at delivery and not when posting, so an event queued before close() is stopped
        // too.
        if (closed)
            return;
        // Pushed before the delegate runs, because a callback may close or destroy the engine and
        // so finish the stream; in this order a reader still gets the event.
        if (stream)
            stream->push(event);
        // Read only now, so a delegate set or cleared meanwhile takes effect for this event.
        if (QuorvaneEngineDelegate *current = delegate.get())
            std::visit(DelegateCall {*current, engine}, event);
    }
};

// Only binds the reference and calls nothing on the engine, so an engine can build this member
// while it is itself still being constructed.
QuorvaneEventDelivery::QuorvaneEventDelivery(QuorvaneEngine &engine)
    : target_(std::make_shared<Target>(Target {engine, {}, {}, false}))
{}

QuorvaneEventDelivery::~QuorvaneEventDelivery()
{
    if (target_->stream)
        target_->stream->finish();
}

QuorvaneEngineDelegate *QuorvaneEventDelivery::delegate() const
{
    // Q_ASSERT tests the thread in debug builds only; in release builds keeping to the main thread
    // is up to the caller.
    Q_ASSERT(qv::mainExecutor().isCurrent());
    return target_->delegate.get();
}

void QuorvaneEventDelivery::setDelegate(QuorvaneEngineDelegate *delegate)
{
    Q_ASSERT(qv::mainExecutor().isCurrent());
    target_->delegate = delegate;
}

std::shared_ptr<QuorvaneEngine::EventStream> QuorvaneEventDelivery::events()
{
    Q_ASSERT(qv::mainExecutor().isCurrent());
    if (!target_->stream) {
        target_->stream = std::make_shared<QuorvaneEngine::EventStream>(kStreamCapacity);
        // A first request made after close() gets a stream that has already ended, so its reader
        // stops at once and does not wait for events that dispatch() would drop.
        if (target_->closed)
            target_->stream->finish();
    }
    return target_->stream;
}

// Reads just the target_ pointer, which does not change after construction, and so needs no lock
// on any thread. The caller must still keep this object alive until the call returns.
void QuorvaneEventDelivery::deliver(Quorvane::QuorvaneEvent event)
{
    // Posted to the main-thread dispatcher, not to the engine, with a weak guard checked there:
    // the engine may be gone by the time the event comes up. A callback may destroy the engine;
    // the lock keeps the target alive until the callback returns.
    qv::onMain([target = std::weak_ptr<Target>(target_), event = std::move(event)] {
        if (const auto alive = target.lock())
            alive->dispatch(event);
    });
}

void QuorvaneEventDelivery::close()
{
    Q_ASSERT(qv::mainExecutor().isCurrent());
    // Nothing sets this back to false, so a closed delivery cannot be reopened.
    target_->closed = true;
    if (target_->stream)
        target_->stream->finish();
}
