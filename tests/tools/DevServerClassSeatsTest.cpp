// The dev server's short links and class seats, read and sent as the home window's join road does.
#include "app/Home/HomeClassJoin.h"
#include "app/Home/HomeResolvedLink.h"
#include "tests/app/DevServerSession.h"
#include "tests/fixtures/JsPeer.h"
#include "tests/fixtures/RoomServerProcess.h"
#include "tests/fixtures/Wait.h"
#include "tests/tools/RawRelayClient.h"
#include "tools/devserver/DemoData.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using qv::json::Json;
using qv::test::awaitCompletion;
using qv::test::DevServerSession;
using qv::test::JsPeer;
using qv::test::RawRelayClient;
using qv::test::RoomServerProcess;
template <class T> using R = MeetingNativeApi::Result<T>;

// Both codes have to be ones the dev server knows: they go into the link path as they stand, and
// the resolved link must carry the same code back.
const QString kTeacherCode = QStringLiteral("T3achR01");
const QString kStudentCode = QStringLiteral("Stud3nt1");
// A seat's uid is the id of the account in that place of the class.
const std::uint32_t kTeacherUid = std::uint32_t(qv::devserver::demo::account().id);
// The student is taken by position, so a change in the order of accounts() changes whom the
// student cases below expect.
const std::uint32_t kStudentUid = std::uint32_t(qv::devserver::demo::accounts()[1].id);

// Gives nullopt for three different failures: no answer, an error answer, and an answer the
// client's parser rejects. A test that needs the error code makes the request itself, as the check
// of the unknown code does.
std::optional<HomeResolvedLink> resolve(DevServerSession &session, const QString &code)
{
    const auto answer = awaitCompletion<R<Json>>([&](auto done) {
        session.api->getData(QStringLiteral("/rtc/s/") + code, QString(), std::chrono::seconds(10), done);
    });
    if (!answer || !answer->ok())
        return std::nullopt;
    return HomeResolvedLink::parse(answer->value(), session.base);
}

// The class join of a resolved seat from `deviceId`, read as the client reads it.
std::optional<qv::Result<HomeJoinOutcome, HomeApiError>> join(DevServerSession &session, const QString &token,
                                                              const HomeResolvedLink &link, const QString &deviceId,
                                                              bool confirmKick)
{
    const HomeJoinDevice device {deviceId, QStringLiteral("1.0.0"), QStringLiteral("test"), QStringLiteral("6.1.0")};
    // Role and uid come from the link, so a test can ask for a seat that isn't the account's by
    // changing the link. The host name goes along for a host's link alone.
    const Json body =
        HomeClassJoin::requestBody(link.roomId, link.uid(), link.role, confirmKick, device,
                                   link.role == Quorvane::Role::host ? link.hostName.trimmed() : QString(), link.code);
    const auto answer = awaitCompletion<R<Json>>([&](auto done) {
        session.api->postData(QString::fromLatin1(HomeClassJoin::kPath), body, token, std::chrono::seconds(10), done);
    });
    // No answer and a refusal stay apart: nullopt means the call didn't complete, an error result
    // means the server refused. Hence checks such as wrongRoom && !wrongRoom->ok(), which a
    // timeout can't satisfy.
    if (!answer)
        return std::nullopt;
    if (!answer->ok())
        return qv::Result<HomeJoinOutcome, HomeApiError>(HomeApiError::biz(answer->error().code, answer->error().text));
    // readReply takes a whole reply with code and data, while the API client hands over the data
    // alone, so the envelope is put back around it with code 0.
    return HomeClassJoin::readReply({{"code", 0}, {"data", answer->value()}}, QString());
}

