#include "tools/meetingserver/MeetingServer.h"

#include "platform/base/Json.h"

#include <QDateTime>
#include <QHostAddress>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>

namespace qv::meetingserver {

namespace {

std::uint32_t be32At(const QByteArray &data, int offset)
{
    return (std::uint32_t(std::uint8_t(data[offset])) << 24) | (std::uint32_t(std::uint8_t(data[offset + 1])) << 16) |
           (std::uint32_t(std::uint8_t(data[offset + 2])) << 8) | std::uint32_t(std::uint8_t(data[offset + 3]));
}

void appendBE32(QByteArray &data, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        data.append(char((value >> shift) & 0xff));
}

// A JSON text of `value`; text from outside that is not valid UTF-8 becomes an empty string.
QString dumped(const json::Json &value, const char *fallback)
{
    const auto text = json::dump(value);
    return json::toQString(text ? *text : std::string(fallback));
}

QString quoted(const QString &text)
{
    return dumped(json::Json(json::toStd(text)), "\"\"");
}

} // namespace

MeetingServer::MeetingServer(QByteArray secret, QObject *parent)
    : QObject(parent)
    , secret_(std::move(secret))
{
    server_ = new QWebSocketServer(QStringLiteral("quorvane-meetingserver"), QWebSocketServer::NonSecureMode, this);
    connect(server_, &QWebSocketServer::newConnection, this, &MeetingServer::onConnection);
    mixer_.setInterval(kMixIntervalMs);
    mixer_.setTimerType(Qt::PreciseTimer);
    connect(&mixer_, &QTimer::timeout, this, &MeetingServer::mix);
    startedMs_ = QDateTime::currentMSecsSinceEpoch();
}

MeetingServer::~MeetingServer()
{
    for (auto &[name, meeting] : meetings_)
        for (auto &[uid, peer] : meeting.peers) {
            peer->socket->disconnect(this);
            peer->socket->abort();
        }
}

bool MeetingServer::listen(std::uint16_t port)
{
    if (!server_->listen(QHostAddress::LocalHost, port))
        return false;
    mixer_.start();
    return true;
}

std::uint16_t MeetingServer::port() const
{
    return server_->serverPort();
}

QString MeetingServer::url() const
{
    return QStringLiteral("ws://127.0.0.1:%1/meeting").arg(port());
}

MeetingServer::Peer *MeetingServer::peerOf(QWebSocket *socket)
{
    for (auto &[name, meeting] : meetings_)
        for (auto &[uid, peer] : meeting.peers)
            if (peer->socket == socket)
                return peer.get();
    return nullptr;
}

MeetingServer::Meeting *MeetingServer::meetingOf(const Peer &peer)
{
    const auto found = meetings_.find(peer.seat.meeting);
    return found == meetings_.end() ? nullptr : &found->second;
}

void MeetingServer::onConnection()
{
    while (QWebSocket *socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        const QString token =
            QUrlQuery(socket->requestUrl()).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
        const auto seat = verifyMeetingToken(token, secret_, QDateTime::currentSecsSinceEpoch());
        if (!seat) {
            socket->close(QWebSocketProtocol::CloseCode(4001), QStringLiteral("会议凭证无效"));
            connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            continue;
        }
        Meeting &meeting = meetings_[seat->meeting];
        if (auto old = meeting.peers.find(seat->uid); old != meeting.peers.end()) {
            // The same seat again replaces its earlier connection.
            QWebSocket *previous = old->second->socket;
            previous->disconnect(this);
            meeting.peers.erase(old);
            previous->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("已在别处加入会议"));
            previous->deleteLater();
        }
        auto peer = std::make_unique<Peer>();
        peer->socket = socket;
        peer->seat = *seat;
        Peer *raw = peer.get();
        meeting.peers[seat->uid] = std::move(peer);
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, raw](const QString &text) { onText(*raw, text); });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this, raw](const QByteArray &data) { onBinary(*raw, data); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] { onGone(socket); });

        socket->sendTextMessage(
            QStringLiteral("{\"t\":\"joined\",\"self\":{\"uid\":%1,\"role\":%2},\"participants\":%3,"
                           "\"room\":{\"recording\":%4}}")
                .arg(seat->uid)
                .arg(quoted(seat->role), rosterJson(meeting),
                     meeting.recording ? QStringLiteral("true") : QStringLiteral("false")));
        for (const auto &[key, message] : meeting.tracks)
            socket->sendTextMessage(message);
        for (const auto &[uid, other] : meeting.peers)
            if (other->screen && uid != seat->uid)
                socket->sendTextMessage(QStringLiteral("{\"t\":\"screen-state\",\"active\":true,\"uid\":%1}").arg(uid));
        broadcast(meeting, QStringLiteral("{\"t\":\"roster\",\"participants\":%1}").arg(rosterJson(meeting)),
                  seat->uid);
    }
}

