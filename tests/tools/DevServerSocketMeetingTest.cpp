/*
 * Lets two accounts join the demo meeting through the dev server and then meet on a meeting server
 * run by the test. Each join answer supplies a socket url and a token, which socketJoin passes to
 * a Member's client; the clients' rosters and roles are then compared with the seats. The meeting
 * server must listen and its url must be in the environment before the session starts the dev
 * server.
 */
#include "app/Meeting/MeetingNativeApi.h"
#include "tests/fixtures/ScopedEnvironment.h"
#include "tests/fixtures/Wait.h"
#include "tests/app/DevServerSession.h"
#include "tests/tools/MeetingMember.h"
#include "tools/devserver/DemoData.h"
#include "tools/devserver/SocketMeetingJoin.h"

#include <gtest/gtest.h>

using namespace MeetingNative;
using qv::test::awaitCompletion;
using qv::test::DevServerSession;
using qv::test::waitUntil;
using qv::test::meeting::Member;

namespace {

template <class T> using R = MeetingNativeApi::Result<T>;

// Name and role are deliberately not among the copied fields, so what the clients report later
// came from the server.
MeetingApi::Join socketJoin(const JoinData &answer)
{
    MeetingApi::Join join;
    join.meeting.meetingNo = answer.info.meetingNo;
    join.wsUrl = answer.wsUrl;
    join.token = answer.token;
    return join;
}

} // namespace

// The socket demo meeting's join answers name the meeting server and carry tokens it admits: the
// two members meet there under the names and roles they joined with.
TEST(DevServerSocketMeetingTest, TwoJoinAnswersMeetOnTheMeetingServer)
{
    qv::meetingserver::MeetingServer server {qv::meetingserver::meetingSecret()};
    ASSERT_TRUE(server.listen());
    qv::test::ScopedEnvironment url(qv::devserver::SocketMeetingJoin::kUrlVariable, server.url().toStdString());
    DevServerSession session;
    ASSERT_TRUE(session.listening()) << session.server.output().toStdString();
    const QString number = QString::fromLatin1(qv::devserver::demo::kSocketMeetingNo);

    const struct {
        QString phone, name, role;
    } seats[] = {{DevServerSession::kPhone, QStringLiteral("林老师"), QStringLiteral("host")},
                 {DevServerSession::kMemberPhone, QStringLiteral("小周"), QStringLiteral("participant")}};
    Member members[2];
    for (int i = 0; i < 2; ++i) {
        const QString token = session.login(seats[i].phone);
        const auto joined =
            awaitCompletion<R<JoinData>>([&](auto d) { session.api->join(number, seats[i].name, token, d); });
        ASSERT_TRUE(joined && joined->ok());
        EXPECT_FALSE(joined->value().livekit);
        EXPECT_EQ(joined->value().wsUrl, server.url());
        members[i].client.join(socketJoin(joined->value()));
    }
    // The first member may join an empty meeting, so its roster reaches two only once the second
    // arrives.
    ASSERT_TRUE(waitUntil([&] {
        return members[0].joined && members[1].joined && members[0].client.roster().size() == 2 &&
               members[1].client.roster().size() == 2;
    }));
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(members[i].closes.empty());
        EXPECT_EQ(members[i].client.selfRole(), seats[i].role);
        EXPECT_EQ(members[i].client.meetingNo(), number);
        QStringList names;
        for (const auto &p : members[i].client.roster())
            names << p.name;
        // Roster order is not assumed. QString sorts by code unit, which puts 小 (U+5C0F) before 林
        // (U+6797).
        names.sort();
        EXPECT_EQ(names, (QStringList {QStringLiteral("小周"), QStringLiteral("林老师")}));
    }
}