TEST(DevServerClassSeatsTest, TheTwoCodesResolveIntoTheDemoClassSeats)
{
    DevServerSession session;
    ASSERT_TRUE(session.listening()) << session.server.output().toStdString();
    const struct {
        QString code;
        Quorvane::Role role;
        // Text that hostUid turns into the uid expected from the link. That uid is what the link
        // asks for; the joins below answer with the account's own id instead.
        QString uidSource;
    } cases[] = {
        {kTeacherCode, Quorvane::Role::host, QString::fromLatin1(qv::devserver::demo::kClassLessonId)},
        {kStudentCode, Quorvane::Role::participant, QStringLiteral("p-demo-student")},
    };
    for (const auto &c : cases) {
        const auto link = resolve(session, c.code);
        ASSERT_TRUE(link) << c.code.toStdString();
        EXPECT_EQ(link->roomId, QStringLiteral("class-987654321"));
        EXPECT_EQ(link->role, c.role);
        EXPECT_EQ(link->code, c.code);
        EXPECT_EQ(link->server, session.base);
        EXPECT_EQ(link->uid(), hostUid(c.uidSource));
        ASSERT_TRUE(link->endTime && link->joinDeadline);
        EXPECT_EQ(*link->joinDeadline, *link->endTime + 600) << "ten minutes of delay";
        EXPECT_GT(link->startTime, 0);
        EXPECT_FALSE(link->skuName.isEmpty());
    }
    const auto unknown = awaitCompletion<R<Json>>([&](auto done) {
        session.api->getData(QStringLiteral("/rtc/s/ZZZZ9999"), QString(), std::chrono::seconds(10), done);
    });
    ASSERT_TRUE(unknown && !unknown->ok());
    EXPECT_EQ(unknown->error().code, 30404);
}

// Four joins by the student's link: without a token, with another room, as it should be, and once
// more from the same device. The first two are refused, so the third must still find the seat
// free.
TEST(DevServerClassSeatsTest, AJoinNeedsTheAccountAndAWellFormedSeat)
{
    DevServerSession session;
    ASSERT_TRUE(session.listening()) << session.server.output().toStdString();
    const QString token = session.login(DevServerSession::kStudentPhone);
    const auto link = resolve(session, kStudentCode);
    ASSERT_TRUE(link);
    const auto anonymous = join(session, QString(), *link, QStringLiteral("D1"), false);
    ASSERT_TRUE(anonymous && !anonymous->ok());
    EXPECT_TRUE(anonymous->error().code == 50004 || anonymous->error().code == 50005) << anonymous->error().code;

    // A copy with nothing but the room changed, sent with a valid token, so that 30010 can be put
    // down to the room.
    HomeResolvedLink otherRoom = *link;
    otherRoom.roomId = QStringLiteral("class-1");
    const auto wrongRoom = join(session, token, otherRoom, QStringLiteral("D1"), false);
    ASSERT_TRUE(wrongRoom && !wrongRoom->ok());
    EXPECT_EQ(wrongRoom->error().code, 30010);

    const auto admitted = join(session, token, *link, QStringLiteral("D1"), false);
    ASSERT_TRUE(admitted && admitted->ok()) << (admitted ? admitted->error().text.toStdString() : "");
    const HomeJoinOutcome &ok = admitted->value();
    EXPECT_FALSE(ok.conflict);
    EXPECT_FALSE(ok.roomToken.isEmpty());
    EXPECT_EQ(ok.uid, kStudentUid);
    ASSERT_TRUE(ok.room);
    EXPECT_EQ(ok.room->role, QStringLiteral("participant"));
    EXPECT_EQ(ok.room->identity, QStringLiteral("participant-") + QString::number(kStudentUid));
    EXPECT_EQ(ok.livekit.room, QStringLiteral("class-987654321"));
    ASSERT_TRUE(ok.identity) << "the viewer identity for the replays";
    EXPECT_FALSE(ok.identity->token.isEmpty());
    const ClassroomLaunch launch =
        HomeClassJoin::launch(HomeJoinSeat {link->roomId, link->uid(), link->role}, ok, {960, 720, 15}, {960, 720, 15});
    EXPECT_EQ(launch.role, Quorvane::Role::participant);

    const auto again = join(session, token, *link, QStringLiteral("D1"), false);
    ASSERT_TRUE(again && again->ok());
    EXPECT_FALSE(again->value().conflict) << "the same device takes its seat again without asking";
}