QString MeetingServer::rosterJson(const Meeting &meeting) const
{
    QStringList entries;
    for (const auto &[uid, peer] : meeting.peers)
        entries << QStringLiteral("{\"uid\":%1,\"name\":%2,\"role\":%3,\"muted\":%4,\"camera\":%5,\"screen\":%6,"
                                  "\"isGuest\":%7}")
                       .arg(uid)
                       .arg(quoted(peer->seat.name), quoted(peer->seat.role),
                            peer->muted ? QStringLiteral("true") : QStringLiteral("false"),
                            peer->camera ? QStringLiteral("true") : QStringLiteral("false"),
                            peer->screen ? QStringLiteral("true") : QStringLiteral("false"),
                            peer->seat.role == QStringLiteral("guest") ? QStringLiteral("true")
                                                                       : QStringLiteral("false"));
    return u'[' + entries.join(u',') + u']';
}

void MeetingServer::broadcast(Meeting &meeting, const QString &text, std::uint32_t except)
{
    for (const auto &[uid, peer] : meeting.peers)
        if (uid != except)
            peer->socket->sendTextMessage(text);
}

void MeetingServer::sendRoster(Meeting &meeting)
{
    broadcast(meeting, QStringLiteral("{\"t\":\"roster\",\"participants\":%1}").arg(rosterJson(meeting)));
}

void MeetingServer::stopShare(Meeting &meeting, Peer &peer)
{
    if (!peer.screen)
        return;
    peer.screen = false;
    meeting.tracks.erase(QString::number(peer.seat.uid) + QStringLiteral("-screen"));
    broadcast(meeting, QStringLiteral("{\"t\":\"track-end\",\"uid\":%1,\"kind\":\"screen\"}").arg(peer.seat.uid));
    broadcast(meeting, QStringLiteral("{\"t\":\"screen-state\",\"active\":false,\"uid\":%1}").arg(peer.seat.uid));
}

void MeetingServer::onText(Peer &peer, const QString &text)
{
    Meeting *meeting = meetingOf(peer);
    const auto parsed = json::parse(text.toUtf8());
    if (!meeting || !parsed || !parsed->is_object())
        return;
    const json::Json &m = *parsed;
    const std::string type = json::string(m, "t").value_or("");
    const std::uint32_t self = peer.seat.uid;
    if (type == "state") {
        peer.muted = json::boolean(m, "muted").value_or(peer.muted);
        const bool camera = json::boolean(m, "camera").value_or(peer.camera);
        if (peer.camera && !camera) {
            meeting->tracks.erase(QString::number(self) + QStringLiteral("-camera"));
            broadcast(*meeting, QStringLiteral("{\"t\":\"track-end\",\"uid\":%1,\"kind\":\"camera\"}").arg(self), self);
        }
        peer.camera = camera;
        if (peer.muted)
            peer.audio.clear();
        sendRoster(*meeting);
    } else if (type == "sub") {
        peer.cams.clear();
        if (m.contains("cams") && m.at("cams").is_array())
            for (const auto &uid : m.at("cams"))
                if (const auto value = json::toUInt64(uid); value && *value <= 0xffffffffu)
                    peer.cams.insert(std::uint32_t(*value));
        peer.subScreen = json::boolean(m, "screen").value_or(false);
    } else if (type == "need-key") {
        const auto uid = json::uint64(m, "uid");
        const QString kind = json::qstring(m, "kind").value_or(QStringLiteral("camera"));
        if (uid)
            if (const auto target = meeting->peers.find(std::uint32_t(*uid)); target != meeting->peers.end())
                target->second->socket->sendTextMessage(
                    QStringLiteral("{\"t\":\"need-key\",\"uid\":%1,\"kind\":%2}").arg(*uid).arg(quoted(kind)));
    } else if (type == "track") {
        json::Json track = m;
        track["uid"] = self;
        const QString kind = json::qstring(m, "kind").value_or(QStringLiteral("camera"));
        const QString message = dumped(track, "{}");
        meeting->tracks[QString::number(self) + u'-' + kind] = message;
        broadcast(*meeting, message, self);
    } else if (type == "screen-start") {
        for (const auto &[uid, other] : meeting->peers)
            if (other->screen && uid != self) {
                peer.socket->sendTextMessage(
                    QStringLiteral("{\"t\":\"error\",\"code\":\"SCREEN_BUSY\",\"message\":\"已有其他人在共享屏幕\"}"));
                return;
            }
        peer.screen = true;
        broadcast(*meeting,
                  QStringLiteral("{\"t\":\"screen-state\",\"active\":true,\"uid\":%1,\"width\":%2,\"height\":%3}")
                      .arg(self)
                      .arg(json::int64(m, "width").value_or(0))
                      .arg(json::int64(m, "height").value_or(0)));
        sendRoster(*meeting);
    } else if (type == "screen-stop") {
        stopShare(*meeting, peer);
        sendRoster(*meeting);
    }
}

