#pragma once

#include "tools/meetingserver/MeetingToken.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <vector>

class QWebSocket;
class QWebSocketServer;

namespace qv::meetingserver {

// The local socket meeting server on 127.0.0.1: admits connections whose "token" query item is a
// valid join token, keeps each meeting's roster, relays track announcements and share state,
// forwards video to the participants who subscribed to it and key-frame requests to the sender,
// refuses a second sharer, and every 20 ms mixes the unmuted microphones into one frame per
// listener without the listener's own voice. Runs on the thread that made it.
class MeetingServer : public QObject {
public:
    static constexpr int kMixIntervalMs = 20;
    static constexpr int kChunkBytes = 640;

    explicit MeetingServer(QByteArray secret = meetingSecret(), QObject *parent = nullptr);
    ~MeetingServer() override;

    // Listens on 127.0.0.1:`port` (0: any free port); false when the port cannot be had.
    bool listen(std::uint16_t port = 0);
    std::uint16_t port() const;
    QString url() const;

    // Each answers false when the meeting (or its participant `uid`) is not there.
    // Ends a meeting: "ended" to everyone in it, then their connections close.
    bool endMeeting(const QString &meeting);
    bool setRecording(const QString &meeting, bool recording);
    // Drops (no close frame) or closes the connection of `uid` in `meeting`.
    bool dropConnection(const QString &meeting, std::uint32_t uid, bool abrupt);

private:
    struct Peer {
        QWebSocket *socket = nullptr;
        MeetingSeat seat;
        bool muted = true;
        bool camera = false;
        bool screen = false;
        std::set<std::uint32_t> cams;
        bool subScreen = false;
        std::deque<QByteArray> audio;
        std::uint32_t mixSeq = 0;
    };
    struct Meeting {
        std::map<std::uint32_t, std::unique_ptr<Peer>> peers;
        std::map<QString, QString> tracks; // "<uid>-<kind>" -> the relayed track message
        bool recording = false;
    };

    void onConnection();
    void onText(Peer &peer, const QString &text);
    void onBinary(Peer &peer, const QByteArray &data);
    void onGone(QWebSocket *socket);
    void mix();
    void sendRoster(Meeting &meeting);
    void broadcast(Meeting &meeting, const QString &text, std::uint32_t except = 0);
    void stopShare(Meeting &meeting, Peer &peer);
    QString rosterJson(const Meeting &meeting) const;
    Meeting *meetingOf(const Peer &peer);
    Peer *peerOf(QWebSocket *socket);

    const QByteArray secret_;
    QWebSocketServer *server_ = nullptr;
    std::map<QString, Meeting> meetings_;
    QTimer mixer_;
    std::int64_t startedMs_ = 0;
};

} // namespace qv::meetingserver
