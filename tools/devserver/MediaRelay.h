#pragma once

#include "platform/base/Clock.h"
#include "platform/base/Json.h"
#include "tools/devserver/RelayEventHistory.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class QWebSocket;
class QWebSocketServer;

namespace qv::devserver {

// The seat a relay join's room token holds: whether it is the host's, and its uid.
struct RelaySeat {
    bool host = false;
    std::uint64_t uid = 0;
};

// The local media relay: one WebSocket endpoint at "/" on 127.0.0.1 for both the screen-share
// relay and the annotation relay, told apart by the join's "role" ("sender" or "receiver" for a
// share, "annot" for annotation). Every control message is read as parsed JSON, every message it
// sends is compact JSON. A join is admitted only with a room token of a seat this server handed
// out for that room, and what the joiner may do follows that seat, not what the join says.
//
// Share side: a sender's video, audio and resize go to the room's receivers as they come; the
// current group of pictures is kept (bounded) for late receivers and for "resync". Annotation side:
// events are stamped with "seq" (rising per share session), "sessionId" and "t", carry the client id
// of the sender's seat ("mac-" + its uid) whatever the sender wrote, are forwarded to the room's
// other clients, kept (bounded) for replay from a join's "sinceSeq", and "ping" is answered. Only
// the host's seat moves the room's annotations to a new session, by a share or an annotation join.
//
// What a connection has not taken yet stays within kMaxQueuedBytes: media beyond it is dropped (a
// receiver's video then resumes at the next group, and a resync is answered only when the whole
// group fits); a connection that lets texts pile up past it is cut off.
class MediaRelay final : public QObject {
    Q_OBJECT
public:
    using Authorizer = std::function<std::optional<RelaySeat>(const QString &roomId, const QString &roomToken)>;

    static constexpr qint64 kMaxIncomingMessageBytes = 64 * 1024 * 1024;
    static constexpr qint64 kMaxGopBytes = 64 * 1024 * 1024;
    static constexpr std::size_t kMaxGopFrames = 1200;
    static constexpr qint64 kMaxQueuedBytes = kMaxGopBytes + 16 * 1024 * 1024;
    static constexpr std::size_t kKeptEvents = 10000;          // per session
    static constexpr qint64 kKeptEventBytes = 8 * 1024 * 1024; // per session
    static constexpr std::int64_t kHeartbeatMs = 2000;
    // Of the log line of a stamped video message, followed by "in=" and "out=" (steady-clock
    // microseconds when it came and when it had gone to every receiver) and "key=" (its
    // Quorvane::ShareStepStamps::key), blank-separated.
    static constexpr const char *kVideoStampTag = "relay: video stamp ";

    MediaRelay(Authorizer authorizer, Clock &clock, QObject *parent = nullptr);
    ~MediaRelay() override;

    bool listen(quint16 port);
    quint16 port() const;
    QString errorString() const;
    // Whether late receivers and "resync" get the current group of pictures (on by default).
    void setReplayGop(bool replay) { replayGop_ = replay; }
    // Whether each video message is logged with when it came and went, for benchmarks.
    void setStampVideo(bool stamp) { stampVideo_ = stamp; }

private:
    enum class Role { none, sender, receiver, annot };
    struct Peer {
        Role role = Role::none;
        QString roomId;
        QString clientId; // as the join wrote it
        RelaySeat seat;
        bool awaitingGroup = false; // video was dropped: it resumes at the next group of pictures
    };
    struct Room {
        QWebSocket *sender = nullptr;
        QString shareSessionId;      // empty while nothing is shared
        std::vector<QByteArray> gop; // starts with a keyframe when gopValid
        qint64 gopBytes = 0;
        bool gopValid = false;
        std::optional<json::Json> lastResize;
        QString annotSessionId;
        std::int64_t nextSeq = 1;
        RelayEventHistory events {kKeptEvents, kKeptEventBytes};
    };

    void accept();
    void text(QWebSocket *socket, const QString &message);
    void binary(QWebSocket *socket, const QByteArray &data);
    void gone(QWebSocket *socket);
    void join(QWebSocket *socket, const json::Json &message);
    void refuse(QWebSocket *socket, int code, const char *message);
    void joinShare(QWebSocket *socket, Room &room, Role role, const QString &sessionId, bool host);
    void joinAnnotation(QWebSocket *socket, Room &room, const QString &sessionId, std::int64_t sinceSeq, bool host);
    void endShare(const QString &roomId, Room &room);
    // Tells every annotation client of the room but `joiner` (which hears it in its "joined").
    void changeAnnotationSession(const QString &roomId, Room &room, const QString &sessionId,
                                 QWebSocket *joiner = nullptr);
    void annotationEvent(QWebSocket *socket, const Peer &peer, json::OrderedJson event);
    void replay(QWebSocket *receiver, const Room &room);
    void forward(QWebSocket *receiver, Peer &peer, const QByteArray &data, bool audio, bool startsGroup);
    std::vector<QWebSocket *> peersOf(const QString &roomId, Role role) const;
    void send(QWebSocket *socket, const json::Json &message);
    void sendOrdered(QWebSocket *socket, const json::OrderedJson &message);
    void sendText(QWebSocket *socket, const QString &text);

    Authorizer authorizer_;
    Clock &clock_;
    bool replayGop_ = true;
    bool stampVideo_ = false;
    std::int64_t nextShareSession_ = 1;
    std::map<QWebSocket *, Peer> peers_;
    std::map<QString, Room> rooms_;
    QWebSocketServer *server_ = nullptr;
};

} // namespace qv::devserver
