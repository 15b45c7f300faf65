#pragma once

#include "livekit/ByteStream.h"
#include "livekit/ConnectionState.h"
#include "livekit/LocalParticipant.h"
#include "livekit/RemoteParticipant.h"
#include "livekit/RoomDelegate.h"
#include "livekit/RoomOptions.h"
#include "platform/base/Scheduler.h"

#include <chrono>
#include <memory>

namespace livekit {

namespace detail {
class RoomCore;
} // namespace detail

// One connection to a LiveKit room. The URL chooses the backend: "hub://<name>" joins the
// in-process hub of that name (livekit/hub/Hub.h), "ws(s)://" and "http(s)://" a LiveKit server.
// A room connects again once it has disconnected (or failed to connect), as a new participant;
// a connect while it is connecting, connected or reconnecting fails with AlreadyConnected and
// changes nothing.
class Room final {
public:
    // The room's own delays (the back-off between tries to join again) run on `scheduler`, which
    // must outlive the room.
    static std::shared_ptr<Room> create(RoomOptions options = {}, RoomDelegate *delegate = nullptr,
                                        qv::Scheduler &scheduler = qv::QtScheduler::shared());
    // Leaves the room without calling the delegate.
    ~Room();
    Room(const Room &) = delete;
    Room &operator=(const Room &) = delete;

    // Gets the audio device handling ready before the first room captures or plays sound.
    static void prepareAudio();
    // For the end of main, after the event loop: runs the calls queued for the main thread until
    // every room is gone or `limit` has passed, and says whether none is left. A room still leaving
    // when the process exits would run its threads on past the libraries' own teardown.
    static bool drainBeforeExit(std::chrono::milliseconds limit);

    // Once this returns, the old delegate is not being called and will not be called again. The
    // delegate is not owned; clear it before destroying it.
    void setDelegate(RoomDelegate *delegate);
    const RoomOptions &options() const;

    // Joins. On success the state is Connected, the participants already present are listed and
    // the delegate has seen the state change. An invalid URL fails with InvalidUrl before
    // anything changes.
    void connect(const QString &url, const QString &token, std::optional<ConnectOptions> options, Completion<void> done,
                 qv::Executor &where = qv::mainExecutor());
    // Leaves; while connecting, the connect fails with Cancelled. Always succeeds.
    void disconnect(Completion<void> done = {}, qv::Executor &where = qv::mainExecutor());

    ConnectionState connectionState() const;
    QString sid() const;
    QString name() const;
    std::shared_ptr<LocalParticipant> localParticipant() const;
    // In the order they joined; empty while not connected.
    std::vector<std::shared_ptr<RemoteParticipant>> remoteParticipants() const;
    std::shared_ptr<RemoteParticipant> remoteParticipant(const QString &identity) const;
    std::vector<std::shared_ptr<Participant>> activeSpeakers() const;

    // Streams of `topic` go to `handler` (held strongly until unregistered); a topic takes one
    // handler. Streams of a topic without a handler are dropped.
    qv::Result<void> registerByteStreamHandler(const QString &topic, std::shared_ptr<ByteStreamHandler> handler);
    // Once this returns, the handler is not being called.
    void unregisterByteStreamHandler(const QString &topic);

    // True on the room's event and media threads (where the delegate and renderers run).
    bool isOwnThread() const;

private:
    Room(RoomOptions options, qv::Scheduler &scheduler);

    std::unique_ptr<detail::RoomCore> core_;
};

} // namespace livekit
