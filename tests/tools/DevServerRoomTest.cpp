/*
 * Starts a room server and a dev server as child processes and checks that they work together. A
 * test logs in through a DevServerSession, joins through its api, and takes the room credentials
 * out of the answer. It hands them to joinRoom, which enters the room once and leaves, or to a
 * JsPeer, which stays and records what arrives. Controls then go in through the api and come out
 * as data messages, which controlMessage picks from a peer's events. The room server must run
 * first, as its url is an argument of the dev server, and peers must be in the room before a
 * control is sent.
 */
#include "livekit/network/SignalClient.h"
#include "tests/app/DevServerSession.h"
#include "tests/fixtures/JsPeer.h"
#include "tests/fixtures/RoomServerProcess.h"
#include "tests/fixtures/Wait.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>

namespace {

using namespace MeetingNative;
using livekit::network::SignalClient;
using livekit::network::SignalError;
using qv::test::awaitCompletion;
using qv::test::DevServerSession;
using qv::test::JsPeer;
using qv::test::RoomServerProcess;
// awaitCompletion gives back a value that may be empty, with this Result inside. Tests therefore
// check the wait first and ok() second, before they touch value().
template <class T> using R = MeetingNativeApi::Result<T>;
namespace proto = livekit::proto;

// The meeting number goes to join and the class number to joinClass. The dev data route further
// down spells the meeting number out again inside its path, so a change here must be made there
// too.
const QString kMeetingNo = QStringLiteral("123456789");
const QString kClassNo = QStringLiteral("987654321");

// Joins the room server with a join answer's credentials, as the room client would.
qv::Result<proto::JoinResponse> joinRoom(const LiveKitJoin &credentials)
{
    SignalClient client {qv::Services::live()};
    // Both the join callback and the polling predicate take this lock, so the outcome is not read
    // while it is being written.
    std::mutex lock;
    // Empty means that no callback has come yet, which keeps a missing answer apart from an answer
    // that reports a failure.
    std::optional<qv::Result<proto::JoinResponse>> outcome;
    client.join(credentials.url, credentials.token, {}, [&](qv::Result<proto::JoinResponse> result) {
        std::lock_guard guard(lock);
        outcome.emplace(std::move(result));
    });
    // The result of the wait is not looked at: on a timeout the outcome is still empty, and the
    // check below turns that into an ordinary error. Callers thus handle a silent server and a
    // refusal the same way.
    qv::test::waitUntil(
        [&] {
            std::lock_guard guard(lock);
            return outcome.has_value();
        },
        std::chrono::seconds(30));
    std::lock_guard guard(lock);
    if (!outcome)
        return qv::Error {QStringLiteral("test"), 0, QStringLiteral("no join answer")};
    // Only an admitted participant has a room to leave. The answer returned is a snapshot from the
    // moment of joining; the participant is no longer meant to be in the room when the caller
    // reads it.
    if (outcome->ok())
        client.leave();
    return *outcome;
}

class DevServerRoomTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so the tests can use the url
    // without checking the server again.
    void SetUp() override { ASSERT_TRUE(roomServer.running()) << roomServer.output().toStdString(); }

    // GoogleTest builds a new fixture for each test, so no rooms carry over between tests. The
    // member also outlives the dev server session, which is a local of the test body.
    RoomServerProcess roomServer;
};

