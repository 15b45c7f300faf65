/*
 * Passes screen-share media and annotation events between the WebSocket connections of a room. A
 * connection starts without a role; a join that the authorizer accepts makes it a sender, a
 * receiver or an annotation client, and what it sends later is handled by that role. A room
 * remembers its current sender, last resize and running group of pictures so that a late receiver
 * can start decoding, and its annotation events so that a returning client can catch up. For a
 * receiver that reads too slowly pictures are dropped, but a text that does not fit ends the
 * connection.
 */
#include "tools/devserver/MediaRelay.h"

#include "sdk/ScreenShare/ShareCodec.h"
#include "sdk/ScreenShare/ShareStepStamps.h"
#include "tools/devserver/DevServer.h"
#include "tools/net/WebSocketBacklog.h"

#include <QWebSocket>
#include <QWebSocketServer>

#include <chrono>

namespace qv::devserver {

namespace {

std::string utf8(const QString &text)
{
    return text.toStdString();
}

std::int64_t steadyUs()
{
    // The steady clock does not jump when the system time is set, so the difference of two stamps
    // is real elapsed time.
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The client id an honest annotation client of that seat writes.
std::string seatClientId(const RelaySeat &seat)
{
    // A seat with uid 5001 gives "mac-5001".
    return "mac-" + std::to_string(seat.uid);
}

} // namespace

MediaRelay::MediaRelay(Authorizer authorizer, Clock &clock, QObject *parent)
    : QObject(parent)
    , authorizer_(std::move(authorizer))
    , clock_(clock)
    , server_(new QWebSocketServer(QStringLiteral("quorvane-devserver relay"), QWebSocketServer::NonSecureMode, this))
{
    connect(server_, &QWebSocketServer::newConnection, this, &MediaRelay::accept);
}

MediaRelay::~MediaRelay() = default;

bool MediaRelay::listen(quint16 port)
{
    // Reachable from this machine alone. With port 0 the system picks a free port, which port()
    // then returns.
    return server_->listen(QHostAddress::LocalHost, port);
}

quint16 MediaRelay::port() const
{
    return server_->serverPort();
}

QString MediaRelay::errorString() const
{
    return server_->errorString();
}

void MediaRelay::accept()
{
    // Takes whatever is waiting, so one signal may serve several connections.
    while (QWebSocket *socket = server_->nextPendingConnection()) {
        // The socket belongs to the server at first; from here the relay owns it until gone()
        // schedules its deletion.
        socket->setParent(this);
        socket->setMaxAllowedIncomingMessageSize(quint64(kMaxIncomingMessageBytes));
        // An address without a path gives an empty one, so both that and "/" count as the root. A
        // refused socket has no entry in peers_ and no handlers, so it has to be deleted here.
        if (socket->requestUrl().path() != QLatin1String("/") && !socket->requestUrl().path().isEmpty()) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("unknown path"));
            socket->deleteLater();
            continue;
        }
        // The entry has to exist before messages arrive, because text() and binary() ignore a
        // socket they cannot find.
        peers_[socket] = Peer {};
        connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString &m) { text(socket, m); });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this, socket](const QByteArray &d) { binary(socket, d); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] { gone(socket); });
    }
}

void MediaRelay::send(QWebSocket *socket, const json::Json &message)
{
    if (const auto text = json::dump(message); text.ok())
        sendText(socket, json::toQString(text.value()));
}

// Like send(), but for JSON that keeps its member order. In both, a message that cannot be
// serialised is dropped.
void MediaRelay::sendOrdered(QWebSocket *socket, const json::OrderedJson &message)
{
    if (const auto text = json::dump(message); text.ok())
        sendText(socket, json::toQString(text.value()));
}

void MediaRelay::sendText(QWebSocket *socket, const QString &text)
{
    // A lost text would leave the client with a wrong picture of the share or the canvas, so a
    // client too far behind is cut off and can join afresh.
    if (!net::sendOrCut(*socket, text, kMaxQueuedBytes))
        DevServer::log(
            QStringLiteral("relay: cut off a connection that has not taken %1 bytes").arg(socket->bytesToWrite()));
}

