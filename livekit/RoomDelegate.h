#pragma once

#include "livekit/ConnectionState.h"
#include "livekit/LocalParticipant.h"
#include "livekit/RemoteParticipant.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace livekit {

class Room;

// What a room reports. Every callback runs on the room's event thread, one at a time, in the
// order the server's events happened; each does nothing unless overridden. A callback must not
// wait for a thread that may be calling Room::setDelegate (post to it instead).
class RoomDelegate {
public:
    virtual ~RoomDelegate() = default;

    virtual void onConnectionStateChanged(Room &, ConnectionState /*state*/, ConnectionState /*previous*/) {}
    // The signal connection dropped and the room tries to resume it.
    virtual void onReconnecting(Room &) {}
    virtual void onReconnected(Room &) {}
    // connect() failed (not when it was cancelled by disconnect()).
    virtual void onFailedToConnect(Room &, const qv::Error & /*error*/) {}
    // The connection ended: without an error when disconnect() ended it, else with why (an
    // ErrorCode such as ParticipantRemoved, RoomDeleted, DuplicateIdentity or Cancelled).
    virtual void onDisconnected(Room &, const std::optional<qv::Error> & /*error*/) {}

    // A participant joined after this room connected. Those already present at connect are in
    // Room::remoteParticipants() when the state becomes Connected and are not announced.
    virtual void onParticipantConnected(Room &, const std::shared_ptr<RemoteParticipant> &) {}
    // After its tracks were unsubscribed and unpublished.
    virtual void onParticipantDisconnected(Room &, const std::shared_ptr<RemoteParticipant> &) {}
    virtual void onParticipantNameChanged(Room &, const std::shared_ptr<Participant> &) {}
    virtual void onParticipantMetadataChanged(Room &, const std::shared_ptr<Participant> &) {}
    // `changed` holds the keys that changed with their new values (empty for a removed key).
    virtual void onParticipantAttributesChanged(Room &, const std::shared_ptr<Participant> &,
                                                const Attributes & /*changed*/)
    {}
    virtual void onParticipantPermissionsChanged(Room &, const std::shared_ptr<Participant> &) {}
    virtual void onConnectionQualityChanged(Room &, const std::shared_ptr<Participant> &, ConnectionQuality) {}
    // The participants speaking now, loudest first; the local one included when it speaks.
    virtual void onActiveSpeakersChanged(Room &, const std::vector<std::shared_ptr<Participant>> &) {}

    virtual void onTrackPublished(Room &, const std::shared_ptr<RemoteParticipant> &,
                                  const std::shared_ptr<RemoteTrackPublication> &)
    {}
    virtual void onTrackUnpublished(Room &, const std::shared_ptr<RemoteParticipant> &,
                                    const std::shared_ptr<RemoteTrackPublication> &)
    {}
    virtual void onTrackSubscribed(Room &, const std::shared_ptr<RemoteParticipant> &,
                                   const std::shared_ptr<RemoteTrackPublication> &, const std::shared_ptr<Track> &)
    {}
    virtual void onTrackUnsubscribed(Room &, const std::shared_ptr<RemoteParticipant> &,
                                     const std::shared_ptr<RemoteTrackPublication> &, const std::shared_ptr<Track> &)
    {}
    // A local or remote publication was muted or unmuted.
    virtual void onTrackMuted(Room &, const std::shared_ptr<Participant> &, const std::shared_ptr<TrackPublication> &,
                              bool /*muted*/)
    {}
    virtual void onLocalTrackPublished(Room &, const std::shared_ptr<LocalParticipant> &,
                                       const std::shared_ptr<LocalTrackPublication> &)
    {}
    // Also when the server withdrew the track.
    virtual void onLocalTrackUnpublished(Room &, const std::shared_ptr<LocalParticipant> &,
                                         const std::shared_ptr<LocalTrackPublication> &)
    {}

    // `participant` is none for data the server itself sent.
    virtual void onDataReceived(Room &, const QByteArray & /*data*/,
                                const std::shared_ptr<RemoteParticipant> & /*participant*/, const QString & /*topic*/)
    {}
};

} // namespace livekit