// Takes one meeting answer and one class answer and puts both through the same checks. Each answer
// describes the participant twice, once as room credentials and once as plain fields, and the room
// server's own view after the join has to agree with the plain fields.
TEST_F(DevServerRoomTest, BothJoinAnswersAdmitTheirParticipantToTheRoomServer)
{
    DevServerSession session(DevServerSession::liveKitArguments(roomServer.url()));
    ASSERT_TRUE(session.listening()) << session.server.output().toStdString();
    const QString token = session.login();

    const auto joinedMeeting = awaitCompletion<R<JoinData>>(
        [&](auto d) { session.api->join(kMeetingNo, QStringLiteral("林老师"), token, d); });
    // `livekit` and `room` may be absent from an answer. Both are dereferenced when the cases are
    // built, so their presence has to be a fatal check here.
    ASSERT_TRUE(joinedMeeting && joinedMeeting->ok() && joinedMeeting->value().livekit && joinedMeeting->value().room);
    const JoinData &meeting = joinedMeeting->value();
    const auto lesson =
        awaitCompletion<R<ClassJoinData>>([&](auto d) { session.api->joinClass(kClassNo, QString(), token, d); });
    ASSERT_TRUE(lesson && lesson->ok() && lesson->value().livekit && lesson->value().room);

    // `credentials` is what the room server gets to see; `room` and `name` are the expected
    // values. The class was joined with an empty name, so its expected name is whatever the answer
    // reports, not something the test chose.
    struct Case {
        const char *label;
        LiveKitJoin credentials;
        RoomContext room;
        QString name;
    };
    const std::vector<Case> cases = {
        {"meeting", *meeting.livekit, *meeting.room, meeting.name},
        {"class", *lesson->value().livekit, *lesson->value().room, lesson->value().name},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.credentials.url, roomServer.url()) << c.label;
        EXPECT_EQ(c.credentials.room, c.room.id) << c.label;
        const auto joined = joinRoom(c.credentials);
        ASSERT_TRUE(joined.ok()) << c.label << ": " << joined.error().message.toStdString()
                                 << roomServer.output().toStdString();
        // The room name, identity and display name are read from the room server's answer.
        // joinRoom was given only the credentials, so these values reached the room server by way
        // of the token.
        EXPECT_EQ(QString::fromStdString(joined->room().name()), c.room.id) << c.label;
        EXPECT_EQ(QString::fromStdString(joined->participant().identity()), c.room.identity) << c.label;
        EXPECT_EQ(QString::fromStdString(joined->participant().name()), c.name) << c.label;
        // Participant metadata travels as a string that itself holds JSON, hence the separate
        // parse. A missing userId reads as the default 0 and does not match a nonzero id.
        const auto metadata = qv::json::parse(joined->participant().metadata());
        ASSERT_TRUE(metadata.ok()) << c.label;
        EXPECT_EQ(metadata->value("userId", std::int64_t(0)), c.room.userId) << c.label;
        EXPECT_TRUE(joined->participant().permission().can_publish_data()) << c.label;
        EXPECT_TRUE(joined->participant().permission().can_update_metadata()) << c.label;
    }
    // Checked after both joins, so the searched output covers the issuing of credentials for the
    // meeting as well as for the class.
    EXPECT_FALSE(session.server.output().contains(QString::fromLatin1(RoomServerProcess::kApiSecret)))
        << "the secret is never logged";
}

// What the server pushed into the room on its control topic, as a peer received it: the first
// message of `type` (and `action`) that `wanted` accepts.
std::optional<qv::json::Json> controlMessage(JsPeer &peer, const std::string &type, const std::string &action = {},
                                             const std::function<bool(const qv::json::Json &)> &wanted = {})
{
    // Matches on type, then on action if one is given, then on `wanted` if one is set. A caller
    // that expects a second message of the same type passes `wanted` to tell it from the first, as
    // the role policy checks do with the version.
    const auto received = peer.waitFor([&](const JsPeer::Event &event) {
        if (!JsPeer::is("data", {{"from", nullptr}, {"topic", "qv-control"}})(event))
            return false;
        // The order of the conditions matters: the payload must have parsed before it is
        // dereferenced, and `wanted` must be tested before the call because calling an empty
        // std::function throws.
        const auto message = qv::json::parse(JsPeer::payloadOf(event));
        return message.ok() && message->value("type", "") == type &&
               (action.empty() || message->value("action", "") == action) && (!wanted || wanted(*message));
    });
    if (!received)
        return std::nullopt;
    // The payload is parsed a second time because waitFor hands back the event, not the parsed
    // message. value() holds here, since the predicate accepted only payloads that parse.
    return qv::json::parse(JsPeer::payloadOf(*received)).value();
}

