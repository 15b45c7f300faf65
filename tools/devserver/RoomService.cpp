/*
 * Turns each room operation into a JSON POST to the room server. The public methods just shape the
 * request body; call() adds the room, the address and a fresh admin token, sends it and returns
 * without waiting. The outcome arrives later in a callback that logs failures, so callers never
 * learn whether an operation worked.
 */
#include "tools/devserver/RoomService.h"

#include "tools/devserver/DevServer.h"

namespace qv::devserver {

// Keeps a reference, so the credentials must outlive this object.
RoomService::RoomService(const RoomCredentials &credentials)
    : credentials_(credentials)
{}

void RoomService::call(const char *method, const QString &room, json::Json body)
{
    // Set here from the same argument the token is minted for, so the body and the token's grant
    // always name the same room.
    body["room"] = room.toStdString();
    HttpRequest request = HttpRequest::jsonPost(
        QUrl(credentials_.settings().httpUrl() + QStringLiteral("/twirp/livekit.RoomService/") + QLatin1String(method)),
        body, std::chrono::seconds(10));
    request.headers.emplace_back("Authorization", "Bearer " + credentials_.adminToken(room).toLatin1());
    const QString what = QStringLiteral("room service %1 for %2").arg(QLatin1String(method), room);
    // The callback runs after this method's arguments may be gone, so it takes its own copy of the
    // description and nothing else.
    http_.send(std::move(request), [what](Result<HttpResponse> response) {
        if (!response.ok()) {
            DevServer::log(QStringLiteral("%1 failed: %2").arg(what, response.error().message));
            return;
        }
        if (response->status == 200)
            return;
        // Twirp errors are {"code": ..., "msg": ...}; an unknown room just means nobody joined it yet.
        const auto error = json::parse(response->body);
        // A body that is not a JSON object, or has no "msg", leaves the reason empty; the status
        // is still logged.
        const QString reason =
            error.ok() && error->is_object() ? json::qstring(*error, "msg").value_or(QString()) : QString();
        DevServer::log(QStringLiteral("%1 refused (%2): %3").arg(what).arg(response->status).arg(reason));
    });
}

void RoomService::sendData(const QString &room, const json::Json &message, const QStringList &destinations)
{
    // Starts as an explicit array so that no destinations are sent as [] and not as null.
    json::Json identities = json::Json::array();
    for (const QString &identity : destinations)
        identities.push_back(identity.toStdString());
    const auto payload = json::dump(message);
    if (!payload.ok()) {
        DevServer::log(QStringLiteral("room service SendData for %1 skipped: %2").arg(room, payload.error().message));
        return;
    }
    // The data field is bytes, which protobuf's JSON form carries as base64 text.
    call("SendData", room,
         {{"data", QByteArray::fromStdString(*payload).toBase64().toStdString()},
          {"kind", "RELIABLE"},
          {"topic", kControlTopic},
          {"destinationIdentities", identities}});
}

void RoomService::removeParticipant(const QString &room, const QString &identity)
{
    call("RemoveParticipant", room, {{"identity", identity.toStdString()}});
}

void RoomService::renameParticipant(const QString &room, const QString &identity, const QString &name)
{
    call("UpdateParticipant", room, {{"identity", identity.toStdString()}, {"name", name.toStdString()}});
}

// Spells out every permission on each call, because a flag left out of a protobuf message reads as
// false. The source names are the protobuf enum names in capitals, unlike the lower-case ones in
// the join token; both lists must name the same sources for a lock to hold across a rejoin.
void RoomService::setMicrophoneAllowed(const QString &room, const QString &identity, bool allowed)
{
    // An empty source list allows every source.
    const json::Json sources =
        allowed ? json::Json::array() : json::Json {"CAMERA", "SCREEN_SHARE", "SCREEN_SHARE_AUDIO"};
    call("UpdateParticipant", room,
         {{"identity", identity.toStdString()},
          {"permission",
           {{"canSubscribe", true},
            {"canPublish", true},
            {"canPublishData", true},
            {"canUpdateMetadata", true},
            {"canPublishSources", sources}}}});
}

void RoomService::deleteRoom(const QString &room)
{
    // The body starts as an empty object; call() fills in the room, which is all this request
    // carries.
    call("DeleteRoom", room, json::Json::object());
}

} // namespace qv::devserver
