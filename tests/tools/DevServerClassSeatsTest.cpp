// The dev server's short links and class seats, read and sent as the home window's join road does.
#include "app/Home/HomeClassJoin.h"
#include "app/Home/HomeResolvedLink.h"
#include "tests/fixtures/JsPeer.h"
#include "tests/fixtures/RoomServerProcess.h"
#include "tests/fixtures/Wait.h"
#include "tests/app/DevServerSession.h"

#include <gtest/gtest.h>

namespace {

using qv::json::Json;
using qv::test::awaitCompletion;
using qv::test::DevServerSession;
using qv::test::JsPeer;
using qv::test::RoomServerProcess;
template <class T> using R = MeetingNativeApi::Result<T>;

const QString kTeacherCode = QStringLiteral("T3achR01");
const QString kStudentCode = QStringLiteral("Stud3nt1");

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
    const Json body =
        HomeClassJoin::requestBody(link.roomId, link.uid(), link.role, confirmKick, device,
                                   link.role == Quorvane::Role::host ? link.hostName.trimmed() : QString(), link.code);
    const auto answer = awaitCompletion<R<Json>>([&](auto done) {
        session.api->postData(QString::fromLatin1(HomeClassJoin::kPath), body, token, std::chrono::seconds(10), done);
    });
    if (!answer)
        return std::nullopt;
    if (!answer->ok())
        return qv::Result<HomeJoinOutcome, HomeApiError>(HomeApiError::biz(answer->error().code, answer->error().text));
    return HomeClassJoin::readReply({{"code", 0}, {"data", answer->value()}}, QString());
}

TEST(DevServerClassSeatsTest, TheTwoCodesResolveIntoTheDemoClassSeats)
{
    DevServerSession session;
    ASSERT_TRUE(session.listening()) << session.server.output().toStdString();
    const struct {
        QString code;
        Quorvane::Role role;
        QString uidSource;
    } cases[] = {
        {kTeacherCode, Quorvane::Role::host, QStringLiteral("lesson-987654321")},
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

TEST(DevServerClassSeatsTest, AJoinNeedsTheAccountAndAWellFormedSeat)
{
    DevServerSession session;
    ASSERT_TRUE(session.listening()) << session.server.output().toStdString();
    const QString token = session.login();
    const auto link = resolve(session, kStudentCode);
    ASSERT_TRUE(link);
    const auto anonymous = join(session, QString(), *link, QStringLiteral("D1"), false);
    ASSERT_TRUE(anonymous && !anonymous->ok());
    EXPECT_TRUE(anonymous->error().code == 50004 || anonymous->error().code == 50005) << anonymous->error().code;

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
    EXPECT_EQ(ok.uid, link->uid());
    ASSERT_TRUE(ok.room);
    EXPECT_EQ(ok.room->role, QStringLiteral("participant"));
    EXPECT_EQ(ok.room->identity, QStringLiteral("participant-") + QString::number(link->uid()));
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

class DevServerClassSeatsRoomTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(roomServer.running()) << roomServer.output().toStdString(); }

    RoomServerProcess roomServer;
};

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
    JsPeer earlier;
    ASSERT_TRUE(earlier.start()) << earlier.diagnostics().toStdString();
    ASSERT_TRUE(earlier.joinAndWait(first->value().livekit.url, first->value().livekit.token))
        << earlier.diagnostics().toStdString() << roomServer.output().toStdString();

    const auto asked = join(session, token, *link, QStringLiteral("this-device"), false);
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