// The host's controls reach the other members through the room server's room service.
TEST_F(DevServerRoomTest, HostControlsReachTheRoom)
{
    // The steps build on each other in one room. Removing the member ends that peer's connection
    // and ending the meeting closes the host's, so these two come last and in this order; every
    // check that needs the member's peer has to stand before the removal.
    DevServerSession session(DevServerSession::liveKitArguments(roomServer.url()));
    ASSERT_TRUE(session.listening()) << session.server.output().toStdString();
    const QString account = session.login();
    // The demo account takes two seats: the host's and a member's.
    std::vector<JoinData> seats;
    std::vector<std::unique_ptr<JsPeer>> peers;
    for (int i = 0; i < 2; ++i) {
        const auto joined =
            awaitCompletion<R<JoinData>>([&](auto d) { session.api->join(kMeetingNo, QString(), account, d); });
        ASSERT_TRUE(joined && joined->ok() && joined->value().livekit && joined->value().room);
        seats.push_back(joined->value());
        peers.push_back(std::make_unique<JsPeer>());
        ASSERT_TRUE(peers.back()->start()) << peers.back()->diagnostics().toStdString();
        // Both peers have to be in the room before the first control goes out, because a data
        // message reaches only the participants present when it is sent.
        ASSERT_TRUE(peers.back()->joinAndWait(seats.back().livekit->url, seats.back().livekit->token))
            << peers.back()->diagnostics().toStdString();
    }
    JsPeer &host = *peers[0];
    JsPeer &member = *peers[1];
    // The account token takes seats and ends the meeting, while the controls carry the token of a
    // seat. Both seats belong to the same account, so the seat token is what sets the host apart
    // from the member.
    const QString hostToken = seats[0].token;
    const QString memberIdentity = seats[1].room->identity;
    // Whether the server took the host's control over the member.
    const auto call = [&](const QString &action, const QString &target, const QString &name = {}) {
        // A refusal and a missing answer both come out as false.
        const auto answer = awaitCompletion<R<qv::json::Json>>(
            [&](auto d) { session.api->sendMemberAction(kMeetingNo, hostToken, action, target, name, QString(), d); });
        return answer && answer->ok();
    };

    const auto muted = awaitCompletion<R<qv::json::Json>>(
        [&](auto d) { session.api->sendMicPolicy(kMeetingNo, hostToken, QStringLiteral("mute_all"), d); });
    ASSERT_TRUE(muted && muted->ok());
    const auto micPolicy = controlMessage(member, "mic-policy");
    ASSERT_TRUE(micPolicy) << member.diagnostics().toStdString() << session.server.output().toStdString();
    EXPECT_EQ(micPolicy->value("action", ""), "mute_all");
    EXPECT_EQ(micPolicy->value("locked", false), true);

    // Passes the end time known from the join answer along with the extension of 10. The pushed
    // end time is compared with the one the api returned, so the test does not repeat the server's
    // arithmetic.
    const auto extended = awaitCompletion<R<std::int64_t>>(
        [&](auto d) { session.api->extend(kMeetingNo, hostToken, seats[0].info.endAt, 10, d); });
    ASSERT_TRUE(extended && extended->ok());
    const auto extension = controlMessage(member, "meeting-extended");
    ASSERT_TRUE(extension);
    EXPECT_EQ(extension->value("endAt", std::int64_t(0)), extended->value());
    EXPECT_EQ(extension->value("by", ""), std::to_string(seats[0].uid))
        << "the host's own copy is recognised by its uid";

    // Requests and pushes spell their actions differently: mute_mic is sent and mute-mic arrives,
    // rename is sent and renamed arrives.
    ASSERT_TRUE(call(QStringLiteral("mute_mic"), memberIdentity));
    EXPECT_TRUE(controlMessage(member, "member-action", "mute-mic"));
    ASSERT_TRUE(call(QStringLiteral("rename"), memberIdentity, QStringLiteral("  小林  ")));
    const auto renamed = controlMessage(member, "member-action", "renamed");
    ASSERT_TRUE(renamed);
    // The name was sent with two spaces on either side and has to arrive trimmed.
    EXPECT_EQ(renamed->value("name", ""), "小林");
    EXPECT_EQ(renamed->value("by", ""), std::to_string(seats[0].uid));
    EXPECT_EQ(renamed->value("target", ""), memberIdentity.toStdString()) << "each member action names its member";

    // An unmute request and its answer: the answer goes back to the host who asked.
    ASSERT_TRUE(call(QStringLiteral("request_unmute"), memberIdentity));
    const auto request = controlMessage(member, "member-action", "unmute-request");
    ASSERT_TRUE(request);
    // The id ties the answer to its request: the member sends it back with unmute_accept, and the
    // host must receive the same one.
    const std::string requestId = request->value("requestId", "");
    EXPECT_FALSE(requestId.empty());
    const auto answered = awaitCompletion<R<qv::json::Json>>([&](auto d) {
        // The member answers with its own seat token and names no target; the request id alone
        // says what is being answered.
        session.api->sendMemberAction(kMeetingNo, seats[1].token, QStringLiteral("unmute_accept"), QString(), QString(),
                                      QString::fromStdString(requestId), d);
    });
    ASSERT_TRUE(answered && answered->ok());
    const auto accepted = controlMessage(host, "member-action", "unmute-accepted");
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->value("requestId", ""), requestId);

    // Sent by the host with a valid token, so the empty target is the only thing left to refuse.
    EXPECT_FALSE(call(QStringLiteral("camera_off"), QString())) << "a member control needs its member";

    ASSERT_TRUE(call(QStringLiteral("remove"), memberIdentity));
    const auto removed = member.waitFor(JsPeer::is("disconnected"));
    ASSERT_TRUE(removed) << member.diagnostics().toStdString() << session.server.output().toStdString();
    EXPECT_EQ(removed->value("reason", -1), 4) << "PARTICIPANT_REMOVED";

    // Uses the account token, unlike the controls above. The host's peer is still connected at
    // this point, so it can observe the room closing.
    const auto ended = awaitCompletion<R<void>>([&](auto d) { session.api->endMeeting(kMeetingNo, account, d); });
    ASSERT_TRUE(ended && ended->ok());
    const auto closed = host.waitFor(JsPeer::is("disconnected"));
    ASSERT_TRUE(closed) << host.diagnostics().toStdString() << session.server.output().toStdString();
    EXPECT_EQ(closed->value("reason", -1), 5) << "ROOM_DELETED";
    // Only refused or failed room service calls are logged.
    EXPECT_FALSE(
        session.server.waitForLine(QRegularExpression(QStringLiteral("room service")), std::chrono::milliseconds(0)))
        << session.server.output().toStdString();
}

