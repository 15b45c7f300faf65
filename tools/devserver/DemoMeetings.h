#pragma once

#include "platform/base/Clock.h"
#include "tools/devserver/DemoAccounts.h"
#include "tools/devserver/DemoData.h"
#include "tools/devserver/MediaRelay.h"
#include "tools/devserver/RoomCredentials.h"
#include "tools/devserver/RoomService.h"
#include "tools/devserver/SocketMeetingJoin.h"
#include "tools/net/HttpServer.h"

#include <map>
#include <optional>
#include <vector>

namespace qv::devserver {

// The service's meeting side: the home lists, room information, joins of meetings and classes,
// the calls of a running meeting, invitations, the support contact and meeting creation. Calls
// inside a meeting need a join token that this server handed out. Every join answer carries the
// room server's URL, the room name and an access token for the joining participant (the socket demo
// meeting's the meeting server's URL and its join token instead); the host's
// controls reach the room through the room server's room service.
//
// A class joined by its number seats the account by its place in the class, as the class join does
// (DemoClassSeats::placeOf: the account's id as its uid; 403 30403 for an account not in the class),
// and a seat's join token is the one of its latest join. In a meeting each join is a seat of its
// own, and an account keeps its newest kSeatsPerAccount of them: an older seat's token expires.
class ClassSessions;

class DemoMeetings {
public:
    using Request = net::HttpServerRequest;
    using Response = net::HttpServerResponse;

    static constexpr std::size_t kSeatsPerAccount = 4;

    DemoMeetings(Clock &clock, const DemoAccounts &accounts, const RoomCredentials &credentials,
                 RoomService &roomService);

    Response portal(const Request &request) const;
    Response schedule(const Request &request) const;
    Response contact() const;
    Response contactImage() const;
    Response create(const Request &request);
    // Meetings the account hosts that have not started.
    std::int64_t scheduledCount(std::int64_t hostUserId) const;

    Response info(const QString &meetingNo) const;
    Response join(const Request &request, const QString &meetingNo);
    Response hide(const Request &request, const QString &meetingNo);
    Response claimHost(const Request &request, const QString &meetingNo);
    Response end(const Request &request, const QString &meetingNo);
    Response share(const Request &request, const QString &meetingNo) const;

    Response extend(const Request &request, const QString &meetingNo);
    Response interruptShare(const Request &request, const QString &meetingNo);
    Response transcript(const Request &request, const QString &meetingNo) const;
    Response rolePolicy(const Request &request, const QString &meetingNo) const;
    Response memberAction(const Request &request, const QString &meetingNo);
    Response micPolicy(const Request &request, const QString &meetingNo);
    Response mediaPolicy(const Request &request, const QString &meetingNo);
    Response recordingEnsure(const Request &request, const QString &meetingNo);
    Response asrEnsure(const Request &request, const QString &meetingNo);
    Response videoPolicy(const Request &request, const QString &meetingNo) const;
    Response visibility(const Request &request, const QString &meetingNo);
    // A transcript line or a transcription state pushed into the meeting as the server's data.
    Response pushData(const Request &request, const QString &meetingNo);

    // The media relay's admission: the seat of a join token handed out for the room that join
    // answers name `roomId` (the room server's room), absent for any other token.
    std::optional<RelaySeat> relaySeat(const QString &roomId, const QString &roomToken) const;
    std::size_t joinTokenCount() const { return joinTokens_.size(); }

    // Where class joins register their seats; an ended class there takes no more joins.
    void setClassSessions(ClassSessions *sessions) { classSessions_ = sessions; }

private:
    struct Room {
        demo::Meeting meeting;
        bool hidden = false;
        bool joinedByAccount = false;
        bool recording = false;
        bool captions = true;
        bool allowMultiDevice = true;
        bool micLocked = false;
        std::vector<std::int64_t> admins;
        std::int64_t creatorUserId = 0; // 0: the host is the creator
        std::int64_t policyVersion = 1;
        std::int64_t participants = 0;
    };

    // Who holds a join token: the participant of one join.
    struct Seat {
        QString meetingNo;
        std::int64_t uid = 0;
        std::int64_t userId = 0;
        QString identity;
        QString name;
    };

    // The room of a call made with an account token, or the refusal to answer.
    struct Access {
        Room *room = nullptr;
        demo::Account account;
        std::optional<Response> refusal;
    };

    const Room *findRoom(const QString &meetingNo) const;
    Access accountRoom(const Request &request, const QString &meetingNo);
    // The room when the request carries a join token of it.
    const Room *joinedRoom(const Request &request, const QString &meetingNo) const;
    Room *joinedRoom(const Request &request, const QString &meetingNo);
    const Seat *seatOf(const Request &request, const QString &meetingNo) const;
    static QString liveKitRoom(const Room &room);
    bool isHost(const Room &room, const Seat &seat) const { return room.meeting.hostUserId == seat.userId; }
    // A seat in the room for the account with `uid`, registered under a new join token, once the
    // account's older seats there beyond `kept` have been given up.
    std::pair<QString, Seat> newSeat(const Room &room, const demo::Account &account, const QString &name,
                                     std::int64_t uid, std::size_t kept);
    json::Json rolePolicyOf(const Room &room, std::int64_t userId) const;
    static std::int64_t creatorOf(const Room &room);
    // A seat of the meeting by its LiveKit identity.
    const Seat *seatByIdentity(const QString &meetingNo, const QString &identity) const;
    // The admin and creator actions: the changed role policy goes to everyone in the room.
    std::optional<Response> changeRoles(Room &room, const Seat &by, const std::string &action, const Seat *target);
    json::Json meetingJoin(Room &room, const demo::Account &account, const QString &name);
    json::Json classJoin(Room &room, const demo::Account &account, const QString &name, const RelaySeat &place);
    Response videoDemand(const Room *room) const;
    std::int64_t nowSeconds() const { return clock_.nowMs() / 1000; }

    Clock &clock_;
    const DemoAccounts &accounts_;
    const RoomCredentials &credentials_;
    const SocketMeetingJoin socketJoin_;
    RoomService &roomService_;
    std::map<QString, Room> rooms_;
    std::map<QString, Seat> joinTokens_;
    std::map<QString, QString> unmuteRequests_; // request id -> identity of the member who asked
    std::int64_t nextUid_ = 1001;
    ClassSessions *classSessions_ = nullptr;
};

} // namespace qv::devserver