std::vector<QWebSocket *> MediaRelay::peersOf(const QString &roomId, Role role) const
{
    // The caller gets its own list, so gone() may remove a peer from peers_ while the caller is
    // still sending. Sockets are deleted later from the event loop, which keeps the listed
    // pointers usable until then.
    std::vector<QWebSocket *> out;
    for (const auto &[socket, peer] : peers_)
        if (peer.role == role && peer.roomId == roomId)
            out.push_back(socket);
    return out;
}

void MediaRelay::text(QWebSocket *socket, const QString &message)
{
    const auto it = peers_.find(socket);
    if (it == peers_.end())
        return;
    // Parsed with the member order kept, since an annotation event is passed on with its members
    // as the client ordered them.
    auto parsed = json::parseOrdered(utf8(message));
    if (!parsed.ok() || !parsed->is_object() || !parsed->contains("type") || !(*parsed)["type"].is_string()) {
        DevServer::log(QStringLiteral("relay: ignored a text that is no JSON object with a \"type\""));
        return;
    }
    const std::string type = (*parsed)["type"].get<std::string>();
    // A copy, because a send further down may end the connection and remove the entry from peers_.
    const Peer peer = it->second;
    // Before it has joined, a connection gets no answer to other messages. Once it has a role a
    // second join is ignored, so changing role or room takes a new connection.
    if (peer.role == Role::none) {
        if (type == "join")
            join(socket, json::Json(parsed.value()));
        return;
    }
    const auto roomIt = rooms_.find(peer.roomId);
    if (roomIt == rooms_.end())
        return;
    Room &room = roomIt->second;
    // A sender that another one replaced keeps its role but is no longer room.sender, so its
    // resize and stop must not touch the new share.
    if (peer.role == Role::sender && room.sender == socket) {
        if (type == "resize") {
            const json::Json resize = json::Json(parsed.value());
            const auto width = json::int64(resize, "width");
            const auto height = json::int64(resize, "height");
            if (!width || !height)
                return;
            // Built anew from the two numbers, so other members the sender added do not reach
            // receivers. It is kept for receivers that join later.
            room.lastResize = json::Json {{"type", "resize"}, {"width", *width}, {"height", *height}};
            for (QWebSocket *receiver : peersOf(peer.roomId, Role::receiver))
                send(receiver, *room.lastResize);
        } else if (type == "stop") {
            endShare(peer.roomId, room);
        }
    } else if (peer.role == Role::receiver && type == "resync") {
        // Sends the kept group again, giving a decoder that lost its place a picture to start from
        // without waiting for the next group.
        replay(socket, room);
    } else if (peer.role == Role::annot) {
        if (type == "ping")
            send(socket, json::Json {{"type", "pong"}});
        else if (type == "annot")
            annotationEvent(socket, peer, std::move(parsed).value());
    }
}

void MediaRelay::refuse(QWebSocket *socket, int code, const char *message)
{
    // The error goes out before the close, so the client can read the code. The socket stays in
    // peers_ without a role until it disconnects.
    send(socket, json::Json {{"type", "error"}, {"code", code}, {"message", message}});
    socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QString::fromLatin1(message));
}