// The admin and creator actions push the changed role policy; a dev route pushes transcript and
// state data as the server's own.
TEST_F(DevServerRoomTest, RolePoliciesAndDevDataReachTheRoom)
{
    // Uses two different accounts, because roles belong to a user id and not to a seat. The role
    // steps form a chain of appoint, transfer and reclaim, which leaves the first account as host
    // again for the microphone steps at the end.
    DevServerSession session(DevServerSession::liveKitArguments(roomServer.url()));
    ASSERT_TRUE(session.listening()) << session.server.output().toStdString();
    std::vector<JoinData> seats;
    std::vector<std::unique_ptr<JsPeer>> peers;
    QString account;
    // The order decides the roles: the first phone takes the host's seat, the second the member's.
    // `account` is overwritten on each turn and ends as the member's token, which lateSources
    // relies on for its later joins.
    for (const QString &phone : {DevServerSession::kPhone, DevServerSession::kMemberPhone}) {
        account = session.login(phone);
        const auto joined =
            awaitCompletion<R<JoinData>>([&](auto d) { session.api->join(kMeetingNo, QString(), account, d); });
        ASSERT_TRUE(joined && joined->ok() && joined->value().livekit && joined->value().room);
        seats.push_back(joined->value());
        peers.push_back(std::make_unique<JsPeer>());
        ASSERT_TRUE(peers.back()->start()) << peers.back()->diagnostics().toStdString();
        ASSERT_TRUE(peers.back()->joinAndWait(seats.back().livekit->url, seats.back().livekit->token));
    }
    JsPeer &member = *peers[1];
    const auto act = [&](const JoinData &by, const char *action, const QString &target) {
        const auto answer = awaitCompletion<R<qv::json::Json>>([&](auto d) {
            session.api->sendMemberAction(kMeetingNo, by.token, QString::fromLatin1(action), target, QString(),
                                          QString(), d);
        });
        return answer && answer->ok();
    };
    const std::int64_t hostId = seats[0].userId;
    const std::int64_t memberId = seats[1].userId;
    // Has to run before the appointment and the transfer below, while the member still has no role
    // of its own.
    EXPECT_FALSE(act(seats[1], "make_admin", seats[0].room->identity)) << "only the host appoints";

    ASSERT_TRUE(act(seats[0], "make_admin", seats[1].room->identity));
    auto policy = controlMessage(member, "role-policy");
    ASSERT_TRUE(policy) << member.diagnostics().toStdString();
    EXPECT_EQ((*policy)["admins"], qv::json::Json::array({memberId}));
    // The pushed message is also read with the client's own parser, so the server's format and the
    // client's reading of it are checked together.
    auto parsed = RolePolicy::parse(*policy);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->roleOf(memberId), "admin");

    // Builds a filter for policies newer than the given version, so that an earlier push is not
    // taken for the new one. If the first policy has version 1, the transfer waits for 2 or more
    // and the reclaim for 3 or more. The reclaim's bound counts on the transfer raising the
    // version by just one; otherwise the transfer's push would match again.
    const auto version = [](std::int64_t above) {
        return [above](const qv::json::Json &p) { return p.value("version", std::int64_t(0)) > above; };
    };
    const std::int64_t first = policy->value("version", std::int64_t(0));
    ASSERT_TRUE(act(seats[0], "transfer_creator", seats[1].room->identity));
    ASSERT_TRUE((policy = controlMessage(member, "role-policy", {}, version(first))));
    EXPECT_EQ((*policy)["hostUserId"], memberId);
    EXPECT_EQ((*policy)["creatorUserId"], hostId);
    EXPECT_EQ((*policy)["admins"], qv::json::Json::array()) << "the new host is no admin besides";
    // Asks with the former host's seat token, which must keep working after the transfer. The
    // value inside the result is itself optional, hence the third check.
    const auto own = awaitCompletion<R<std::optional<RolePolicy>>>(
        [&](auto d) { session.api->rolePolicy(kMeetingNo, seats[0].token, d); });
    ASSERT_TRUE(own && own->ok() && own->value());
    EXPECT_TRUE(own->value()->canReclaim);

    ASSERT_TRUE(act(seats[0], "reclaim_creator", QString()));
    ASSERT_TRUE((policy = controlMessage(member, "role-policy", {}, version(first + 1))));
    EXPECT_EQ((*policy)["hostUserId"], hostId);

    // Each item has its own type, so the type is enough to find it. The received message is
    // compared as a whole, which would show a field that was added, dropped or changed on the way.
    for (const qv::json::Json &data : {qv::json::Json {{"type", "transcript"}, {"uid", 5}, {"text", "大家好"}},
                                       qv::json::Json {{"type", "state"}, {"asr", true}}}) {
        const auto pushed = awaitCompletion<R<qv::json::Json>>([&](auto d) {
            session.api->postData(QStringLiteral("/__dev/meeting/123456789/data"), data, QString(),
                                  std::chrono::seconds(10), d);
        });
        ASSERT_TRUE(pushed && pushed->ok());
        const auto received = controlMessage(member, data["type"].get<std::string>());
        ASSERT_TRUE(received);
        EXPECT_EQ(*received, data);
    }
    // A member who joins while the microphones are locked may publish everything but the microphone.
    const auto micPolicy = [&](const char *action) {
        const auto answer = awaitCompletion<R<qv::json::Json>>(
            [&](auto d) { session.api->sendMicPolicy(kMeetingNo, seats[0].token, QString::fromLatin1(action), d); });
        return answer && answer->ok();
    };
    // Takes a fresh seat on each call, because the sources are read from the permission in the
    // room server's join answer. Failures are reported with ADD_FAILURE, as ASSERT macros need a
    // function that returns void. They yield {-1} and not an empty list, since empty is the
    // expected result when all sources are open.
    const auto lateSources = [&] {
        const auto joined =
            awaitCompletion<R<JoinData>>([&](auto d) { session.api->join(kMeetingNo, QString(), account, d); });
        if (!joined || !joined->ok() || !joined->value().livekit) {
            ADD_FAILURE() << "no join answer";
            return std::vector<int> {-1};
        }
        const auto admitted = joinRoom(*joined->value().livekit);
        if (!admitted.ok()) {
            ADD_FAILURE() << admitted.error().message.toStdString();
            return std::vector<int> {-1};
        }
        const auto &sources = admitted->participant().permission().can_publish_sources();
        return std::vector<int>(sources.begin(), sources.end());
    };
    ASSERT_TRUE(micPolicy("mute_all"));
    // The vectors are compared element by element, so the order counts as well. The microphone is
    // the source left out while the lock is on.
    EXPECT_EQ(lateSources(), (std::vector<int> {proto::TrackSource::CAMERA, proto::TrackSource::SCREEN_SHARE,
                                                proto::TrackSource::SCREEN_SHARE_AUDIO}));
    ASSERT_TRUE(micPolicy("open_all"));
    EXPECT_TRUE(lateSources().empty()) << "every source again";

    const auto refused = awaitCompletion<R<qv::json::Json>>([&](auto d) {
        session.api->postData(QStringLiteral("/__dev/meeting/123456789/data"),
                              {{"type", "member-action"}, {"action", "removed"}}, QString(), std::chrono::seconds(10),
                              d);
    });
    // An answer must have come, so a timeout cannot pass for the refusal expected next.
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->ok()) << "the route pushes transcript and state data only";
}