// The link says which seat is asked for and the token says who asks; the expected role and uid
// follow the token. For the student by the teacher's code, the request says host, and the answer
// has to be role participant, uid kStudentUid and an identity of "participant-" plus that uid.
TEST(DevServerClassSeatsTest, TheSeatIsTheAccountsPlaceInTheClassWhateverTheRequestNames)
{
    DevServerSession session;
    ASSERT_TRUE(session.listening()) << session.server.output().toStdString();
    const auto teacherLink = resolve(session, kTeacherCode);
    const auto studentLink = resolve(session, kStudentCode);
    ASSERT_TRUE(teacherLink && studentLink);
    HomeResolvedLink teachersUid = *studentLink; // a participant's seat under the teacher's uid
    // uid() reads a numeric participant id back as that number. The assertion below confirms it,
    // since with another uid the case would no longer ask for the teacher's place.
    teachersUid.participantId = QString::number(kTeacherUid);
    ASSERT_EQ(teachersUid.uid(), kTeacherUid);
    struct Case {
        const char *name;
        QString phone;
        HomeResolvedLink link;
        bool host;
        std::uint32_t uid;
    };
    const Case cases[] = {
        {"the teacher by the teacher's code", DevServerSession::kPhone, *teacherLink, true, kTeacherUid},
        {"the student by the student's code", DevServerSession::kStudentPhone, *studentLink, false, kStudentUid},
        {"the student by the teacher's code", DevServerSession::kStudentPhone, *teacherLink, false, kStudentUid},
        {"the student under the teacher's uid", DevServerSession::kStudentPhone, teachersUid, false, kStudentUid},
        {"the teacher by the student's code", DevServerSession::kPhone, *studentLink, true, kTeacherUid},
    };
    const std::map<QString, QString> tokens {
        {DevServerSession::kPhone, session.login(DevServerSession::kPhone)},
        {DevServerSession::kStudentPhone, session.login(DevServerSession::kStudentPhone)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The phone doubles as the device id, so an account that joins again in a later case comes
        // from the same device and isn't met with a conflict. The teacher's first and last cases
        // rely on this.
        const auto admitted = join(session, tokens.at(c.phone), c.link, c.phone, false);
        ASSERT_TRUE(admitted && admitted->ok()) << (admitted ? admitted->error().text.toStdString() : "");
        const HomeJoinOutcome &ok = admitted->value();
        EXPECT_EQ(ok.uid, c.uid);
        ASSERT_TRUE(ok.room);
        EXPECT_EQ(ok.room->role, c.host ? QStringLiteral("host") : QStringLiteral("participant"));
        EXPECT_EQ(ok.room->identity,
                  (c.host ? QStringLiteral("host-") : QStringLiteral("participant-")) + QString::number(c.uid));
        // The relay knows the seat by its room token: only the host's annotation join names the session.
        RawRelayClient relay(session.relay);
        relay.send(RawRelayClient::annotJoin(c.link.roomId, "c", c.name, 0, ok.roomToken));
        ASSERT_TRUE(relay.waitFor(1));
        EXPECT_EQ(relay.texts()[0].value("type", ""), "joined");
        // Two booleans are compared. A reply without sessionId reads as an empty string, which
        // differs from the name and gives false, as a participant's case expects; a host's case
        // needs the name itself.
        EXPECT_EQ(relay.texts()[0].value("sessionId", "") == c.name, c.host);
    }

    // An account with no place in the class gets no seat.
    const auto member = join(session, session.login(DevServerSession::kMemberPhone), *studentLink,
                             QStringLiteral("member-device"), false);
    ASSERT_TRUE(member && !member->ok());
    EXPECT_EQ(member->error().code, 30403);
}

// The class joined by its number seats by the same rule: the account's own place, under its own
// uid, however often it joins; the relay then stamps a student's events with the student's id, and
// each seat keeps only the join token of its latest join.
TEST(DevServerClassSeatsTest, TheClassJoinedByItsNumberSeatsEachAccountInItsOwnPlace)
{
    DevServerSession session;
    ASSERT_TRUE(session.listening()) << session.server.output().toStdString();
    const QString classNo = QString::fromLatin1(qv::devserver::demo::kClassNo);
    const auto joinByNumber = [&](const QString &token) {
        return awaitCompletion<R<MeetingNative::ClassJoinData>>(
            [&](auto done) { session.api->joinClass(classNo, QString(), token, done); }, std::chrono::seconds(10));
    };
    const QString teacherToken = session.login(DevServerSession::kPhone);
    const QString studentToken = session.login(DevServerSession::kStudentPhone);
    const auto teacher = joinByNumber(teacherToken);
    const auto student = joinByNumber(studentToken);
    ASSERT_TRUE(teacher && teacher->ok() && student && student->ok());
    EXPECT_EQ(teacher->value().uid, kTeacherUid);
    EXPECT_TRUE(teacher->value().isHost);
    EXPECT_EQ(teacher->value().room->identity, QStringLiteral("host-") + QString::number(kTeacherUid));
    EXPECT_EQ(student->value().uid, kStudentUid);
    EXPECT_FALSE(student->value().isHost);
    EXPECT_EQ(student->value().room->identity, QStringLiteral("participant-") + QString::number(kStudentUid));
    const auto member = joinByNumber(session.login(DevServerSession::kMemberPhone));
    ASSERT_TRUE(member && !member->ok());
    EXPECT_EQ(member->error().code, 30403);

    // Ten thousand more joins: the student's seat stays the student's.
    constexpr int kJoins = 10000;
    int answered = 0;
    std::set<std::int64_t> studentUids;
    // teacherSide is captured by value because i has moved on by the time an answer arrives; the
    // counter and the set are shared by reference and read after the wait below.
    for (int i = 0; i < kJoins; ++i)
        session.api->joinClass(classNo, QString(), i % 2 ? teacherToken : studentToken,
                               [&, teacherSide = i % 2 == 1](const R<MeetingNative::ClassJoinData> &joined) {
                                   // Refused joins count too, so the wait goes by the number of
                                   // answers and one refusal can't hold it up.
                                   ++answered;
                                   if (joined.ok() && !teacherSide)
                                       studentUids.insert(joined.value().uid);
                               });
    ASSERT_TRUE(qv::test::waitUntil([&] { return answered == kJoins; }, std::chrono::minutes(3)));
    // A set folds equal uids together, so 5,000 joins must leave one entry. Had no student join
    // succeeded, the set would be empty and this would fail as well.
    EXPECT_EQ(studentUids, std::set<std::int64_t> {kStudentUid});
    const auto tokens = awaitCompletion<R<Json>>([&](auto done) {
        session.api->getData(QStringLiteral("/__dev/join-tokens"), QString(), std::chrono::seconds(10), done);
    });
    ASSERT_TRUE(tokens && tokens->ok());
    // The first joins and the loop make 5,001 on each side, yet one token each is left: a new
    // token replaces the seat's old one instead of adding to it.
    EXPECT_EQ(tokens->value().value("meetings", -1), 2) << "one join token for each of the two seats";

    // An earlier join's token no longer admits; the latest does, and stamps the student's own id.
    const auto latest = joinByNumber(studentToken);
    ASSERT_TRUE(latest && latest->ok());
    RawRelayClient stale(session.relay);
    stale.send(RawRelayClient::annotJoin(student->value().roomId, "s", "", 0, student->value().roomToken));
    ASSERT_TRUE(stale.waitFor(1));
    EXPECT_EQ(stale.texts()[0].value("type", ""), "error");
    const std::string ownerId = "mac-" + std::to_string(kTeacherUid);
    // The teacher joins once more because the loop has replaced the first token and its callbacks
    // keep none of the new ones.
    const auto teacherAgain = joinByNumber(teacherToken);
    ASSERT_TRUE(teacherAgain && teacherAgain->ok());
    RawRelayClient owner(session.relay);
    owner.send(RawRelayClient::annotJoin(teacher->value().roomId, ownerId.c_str(), "sess-1", 0,
                                         teacherAgain->value().roomToken));
    // The owner has to be in the room before the drawer acts, or it could miss the event.
    ASSERT_TRUE(owner.waitFor(1));
    RawRelayClient drawer(session.relay);
    // The student's token is used under the teacher's client id, in this join and in the event
    // after it. The relay still answers "joined" and doesn't refuse the borrowed id.
    drawer.send(
        RawRelayClient::annotJoin(latest->value().roomId, ownerId.c_str(), "sess-1", 0, latest->value().roomToken));
    ASSERT_TRUE(drawer.waitFor(1));
    ASSERT_EQ(drawer.texts()[0].value("type", ""), "joined");
    drawer.send({{"type", "annot"}, {"clientId", ownerId}, {"eventId", "e1"}, {"op", "clear"}});
    // The owner's first message was its own "joined"; the second is the event. It was sent as
    // "mac-" plus the teacher's uid and has to arrive as "mac-" plus the student's.
    ASSERT_TRUE(owner.waitFor(2));
    EXPECT_EQ(owner.texts().back().value("clientId", ""), "mac-" + std::to_string(kStudentUid));
}

// Runs a room server beside the dev server, since a removal can be seen only by a participant who
// is really connected.
class DevServerClassSeatsRoomTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(roomServer.running()) << roomServer.output().toStdString(); }

    // A member of the fixture, so it outlives the session and the peer created in the test body.
    RoomServerProcess roomServer;
};