void MediaRelay::join(QWebSocket *socket, const json::Json &message)
{
    const auto roomId = json::qstring(message, "roomId");
    const auto roleText = json::string(message, "role");
    Role role = Role::none;
    if (roleText == "sender")
        role = Role::sender;
    else if (roleText == "receiver")
        role = Role::receiver;
    else if (roleText == "annot")
        role = Role::annot;
    if (!roomId || roomId->isEmpty() || role == Role::none) {
        DevServer::log(QStringLiteral("relay: refused a join without a room or a known role"));
        refuse(socket, 400, "bad join");
        return;
    }
    // A missing token is passed on as an empty string, leaving the decision to the authorizer.
    const auto seat = authorizer_(*roomId, json::qstring(message, "roomToken").value_or(QString()));
    if (!seat) {
        DevServer::log(QStringLiteral("relay: refused a join to %1: unauthorized").arg(*roomId));
        refuse(socket, 401, "unauthorized");
        return;
    }
    const QString sessionId = json::qstring(message, "sessionId").value_or(QString());
    Peer &peer = peers_[socket];
    peer.role = role;
    peer.roomId = *roomId;
    peer.clientId = json::qstring(message, "clientId").value_or(QString());
    peer.seat = *seat;
    // Creates the room on its first accepted join; refused joins leave no room behind.
    Room &room = rooms_[*roomId];
    // Dereferencing roleText is valid here because a role other than none means that the text
    // matched.
    DevServer::log(
        QStringLiteral("relay: %1 joined %2 as %3").arg(peer.clientId, *roomId).arg(QString::fromStdString(*roleText)));
    if (role == Role::annot) {
        // Without "sinceSeq" the count starts at 0, which asks for the whole kept history.
        const std::int64_t sinceSeq = json::int64(message, "sinceSeq").value_or(0);
        joinAnnotation(socket, room, sessionId, sinceSeq, seat->host);
    } else {
        joinShare(socket, room, role, sessionId, seat->host);
    }
}

void MediaRelay::joinShare(QWebSocket *socket, Room &room, Role role, const QString &sessionId, bool host)
{
    const QString roomId = peers_[socket].roomId;
    // A late receiver gets the share in the order it needs: that it started, its size, then the
    // pictures.
    if (role == Role::receiver) {
        send(socket, json::Json {{"type", "joined"}, {"role", "receiver"}});
        if (!room.shareSessionId.isEmpty()) {
            send(socket, json::Json {{"type", "share.started"}, {"sessionId", utf8(room.shareSessionId)}});
            if (room.lastResize)
                send(socket, *room.lastResize);
            replay(socket, room);
        }
        return;
    }
    // Saved before it is overwritten, because the event below has to name the share that was
    // replaced.
    const QString previous = room.shareSessionId;
    room.sender = socket;
    room.shareSessionId = sessionId.isEmpty() ? QStringLiteral("share-%1").arg(nextShareSession_++) : sessionId;
    // The kept pictures belong to the earlier stream and cannot lead into the new one, so nothing
    // is kept until a picture starts a group.
    room.gop.clear();
    room.gopBytes = 0;
    room.gopValid = false;
    room.lastResize.reset();
    send(socket, json::Json {{"type", "joined"}, {"role", "sender"}, {"sessionId", utf8(room.shareSessionId)}});
    const json::Json event = previous.isEmpty()
                                 ? json::Json {{"type", "share.started"}, {"sessionId", utf8(room.shareSessionId)}}
                                 : json::Json {{"type", "share.replaced"},
                                               {"oldSessionId", utf8(previous)},
                                               {"sessionId", utf8(room.shareSessionId)}};
    // With no share before, receivers hear "share.started"; when session A gives way to B they
    // hear "share.replaced" with both ids. A sender that joins again under the same id while its
    // share still stands causes no event.
    if (previous != room.shareSessionId)
        for (QWebSocket *receiver : peersOf(roomId, Role::receiver))
            send(receiver, event);
    // The canvas is the host's: a participant's share leaves it and its history alone.
    if (host && !sessionId.isEmpty())
        changeAnnotationSession(roomId, room, sessionId);
}

void MediaRelay::endShare(const QString &roomId, Room &room)
{
    if (room.shareSessionId.isEmpty())
        return;
    // Sent before the reset, since the message carries the session id that is cleared below. The
    // annotation session and its events are left as they are.
    for (QWebSocket *receiver : peersOf(roomId, Role::receiver))
        send(receiver, json::Json {{"type", "share.ended"}, {"sessionId", utf8(room.shareSessionId)}});
    room.sender = nullptr;
    room.shareSessionId.clear();
    room.gop.clear();
    room.gopBytes = 0;
    room.gopValid = false;
    room.lastResize.reset();
}

