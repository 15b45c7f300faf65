#pragma once

#include "platform/base/HttpClient.h"
#include "tools/devserver/RoomCredentials.h"

#include <QStringList>

namespace qv::devserver {

// The business side's calls to the room server's room service (LiveKit's RoomService over Twirp
// JSON), each with an admin token for its one room. Calls do not hold up the business answer that
// caused them; a refused or failed call is logged with the room server's reason.
class RoomService {
public:
    // The topic of the control messages the service pushes into meetings.
    static constexpr const char *kControlTopic = "qv-control";

    explicit RoomService(const RoomCredentials &credentials);

    // A reliable JSON message from the server (no sender) to `destinations`, or everyone when empty.
    void sendData(const QString &room, const json::Json &message, const QStringList &destinations = {});
    void removeParticipant(const QString &room, const QString &identity);
    void renameParticipant(const QString &room, const QString &identity, const QString &name);
    // The participant's permissions with or without the microphone; everything else stays allowed.
    void setMicrophoneAllowed(const QString &room, const QString &identity, bool allowed);
    void deleteRoom(const QString &room);

private:
    void call(const char *method, const QString &room, json::Json body);

    const RoomCredentials &credentials_;
    HttpClient http_;
};

} // namespace qv::devserver