// Started with no key settings at all, the two servers share the same development pair.
TEST(DevServerKeysTest, TheDefaultPairsAgreeAndAnotherSecretIsRefused)
{
    RoomServerProcess builtIn(std::nullopt);
    ASSERT_TRUE(builtIn.running()) << builtIn.output().toStdString();
    // `admitted` is the room server's expected verdict. The dev server answers the meeting join in
    // both cases, as it cannot know that its secret differs; the mismatch shows only when the room
    // server verifies the token.
    struct Case {
        const char *label;
        QStringList arguments;
        bool admitted;
    };
    const std::vector<Case> cases = {
        {"default pair", {QStringLiteral("--livekit-url"), builtIn.url()}, true},
        {"another secret",
         {QStringLiteral("--livekit-url"), builtIn.url(), QStringLiteral("--livekit-api-secret"),
          QStringLiteral("not-the-room-servers-secret")},
         false},
    };
    for (const Case &c : cases) {
        DevServerSession session(c.arguments);
        ASSERT_TRUE(session.listening()) << c.label << ": " << session.server.output().toStdString();
        const QString token = session.login();
        const auto meeting =
            awaitCompletion<R<JoinData>>([&](auto d) { session.api->join(kMeetingNo, QString(), token, d); });
        ASSERT_TRUE(meeting && meeting->ok() && meeting->value().livekit) << c.label;
        const auto joined = joinRoom(*meeting->value().livekit);
        EXPECT_EQ(joined.ok(), c.admitted)
            << c.label << ": " << (joined.ok() ? "" : joined.error().message.toStdString());
        // error() is read only when there is one. If a join with the wrong secret were admitted,
        // the check above would already have reported it.
        if (!c.admitted && !joined.ok()) {
            EXPECT_TRUE(livekit::network::isSignalError(joined.error(), SignalError::unauthorized)) << c.label;
        }
    }
}