// One account on two devices: other-device takes the seat and connects, this-device is asked, then
// confirms and takes over, and other-device is asked in its turn. Each step depends on who held
// the seat after the one before.
TEST_F(DevServerClassSeatsRoomTest, AnotherDeviceIsAskedFirstAndTheKickRemovesTheEarlierParticipant)
{
    DevServerSession session(DevServerSession::liveKitArguments(roomServer.url()));
    ASSERT_TRUE(session.listening()) << session.server.output().toStdString();
    const QString token = session.login();
    const auto link = resolve(session, kTeacherCode);
    ASSERT_TRUE(link);

    const auto first = join(session, token, *link, QStringLiteral("other-device"), false);
    ASSERT_TRUE(first && first->ok());
    EXPECT_EQ(first->value().room->role, QStringLiteral("host"));
    // The class join alone connects nobody to the room. This peer enters it with the first
    // device's token, so that there is a participant to remove.
    JsPeer earlier;
    ASSERT_TRUE(earlier.start()) << earlier.diagnostics().toStdString();
    ASSERT_TRUE(earlier.joinAndWait(first->value().livekit.url, first->value().livekit.token))
        << earlier.diagnostics().toStdString() << roomServer.output().toStdString();

    const auto asked = join(session, token, *link, QStringLiteral("this-device"), false);
    // A conflict comes back as a successful answer with the flag set, not as an error, so ok() has
    // to hold before the flag is read.
    ASSERT_TRUE(asked && asked->ok());
    EXPECT_TRUE(asked->value().conflict);
    EXPECT_FALSE(earlier.waitFor(JsPeer::is("disconnected"), std::chrono::milliseconds(500)))
        << "nothing is removed before the user agrees";

    const auto kicked = join(session, token, *link, QStringLiteral("this-device"), true);
    ASSERT_TRUE(kicked && kicked->ok());
    EXPECT_FALSE(kicked->value().conflict);
    const auto removed = earlier.waitFor(JsPeer::is("disconnected"));
    ASSERT_TRUE(removed) << earlier.diagnostics().toStdString() << session.server.output().toStdString();
    EXPECT_EQ(removed->value("reason", -1), 4) << "PARTICIPANT_REMOVED";

    const auto back = join(session, token, *link, QStringLiteral("other-device"), false);
    ASSERT_TRUE(back && back->ok());
    EXPECT_TRUE(back->value().conflict) << "the seat now remembers this device";
}

} // namespace