void MediaRelay::replay(QWebSocket *receiver, const Room &room)
{
    if (!replayGop_) {
        DevServer::log(QStringLiteral("relay: group of pictures withheld"));
        return;
    }
    // Whole or not at all: the pictures after a group cut short could not be decoded.
    if (!net::fits(*receiver, room.gopBytes, kMaxQueuedBytes)) {
        DevServer::log(QStringLiteral("relay: group of pictures not replayed to a receiver holding %1 bytes unread")
                           .arg(receiver->bytesToWrite()));
        return;
    }
    // The room for the whole group was checked above, so the pictures go out without a check for
    // each.
    for (const QByteArray &accessUnit : room.gop)
        receiver->sendBinaryMessage(accessUnit);
    // With the group sent, the receiver can decode what follows. An empty group gives it no
    // starting point, so a wait stays in force.
    if (!room.gop.empty())
        peers_[receiver].awaitingGroup = false;
}

void MediaRelay::forward(QWebSocket *receiver, Peer &peer, const QByteArray &data, bool audio, bool startsGroup)
{
    // After a loss the receiver's decoder can only start again at the first picture of a group.
    if (!audio && peer.awaitingGroup && !startsGroup)
        return;
    const bool sent = net::sendDroppable(*receiver, data, kMaxQueuedBytes);
    // A dropped picture starts the wait, the pictures after it are skipped, and the next group
    // start that gets through ends it. If that one is dropped too, the wait goes on. Lost audio
    // has no effect on it.
    if (!audio)
        peer.awaitingGroup = !sent;
}

void MediaRelay::binary(QWebSocket *socket, const QByteArray &data)
{
    const auto it = peers_.find(socket);
    // Media from receivers, annotation clients and connections that have not joined is ignored,
    // and so, below, is media from a replaced sender.
    if (it == peers_.end() || it->second.role != Role::sender)
        return;
    const auto roomIt = rooms_.find(it->second.roomId);
    if (roomIt == rooms_.end() || roomIt->second.sender != socket)
        return;
    Room &room = roomIt->second;
    // A message of at least two bytes that starts with 2 is audio; anything else, even a single
    // byte 2, is handled as video.
    const bool audio = data.size() >= 2 && data[0] == '\x02';
    // Zero doubles as "no stamp wanted", which the check at the end relies on.
    const std::int64_t cameAtUs = stampVideo_ && !audio ? steadyUs() : 0;
    // An access unit that names its codec (a random-access picture or parameter sets) starts a group.
    const bool startsGroup = !audio && Quorvane::ShareCodecs::sniff(data);
    if (!audio) {
        if (startsGroup) {
            room.gop.clear();
            room.gopBytes = 0;
            room.gopValid = true;
        }
        // Checked before adding, so the kept group stays within both bounds. The picture that
        // would break one empties the group, and later ones are not kept until a new group starts.
        // Receivers already connected still get these pictures below; just joining and resyncing
        // have no group to replay.
        if (room.gopValid && (room.gopBytes + data.size() > kMaxGopBytes || room.gop.size() >= kMaxGopFrames)) {
            DevServer::log(
                QStringLiteral("relay: group of pictures over its bound, none kept until the next keyframe"));
            room.gop.clear();
            room.gopBytes = 0;
            room.gopValid = false;
        }
        if (room.gopValid) {
            room.gop.push_back(data);
            room.gopBytes += data.size();
        }
    }
    const QString roomId = it->second.roomId;
    for (auto &[receiver, peer] : peers_)
        if (peer.role == Role::receiver && peer.roomId == roomId)
            forward(receiver, peer, data, audio, startsGroup);
    // The second stamp is taken after the picture was handed to the receivers, so out minus in is
    // the time spent in the relay.
    if (cameAtUs)
        DevServer::log(QLatin1String(kVideoStampTag) + QStringLiteral("in=%1 out=%2 key=%3")
                                                           .arg(cameAtUs)
                                                           .arg(steadyUs())
                                                           .arg(Quorvane::ShareStepStamps::key(data)));
}

