/*
 * Runs meetings over WebSockets: it admits seats by token, relays state, track announcements and
 * video among the members, and mixes their audio on a timer. onConnection puts a Peer into its
 * Meeting, onText changes its state and subscriptions, onBinary queues audio or forwards video,
 * and onGone takes the peer out, and the meeting with its last peer. Text and media are sent by
 * separate helpers: a peer that lags loses media frames, and its video then resumes at a key
 * frame. Roster changes are gathered and sent at intervals rather than one by one.
 */
#include "tools/meetingserver/MeetingServer.h"

#include "platform/base/Json.h"
#include "tools/net/WebSocketBacklog.h"

#include <QHostAddress>
#include <QUrlQuery>
#include <QWebSocket>
#include <QWebSocketServer>

#include <algorithm>

namespace qv::meetingserver {

namespace {

// The bytes go through uint8_t because char may be signed, and 0xFF would otherwise spread into
// the higher bits. Bytes 00 00 01 02 give 258. The caller must make sure that offset + 3 lies
// inside the data.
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

// Gives a complete JSON string with its quotes and escapes, so names and roles can be put into the
// message templates: a"b becomes "a\"b".
QString quoted(const QString &text)
{
    return dumped(json::Json(json::toStd(text)), "\"\"");
}

QString rosterMessage(const QString &participants)
{
    return QStringLiteral("{\"t\":\"roster\",\"participants\":%1}").arg(participants);
}

// One key per member and kind, such as 7-camera, so a new announcement replaces the earlier one
// and both ending paths can find it.
QString trackKey(std::uint32_t uid, const QString &kind)
{
    return QString::number(uid) + u'-' + kind;
}

QString trackEnd(std::uint32_t uid, const QString &kind)
{
    return QStringLiteral("{\"t\":\"track-end\",\"uid\":%1,\"kind\":%2}").arg(uid).arg(quoted(kind));
}

QString needKey(std::uint32_t uid, const QString &kind)
{
    return QStringLiteral("{\"t\":\"need-key\",\"uid\":%1,\"kind\":%2}").arg(uid).arg(quoted(kind));
}

// The announcement as relayed: the fields a client reads, with the sender's uid; nothing when it
// would be longer than `maxBytes`.
std::optional<QString> trackMessage(std::uint32_t uid, const QString &kind, const json::Json &m, qsizetype maxBytes)
{
    // Built afresh instead of passing the sender's object on: the uid is the seat's own, and a
    // field of the wrong type is left out.
    json::Json track = {{"t", "track"}, {"uid", uid}, {"kind", json::toStd(kind)}};
    for (const char *key : {"codec", "description"})
        if (const auto text = json::string(m, key))
            track[key] = *text;
    for (const char *key : {"width", "height", "fps"})
        if (const auto number = json::int64(m, key))
            track[key] = *number;
    const auto text = json::dump(track);
    // Measured on the finished UTF-8 text, so the added uid and kind count towards the limit as
    // well.
    if (!text || qsizetype(text->size()) > maxBytes)
        return std::nullopt;
    return json::toQString(*text);
}

} // namespace

MeetingServer::MeetingServer(QByteArray secret, QObject *parent)
    : MeetingServer(std::move(secret), SystemClock::shared(), QtScheduler::shared(), parent)
{}

// The clock and the scheduler are held by reference and must outlive the server.
MeetingServer::MeetingServer(QByteArray secret, Clock &clock, Scheduler &scheduler, QObject *parent)
    : QObject(parent)
    , secret_(std::move(secret))
    , clock_(clock)
    , scheduler_(scheduler)
{
    server_ = new QWebSocketServer(QStringLiteral("quorvane-meetingserver"), QWebSocketServer::NonSecureMode, this);
    connect(server_, &QWebSocketServer::newConnection, this, &MeetingServer::onConnection);
    mixer_.setInterval(kMixIntervalMs);
    mixer_.setTimerType(Qt::PreciseTimer);
    connect(&mixer_, &QTimer::timeout, this, &MeetingServer::mix);
    startedMs_ = clock_.monotonicMs();
}

MeetingServer::~MeetingServer()
{
    for (auto &[name, meeting] : meetings_) {
        // The scheduled call captures this and must not run once the server is gone.
        if (meeting.rosterDue)
            meeting.rosterDue->cancel();
        for (auto &[uid, peer] : meeting.peers) {
            // Disconnected first, because abort would otherwise lead to onGone, which erases from
            // the very maps being walked here.
            peer->socket->disconnect(this);
            peer->socket->abort();
        }
    }
}

bool MeetingServer::listen(std::uint16_t port)
{
    if (!server_->listen(QHostAddress::LocalHost, port))
        return false;
    // The mixer starts only once the port is held, as without it no peer can arrive.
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

MeetingServer::Meeting *MeetingServer::meetingOf(const Peer &peer)
{
    const auto found = meetings_.find(peer.seat.meeting);
    return found == meetings_.end() ? nullptr : &found->second;
}

void MeetingServer::onConnection()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QWebSocket *socket = server_->nextPendingConnection()) {
        socket->setParent(this);
        const QString token =
            QUrlQuery(socket->requestUrl()).queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded);
        // Checked before anything is stored, so a refused connection never creates a meeting. The
        // clock's milliseconds are divided by 1000 because a token's expiry is in seconds.
        const auto seat = verifyMeetingToken(token, secret_, clock_.nowMs() / 1000);
        if (!seat) {
            socket->close(QWebSocketProtocol::CloseCode(4001), QStringLiteral("会议凭证无效"));
            connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            continue;
        }
        socket->setMaxAllowedIncomingMessageSize(quint64(kMaxIncomingMessageBytes));
        // The first seat creates the meeting here; onGone erases it with the last one, and its
        // tracks and recording flag go with it.
        Meeting &meeting = meetings_[seat->meeting];
        if (auto old = meeting.peers.find(seat->uid); old != meeting.peers.end()) {
            // The same seat again replaces its earlier connection, whose share and tracks end.
            QWebSocket *previous = old->second->socket;
            // The handlers hold a raw pointer to the Peer erased below, so they must be cut off
            // first. It also keeps the closing of the old connection from reaching onGone.
            previous->disconnect(this);
            forget(meeting, *old->second);
            meeting.peers.erase(old);
            previous->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("已在别处加入会议"));
            previous->deleteLater();
        }
        auto peer = std::make_unique<Peer>();
        peer->socket = socket;
        peer->seat = *seat;
        // Stays valid while the peer is in the map, since the map owns it through a unique_ptr and
        // the object itself does not move.
        Peer *raw = peer.get();
        meeting.peers[seat->uid] = std::move(peer);
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, raw](const QString &text) { onText(*raw, text); });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this, raw](const QByteArray &data) { onBinary(*raw, data); });
        // Captures the socket instead of the peer, as onGone finds the peer by its socket and then
        // destroys it.
        connect(socket, &QWebSocket::disconnected, this, [this, socket] { onGone(socket); });
        connect(socket, &QWebSocket::bytesWritten, this, [this, raw] { onDrained(*raw); });

        // The roster it starts from is the one it holds; the others hear of it with the next one.
        const QString participants = rosterJson(meeting);
        raw->roster = rosterMessage(participants);
        send(*raw, QStringLiteral("{\"t\":\"joined\",\"self\":{\"uid\":%1,\"role\":%2},\"participants\":%3,"
                                  "\"room\":{\"recording\":%4}}")
                       .arg(seat->uid)
                       .arg(quoted(seat->role), participants,
                            meeting.recording ? QStringLiteral("true") : QStringLiteral("false")));
        // Announcements are sent once when a track starts, so a newcomer is given the stored ones.
        // Its own earlier tracks are not among them, as forget removed them above.
        for (const auto &[key, message] : meeting.tracks)
            send(*raw, message);
        for (const auto &[uid, other] : meeting.peers)
            if (other->screen && uid != seat->uid)
                send(*raw, QStringLiteral("{\"t\":\"screen-state\",\"active\":true,\"uid\":%1}").arg(uid));
        // Reaches the others only: the newcomer's stored roster already equals the new one, unless
        // something changes before it is sent.
        rosterChanged(seat->meeting, meeting);
    }
}