// Starts the dev server with room settings it has to reject and expects it to exit by itself with
// status 2. ChildProcess is used directly because a DevServerSession is built around a server that
// listens.
TEST(DevServerKeysTest, BadRoomSettingsStopTheServerWithoutShowingTheSecret)
{
    struct Case {
        const char *label;
        QStringList arguments;
        QProcessEnvironment environment;
    };
    // A process environment given to a child replaces the inherited one, so this starts from a
    // copy of the system's and adds a single variable.
    const auto environment = [](const char *name, const char *value) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(name), QString::fromLatin1(value));
        return environment;
    };
    // The first case shows that the environment is read at all. In the second the environment
    // holds a ws url and the flag a malformed one, so the exit shows that the flag was used. The
    // third passes an empty key next to a secret, which the output must not repeat.
    const std::vector<Case> cases = {
        {"url from the environment", {}, environment("QUORVANE_DEVSERVER_LIVEKIT_URL", "http://127.0.0.1:7880")},
        {"the flag wins over the environment",
         {QStringLiteral("--livekit-url"), QStringLiteral("not a url")},
         environment("QUORVANE_DEVSERVER_LIVEKIT_URL", "ws://127.0.0.1:7880")},
        {"empty key",
         {QStringLiteral("--livekit-api-key"), QString()},
         environment("QUORVANE_DEVSERVER_LIVEKIT_API_SECRET", "secret-from-the-environment")},
    };
    for (const Case &c : cases) {
        // Port 0 lets the system choose free ports, so an occupied port cannot be the reason for
        // the exit.
        qv::test::ChildProcess server(QStringLiteral(QUORVANE_DEVSERVER_BINARY),
                                      QStringList {QStringLiteral("--port"), QStringLiteral("0"),
                                                   QStringLiteral("--relay-port"), QStringLiteral("0")} +
                                          c.arguments,
                                      c.environment);
        EXPECT_EQ(server.waitForExit(), 2) << c.label << ": " << server.output().toStdString();
        EXPECT_FALSE(server.output().contains(QStringLiteral("secret-from-the-environment"))) << c.label;
    }
}

} // namespace
