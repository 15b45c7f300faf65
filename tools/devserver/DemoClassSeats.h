#pragma once

#include "platform/base/Clock.h"
#include "tools/devserver/ClassSessions.h"
#include "tools/devserver/DemoAccounts.h"
#include "tools/devserver/DemoReplays.h"
#include "tools/devserver/MediaRelay.h"
#include "tools/devserver/RoomCredentials.h"
#include "tools/devserver/RoomService.h"
#include "tools/net/HttpServer.h"

#include <map>
#include <optional>

namespace qv::devserver {

// The demo class's seats behind short links: two codes (the teacher's and the student's seat)
// resolve into the class, and the class join admits a device to the seat of the account's place in
// the class (placeOf), whatever role and uid the request names; other accounts have no seat.
// Each seat remembers the device it was last given to; another device gets {"conflict": true}
// until it asks with "confirmKick", which removes the earlier device's participant from the room.
// A seat's room token is the one of its latest join: an earlier device's stops admitting it.
class DemoClassSeats {
public:
    using Request = net::HttpServerRequest;
    using Response = net::HttpServerResponse;

    static constexpr const char *kTeacherCode = "T3achR01";
    static constexpr const char *kStudentCode = "Stud3nt1";
    static constexpr const char *kStudentParticipantId = "p-demo-student";
    static constexpr int kUnknownCode = 30404;
    static constexpr int kUnknownRoom = 30010;
    static constexpr int kNotInClass = 30403;

    DemoClassSeats(Clock &clock, const DemoAccounts &accounts, DemoReplays &replays, const RoomCredentials &credentials,
                   RoomService &roomService);

    // The LiveKit room of the demo class, which the seats name as their room id.
    static QString roomId();
    // Where an account sits in a class: the teacher's seat for the class's host, the student's for
    // the demo student, each with the account's id as its uid; nothing for any other account.
    static std::optional<RelaySeat> placeOf(const demo::Account &account, const demo::Meeting &lesson);

    // GET /rtc/s/{code}: no login needed.
    Response resolve(const QString &code) const;
    // POST /api/v1/join with the meeting account's bearer token.
    Response join(const Request &request);
    // The media relay's admission for a room token this join handed out.
    std::optional<RelaySeat> relaySeat(const QString &roomId, const QString &roomToken) const;
    std::size_t roomTokenCount() const { return roomTokens_.size(); }

    // Where the seats it gives are registered for the classroom's reports.
    void setClassSessions(ClassSessions *sessions) { classSessions_ = sessions; }

private:
    ClassSessions *classSessions_ = nullptr;
    struct Seat {
        QString deviceId;
        QString identity;
    };

    std::int64_t nowSeconds() const { return clock_.nowMs() / 1000; }

    Clock &clock_;
    const DemoAccounts &accounts_;
    DemoReplays &replays_;
    const RoomCredentials &credentials_;
    RoomService &roomService_;
    std::map<QString, Seat> seats_;           // "HOST:<uid>" or "PARTICIPANT:<uid>" -> its device
    std::map<QString, RelaySeat> roomTokens_; // room token -> the seat it was handed to
};

} // namespace qv::devserver
