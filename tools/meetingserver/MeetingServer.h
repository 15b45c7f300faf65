#pragma once

#include "platform/base/Clock.h"
#include "platform/base/Scheduler.h"
#include "tools/meetingserver/MeetingToken.h"
#include "tools/net/ObjectThread.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <deque>
#include <limits>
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
//
// What it keeps is bounded: each member's camera and screen track, a roster sent only when it
// changed and at most once per meeting every kRosterIntervalMs, and per connection what the peer
// has not taken yet. Media that would take that past kMaxMediaBacklogBytes is dropped (video then
// resumes at a key frame, which the sender is asked for once the peer has room); a peer that still
// lets texts pile up past kMaxBacklogBytes is cut off.
class MeetingServer : public QObject {
public:
    static constexpr int kMixIntervalMs = 20;
    static constexpr int kChunkBytes = 640;
    static constexpr std::int64_t kRosterIntervalMs = 100;
    static constexpr qint64 kMaxIncomingMessageBytes = 4 * 1024 * 1024;
    static constexpr qint64 kMaxMediaBacklogBytes = 8 * 1024 * 1024;
    static constexpr qint64 kMaxBacklogBytes = 16 * 1024 * 1024;
    static constexpr qsizetype kMaxTrackBytes = 8 * 1024; // a relayed "track" text

    explicit MeetingServer(QByteArray secret = meetingSecret(), QObject *parent = nullptr);
    // `clock` and `scheduler` time the tokens and the roster.
    MeetingServer(QByteArray secret, Clock &clock, Scheduler &scheduler, QObject *parent = nullptr);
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
        QString roster; // the roster text it last got
        // Senders (uid, screen) whose video was dropped for this peer, and whether each was asked
        // for a key frame since.
        std::map<std::pair<std::uint32_t, bool>, bool> awaitingKey;
    };
    struct Meeting {
        std::map<std::uint32_t, std::unique_ptr<Peer>> peers;
        std::map<QString, QString> tracks; // "<uid>-<kind>" -> the relayed track message
        bool recording = false;
        TimerHandle rosterDue;
        std::int64_t rosterSentMs = std::numeric_limits<std::int64_t>::min() / 2; // monotonic
    };

    void onConnection();
    void onText(Peer &peer, const QString &text);
    void onBinary(Peer &peer, const QByteArray &data);
    void onGone(QWebSocket *socket);
    void onDrained(Peer &peer);
    void mix();
    // The roster may have changed: it goes out once the meeting's interval allows.
    void rosterChanged(const QString &name, Meeting &meeting);
    void sendRoster(const QString &name);
    void send(Peer &peer, const QString &text);
    bool sendMedia(Peer &peer, const QByteArray &frame);
    void broadcast(Meeting &meeting, const QString &text, std::uint32_t except = 0);
    void stopShare(Meeting &meeting, Peer &peer);
    // Ends the member's share and tracks, telling the others.
    void forget(Meeting &meeting, Peer &peer);
    QString rosterJson(const Meeting &meeting) const;
    Meeting *meetingOf(const Peer &peer);

    const QByteArray secret_;
    Clock &clock_;
    Scheduler &scheduler_;
    net::ObjectThread thread_ {*this};
    QWebSocketServer *server_ = nullptr;
    std::map<QString, Meeting> meetings_;
    QTimer mixer_;
    std::int64_t startedMs_ = 0;
};

} // namespace qv::meetingserver