void MeetingServer::onBinary(Peer &peer, const QByteArray &data)
{
    Meeting *meeting = meetingOf(peer);
    if (!meeting || data.isEmpty())
        return;
    const auto tag = std::uint8_t(data[0]);
    if (tag == 0xA1) {
        if (data.size() > 9 && !peer.muted) {
            peer.audio.push_back(data.mid(9, kChunkBytes));
            while (peer.audio.size() > 5) // keep the delay bounded when a sender runs fast
                peer.audio.pop_front();
        }
        return;
    }
    if ((tag != 0xB1 && tag != 0xB2) || data.size() <= 20 || be32At(data, 4) != peer.seat.uid)
        return;
    const bool screen = tag == 0xB2;
    if (screen && !peer.screen)
        return;
    for (const auto &[uid, other] : meeting->peers)
        if (uid != peer.seat.uid && (screen ? other->subScreen : other->cams.count(peer.seat.uid) > 0))
            other->socket->sendBinaryMessage(data);
}

void MeetingServer::mix()
{
    const auto timestamp = std::uint32_t(QDateTime::currentMSecsSinceEpoch() - startedMs_);
    for (auto &[name, meeting] : meetings_) {
        std::map<std::uint32_t, QByteArray> chunks;
        for (auto &[uid, peer] : meeting.peers)
            if (!peer->audio.empty()) {
                chunks[uid] = peer->audio.front();
                peer->audio.pop_front();
            }
        if (chunks.empty())
            continue;
        for (auto &[uid, listener] : meeting.peers) {
            std::vector<int> sum(kChunkBytes / 2, 0);
            bool any = false;
            for (const auto &[speaker, chunk] : chunks) {
                if (speaker == uid)
                    continue;
                any = true;
                for (int i = 0; i + 1 < chunk.size() && i / 2 < int(sum.size()); i += 2)
                    sum[i / 2] += std::int16_t(std::uint16_t(std::uint8_t(chunk[i])) |
                                               (std::uint16_t(std::uint8_t(chunk[i + 1])) << 8));
            }
            if (!any)
                continue;
            QByteArray frame;
            frame.reserve(9 + kChunkBytes);
            frame.append(char(0xA2));
            appendBE32(frame, listener->mixSeq++);
            appendBE32(frame, timestamp);
            for (const int value : sum) {
                const auto sample = std::int16_t(std::clamp(value, -32768, 32767));
                frame.append(char(std::uint16_t(sample) & 0xff));
                frame.append(char(std::uint16_t(sample) >> 8));
            }
            listener->socket->sendBinaryMessage(frame);
        }
    }
}

void MeetingServer::onGone(QWebSocket *socket)
{
    for (auto it = meetings_.begin(); it != meetings_.end(); ++it) {
        Meeting &meeting = it->second;
        for (auto peer = meeting.peers.begin(); peer != meeting.peers.end(); ++peer) {
            if (peer->second->socket != socket)
                continue;
            const std::uint32_t uid = peer->first;
            stopShare(meeting, *peer->second);
            meeting.peers.erase(peer);
            for (const QString kind : {QStringLiteral("camera")})
                if (meeting.tracks.erase(QString::number(uid) + u'-' + kind))
                    broadcast(meeting,
                              QStringLiteral("{\"t\":\"track-end\",\"uid\":%1,\"kind\":\"%2\"}").arg(uid).arg(kind));
            sendRoster(meeting);
            if (meeting.peers.empty())
                meetings_.erase(it);
            socket->deleteLater();
            return;
        }
    }
    socket->deleteLater();
}

bool MeetingServer::endMeeting(const QString &name)
{
    const auto found = meetings_.find(name);
    if (found == meetings_.end())
        return false;
    std::vector<QWebSocket *> sockets;
    for (const auto &[uid, peer] : found->second.peers)
        sockets.push_back(peer->socket);
    for (QWebSocket *socket : sockets) {
        socket->sendTextMessage(QStringLiteral("{\"t\":\"ended\"}"));
        socket->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("会议已结束"));
    }
    return true;
}

bool MeetingServer::setRecording(const QString &name, bool recording)
{
    const auto found = meetings_.find(name);
    if (found == meetings_.end())
        return false;
    found->second.recording = recording;
    broadcast(found->second, QStringLiteral("{\"t\":\"record-state\",\"recording\":%1}")
                                 .arg(recording ? QStringLiteral("true") : QStringLiteral("false")));
    return true;
}

bool MeetingServer::dropConnection(const QString &name, std::uint32_t uid, bool abrupt)
{
    const auto found = meetings_.find(name);
    if (found == meetings_.end())
        return false;
    const auto peer = found->second.peers.find(uid);
    if (peer == found->second.peers.end())
        return false;
    if (abrupt)
        peer->second->socket->abort();
    else
        peer->second->socket->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("服务端关闭了连接"));
    return true;
}

} // namespace qv::meetingserver