void MediaRelay::gone(QWebSocket *socket)
{
    const auto it = peers_.find(socket);
    if (it != peers_.end()) {
        // Copied before the erase, because the room id and role are still needed afterwards.
        const Peer peer = it->second;
        peers_.erase(it);
        const auto roomIt = rooms_.find(peer.roomId);
        // The share ends when its current sender leaves, not when a replaced one does. The room
        // itself stays, so its annotation history is there for clients that come back.
        if (peer.role == Role::sender && roomIt != rooms_.end() && roomIt->second.sender == socket)
            endShare(peer.roomId, roomIt->second);
    }
    // Deletion waits for the event loop because this runs inside the socket's own disconnected
    // signal.
    socket->deleteLater();
}

void MediaRelay::joinAnnotation(QWebSocket *socket, Room &room, const QString &sessionId, std::int64_t sinceSeq,
                                bool host)
{
    const QString roomId = peers_[socket].roomId;
    // A host that brings another session id moves the room to it before the answer is built, so
    // "joined" already names the new session. The host's socket is passed along to spare it a
    // "session.changed" for its own change.
    if (host && !sessionId.isEmpty())
        changeAnnotationSession(roomId, room, sessionId, socket);
    sendOrdered(socket, json::OrderedJson {{"type", "joined"},
                                           {"pong", true},
                                           {"heartbeatMs", kHeartbeatMs},
                                           {"sessionId", utf8(room.annotSessionId)}});
    const bool sameSession = sessionId == room.annotSessionId;
    if (!sameSession && !room.annotSessionId.isEmpty())
        send(socket, json::Json {{"type", "session.changed"}, {"sessionId", utf8(room.annotSessionId)}});
    // A sequence number counts within one session. A client that rejoins session A with sinceSeq 7
    // gets 8 and 9 if 9 is the latest; if the room has moved on to B, its 7 means nothing there
    // and it gets the kept events of B from the start.
    const std::int64_t after = sameSession ? sinceSeq : 0;
    for (const auto &[seq, text] : room.events)
        if (seq > after)
            sendText(socket, QString::fromUtf8(text));
}

void MediaRelay::changeAnnotationSession(const QString &roomId, Room &room, const QString &sessionId,
                                         QWebSocket *joiner)
{
    // A host that reconnects with the same id keeps the history and the numbering.
    if (sessionId == room.annotSessionId)
        return;
    room.annotSessionId = sessionId;
    // Numbering and history are reset together, so a number from the old session cannot be mixed
    // up with the new events.
    room.nextSeq = 1;
    room.events.clear();
    for (QWebSocket *client : peersOf(roomId, Role::annot))
        if (client != joiner)
            send(client, json::Json {{"type", "session.changed"}, {"sessionId", utf8(sessionId)}});
}

void MediaRelay::annotationEvent(QWebSocket *socket, const Peer &peer, json::OrderedJson event)
{
    Room &room = rooms_[peer.roomId];
    // Receivers trust an event's sender by its client id, so it is the seat's, never the sender's word.
    event["clientId"] = seatClientId(peer.seat);
    // The relay numbers the events itself, which gives the clients of a room one common order
    // whatever the senders wrote in "seq".
    const std::int64_t seq = room.nextSeq++;
    event["seq"] = seq;
    event["sessionId"] = utf8(room.annotSessionId);
    event["t"] = clock_.nowMs();
    const auto text = json::dump(event);
    if (!text.ok())
        return;
    // The serialised text is what is stored, so a client that catches up later receives the same
    // text as those connected now.
    const QByteArray stamped = QByteArray::fromStdString(text.value());
    room.events.add(seq, stamped);
    // The sender is left out, as the event came from it.
    for (QWebSocket *client : peersOf(peer.roomId, Role::annot))
        if (client != socket)
            sendText(client, QString::fromUtf8(stamped));
}

} // namespace qv::devserver