QString MeetingServer::rosterJson(const Meeting &meeting) const
{
    QStringList entries;
    // The texts are filled in by one arg() call with several arguments, which replaces in a single
    // pass, so a name containing %4 is not taken for a placeholder.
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

// For messages the client's state depends on, such as rosters and track ends: they are not
// silently left out for a slow peer.
void MeetingServer::send(Peer &peer, const QString &text)
{
    net::sendOrCut(*peer.socket, text, kMaxBacklogBytes);
}

// False means the frame was not sent; onBinary then holds the track back until a key frame, while
// mix simply goes on.
bool MeetingServer::sendMedia(Peer &peer, const QByteArray &frame)
{
    return net::sendDroppable(*peer.socket, frame, kMaxMediaBacklogBytes);
}

void MeetingServer::broadcast(Meeting &meeting, const QString &text, std::uint32_t except)
{
    for (const auto &[uid, peer] : meeting.peers)
        if (uid != except)
            send(*peer, text);
}

void MeetingServer::rosterChanged(const QString &name, Meeting &meeting)
{
    // A roster already scheduled will include this change, as its text is built only when it is
    // sent.
    if (meeting.rosterDue && !meeting.rosterDue->cancelled())
        return;
    // With the last roster sent 40 ms ago the wait is kRosterIntervalMs - 40; once the interval
    // has passed it is 0. The callback takes the meeting's name, not a reference, because the
    // meeting may be gone by then.
    const auto wait = std::max<std::int64_t>(0, meeting.rosterSentMs + kRosterIntervalMs - clock_.monotonicMs());
    meeting.rosterDue = scheduler_.after(std::chrono::milliseconds(wait), thread_, [this, name] { sendRoster(name); });
}

void MeetingServer::sendRoster(const QString &name)
{
    const auto found = meetings_.find(name);
    if (found == meetings_.end())
        return;
    Meeting &meeting = found->second;
    // Cleared first, so that a later change can schedule the next roster.
    meeting.rosterDue.reset();
    // Whole rosters, as the client knows no other, to those whose last one differs.
    const QString text = rosterMessage(rosterJson(meeting));
    bool sent = false;
    for (const auto &[uid, peer] : meeting.peers)
        if (peer->roster != text) {
            peer->roster = text;
            send(*peer, text);
            sent = true;
        }
    // Moved only when something went out. Muting and unmuting within one interval gives the same
    // text, sends nothing and does not delay the next change.
    if (sent)
        meeting.rosterSentMs = clock_.monotonicMs();
}

// Does nothing when the peer is not sharing, so it can be called for any peer. It does not
// announce the roster; the callers do that.
void MeetingServer::stopShare(Meeting &meeting, Peer &peer)
{
    if (!peer.screen)
        return;
    peer.screen = false;
    meeting.tracks.erase(trackKey(peer.seat.uid, QStringLiteral("screen")));
    broadcast(meeting, trackEnd(peer.seat.uid, QStringLiteral("screen")));
    broadcast(meeting, QStringLiteral("{\"t\":\"screen-state\",\"active\":false,\"uid\":%1}").arg(peer.seat.uid));
}

// Ends what the others still show of this peer. It must run before the peer is erased, as it reads
// the seat and flags.
void MeetingServer::forget(Meeting &meeting, Peer &peer)
{
    const std::uint32_t uid = peer.seat.uid;
    stopShare(meeting, peer);
    // erase returns the number removed, so an end is announced only for a track that had been
    // announced.
    for (const QString kind : {QStringLiteral("camera"), QStringLiteral("screen")})
        if (meeting.tracks.erase(trackKey(uid, kind)))
            broadcast(meeting, trackEnd(uid, kind), uid);
}

void MeetingServer::onText(Peer &peer, const QString &text)
{
    Meeting *meeting = meetingOf(peer);
    const auto parsed = json::parse(text.toUtf8());
    // Text that is not a JSON object is ignored, and the connection stays open.
    if (!meeting || !parsed || !parsed->is_object())
        return;
    const json::Json &m = *parsed;
    const std::string type = json::string(m, "t").value_or("");
    const std::uint32_t self = peer.seat.uid;
    if (type == "state") {
        // A field that is absent keeps its present value, so a client may send only what changed.
        peer.muted = json::boolean(m, "muted").value_or(peer.muted);
        const bool camera = json::boolean(m, "camera").value_or(peer.camera);
        // Only the step from on to off ends the track; a repeated "off" announces nothing.
        if (peer.camera && !camera) {
            meeting->tracks.erase(trackKey(self, QStringLiteral("camera")));
            broadcast(*meeting, trackEnd(self, QStringLiteral("camera")), self);
        }
        peer.camera = camera;
        // Audio queued before the mute would otherwise still be mixed on the next ticks.
        if (peer.muted)
            peer.audio.clear();
        rosterChanged(peer.seat.meeting, *meeting);
    } else if (type == "sub") {
        // Each "sub" replaces the whole subscription: cameras not listed are dropped, and the
        // screen is off unless asked for.
        peer.cams.clear();
        if (m.contains("cams") && m.at("cams").is_array())
            for (const auto &uid : m.at("cams"))
                if (const auto value = json::toUInt64(uid); value && *value <= 0xffffffffu)
                    peer.cams.insert(std::uint32_t(*value));
        peer.subScreen = json::boolean(m, "screen").value_or(false);
        // Tracks no longer wanted stop waiting for a key frame, otherwise onDrained would ask
        // their senders for one. The key is uid and screen flag: (7, true) is the screen of uid 7.
        std::erase_if(peer.awaitingKey, [&peer](const auto &entry) {
            return entry.first.second ? !peer.subScreen : peer.cams.count(entry.first.first) == 0;
        });
    } else if (type == "need-key") {
        const auto uid = json::uint64(m, "uid");
        const QString kind = json::qstring(m, "kind").value_or(QStringLiteral("camera"));
        if (uid)
            if (const auto target = meeting->peers.find(std::uint32_t(*uid)); target != meeting->peers.end())
                send(*target->second, needKey(std::uint32_t(*uid), kind));
    } else if (type == "track") {
        // The kinds a client shows, a screen only while its share runs: one of each per member at most.
        const QString kind = json::qstring(m, "kind").value_or(QString());
        if (kind != QStringLiteral("camera") && !(kind == QStringLiteral("screen") && peer.screen))
            return;
        const auto message = trackMessage(self, kind, m, kMaxTrackBytes);
        if (!message)
            return;
        // Stored as well as sent, for members who join later.
        meeting->tracks[trackKey(self, kind)] = *message;
        broadcast(*meeting, *message, self);
    } else if (type == "screen-start") {
        // One share per meeting. The sharer itself is not counted, so it may send "screen-start"
        // again, for example with a new size.
        for (const auto &[uid, other] : meeting->peers)
            if (other->screen && uid != self) {
                send(peer,
                     QStringLiteral("{\"t\":\"error\",\"code\":\"SCREEN_BUSY\",\"message\":\"已有其他人在共享屏幕\"}"));
                return;
            }
        peer.screen = true;
        broadcast(*meeting,
                  QStringLiteral("{\"t\":\"screen-state\",\"active\":true,\"uid\":%1,\"width\":%2,\"height\":%3}")
                      .arg(self)
                      .arg(json::int64(m, "width").value_or(0))
                      .arg(json::int64(m, "height").value_or(0)));
        rosterChanged(peer.seat.meeting, *meeting);
    } else if (type == "screen-stop") {
        stopShare(*meeting, peer);
        rosterChanged(peer.seat.meeting, *meeting);
    }
}

void MeetingServer::onBinary(Peer &peer, const QByteArray &data)
{
    Meeting *meeting = meetingOf(peer);
    if (!meeting || data.isEmpty())
        return;
    // The first byte tells the kinds apart: 0xA1 is audio for the mixer, 0xB1 camera and 0xB2
    // screen video; anything else is ignored.
    const auto tag = std::uint8_t(data[0]);
    if (tag == 0xA1) {
        // The samples begin at byte 9, so a message of 9 bytes or fewer carries none. A chunk
        // longer than kChunkBytes is cut, and with five queued a sixth pushes out the oldest.
        if (data.size() > 9 && !peer.muted) {
            peer.audio.push_back(data.mid(9, kChunkBytes));
            while (peer.audio.size() > 5) // keep the delay bounded when a sender runs fast
                peer.audio.pop_front();
        }
        return;
    }
    // The size is tested before be32At reads bytes 4 to 7. The uid found there must be the
    // sender's own, as the frame is forwarded unchanged and receivers would otherwise see another
    // member's video.
    if ((tag != 0xB1 && tag != 0xB2) || data.size() <= 20 || be32At(data, 4) != peer.seat.uid)
        return;
    const bool screen = tag == 0xB2;
    if (screen && !peer.screen)
        return;
    // The lowest bit of the second byte marks a key frame.
    const bool key = (std::uint8_t(data[1]) & 1) != 0;
    const std::pair track {peer.seat.uid, screen};
    for (const auto &[uid, other] : meeting->peers) {
        if (uid == peer.seat.uid || !(screen ? other->subScreen : other->cams.count(peer.seat.uid) > 0))
            continue;
        // After a loss its decoder can only start again at a key frame.
        const auto awaiting = other->awaitingKey.find(track);
        if (awaiting != other->awaitingKey.end() && !key)
            continue;
        // Say peer 9 misses a frame of camera 7: (7, false) is noted and the following frames are
        // skipped. onDrained asks 7 for a key frame, and once that frame is sent the entry goes
        // and the normal frames flow again.
        if (!sendMedia(*other, data))
            other->awaitingKey.try_emplace(track, false);
        else if (awaiting != other->awaitingKey.end())
            other->awaitingKey.erase(awaiting);
    }
}

void MeetingServer::onDrained(Peer &peer)
{
    // Runs after every write, so it leaves early when nothing is awaited. It also waits for room
    // of half the media backlog, since a key frame requested too early could be lost like the one
    // before.
    if (peer.awaitingKey.empty() || !net::fits(*peer.socket, kMaxMediaBacklogBytes / 2, kMaxMediaBacklogBytes))
        return;
    Meeting *meeting = meetingOf(peer);
    if (!meeting)
        return;
    for (auto &[track, asked] : peer.awaitingKey) {
        const auto sender = meeting->peers.find(track.first);
        // Each loss is asked for once, although this runs many times while the socket drains. An
        // entry whose sender is absent stays unasked.
        if (asked || sender == meeting->peers.end())
            continue;
        asked = true;
        send(*sender->second, needKey(track.first, track.second ? QStringLiteral("screen") : QStringLiteral("camera")));
    }
}

void MeetingServer::mix()
{
    // Milliseconds since construction; in 32 bits it wraps after about 49.7 days.
    const auto timestamp = std::uint32_t(clock_.monotonicMs() - startedMs_);
    for (auto &[name, meeting] : meetings_) {
        std::map<std::uint32_t, QByteArray> chunks;
        // Each tick takes at most one chunk per speaker, so a queue of three lasts three ticks.
        // All are taken before mixing, so every listener hears the same set.
        for (auto &[uid, peer] : meeting.peers)
            if (!peer->audio.empty()) {
                chunks[uid] = peer->audio.front();
                peer->audio.pop_front();
            }
        if (chunks.empty())
            continue;
        for (auto &[uid, listener] : meeting.peers) {
            // Summed as int, so adding several 16-bit samples does not overflow before the
            // clamping below.
            std::vector<int> sum(kChunkBytes / 2, 0);
            bool any = false;
            for (const auto &[speaker, chunk] : chunks) {
                // Nobody hears themselves: with 1 and 2 speaking and 3 silent, 1 gets 2, 2 gets 1,
                // and 3 gets both.
                if (speaker == uid)
                    continue;
                any = true;
                // Samples are little-endian: bytes 34 12 give 0x1234, and FF FF give -1. A chunk
                // shorter than the frame adds silence for the rest, and an odd last byte is
                // ignored.
                for (int i = 0; i + 1 < chunk.size() && i / 2 < int(sum.size()); i += 2)
                    sum[i / 2] += std::int16_t(std::uint16_t(std::uint8_t(chunk[i])) |
                                               (std::uint16_t(std::uint8_t(chunk[i + 1])) << 8));
            }
            // A sole speaker gets no frame, and its sequence number stays where it is.
            if (!any)
                continue;
            QByteArray frame;
            frame.reserve(9 + kChunkBytes);
            frame.append(char(0xA2));
            // Counted for each listener and advanced before sending, so a dropped frame leaves a
            // gap in the numbers. The tag, this number and the timestamp make up the 9 bytes
            // reserved above.
            appendBE32(frame, listener->mixSeq++);
            appendBE32(frame, timestamp);
            for (const int value : sum) {
                // 30000 + 10000 = 40000 becomes 32767; a plain cast would wrap it to a negative
                // value.
                const auto sample = std::int16_t(std::clamp(value, -32768, 32767));
                frame.append(char(std::uint16_t(sample) & 0xff));
                frame.append(char(std::uint16_t(sample) >> 8));
            }
            sendMedia(*listener, frame);
        }
    }
}

// Finds the peer by its socket, not by its seat, because the seat may by then belong to a newer
// connection.
void MeetingServer::onGone(QWebSocket *socket)
{
    for (auto it = meetings_.begin(); it != meetings_.end(); ++it) {
        Meeting &meeting = it->second;
        for (auto peer = meeting.peers.begin(); peer != meeting.peers.end(); ++peer) {
            if (peer->second->socket != socket)
                continue;
            forget(meeting, *peer->second);
            meeting.peers.erase(peer);
            // The last peer takes the meeting with it. The pending roster is cancelled first, and
            // nothing may use meeting after the erase.
            if (meeting.peers.empty()) {
                if (meeting.rosterDue)
                    meeting.rosterDue->cancel();
                meetings_.erase(it);
            } else {
                rosterChanged(it->first, meeting);
            }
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
    // The sockets are collected first, since closing one can lead to onGone, which erases from
    // peers. They stay valid in the second loop because onGone only schedules their deletion.
    std::vector<QWebSocket *> sockets;
    for (const auto &[uid, peer] : found->second.peers) {
        send(*peer, QStringLiteral("{\"t\":\"ended\"}"));
        sockets.push_back(peer->socket);
    }
    for (QWebSocket *socket : sockets)
        socket->close(QWebSocketProtocol::CloseCodeNormal, QStringLiteral("会议已结束"));
    return true;
}

bool MeetingServer::setRecording(const QString &name, bool recording)
{
    const auto found = meetings_.find(name);
    if (found == meetings_.end())
        return false;
    // Kept as well as broadcast, so that the "joined" message tells later members.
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
    // Either way the peer is taken out through the disconnected signal and onGone, so the iterator
    // is not used again afterwards.
    if (abrupt)
        peer->second->socket->abort();
    else
        peer->second->socket->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("服务端关闭了连接"));
    return true;
}

} // namespace qv::meetingserver
