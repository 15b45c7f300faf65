/*
 * Logs three demo accounts in to one dev server in turn and checks what it answers each of them
 * for the same meeting and the same class. The login token of a pass feeds the profile lookup and
 * both joins, while the role policy is read with the token that the meeting join returned. The
 * session is created outside the loop, so the accounts share one server and whatever state earlier
 * passes left in it.
 */
#include "app/Meeting/MeetingNativeApi.h"
#include "tests/app/DevServerSession.h"
#include "tests/fixtures/Wait.h"

#include <gtest/gtest.h>

namespace {

using namespace MeetingNative;
using qv::test::awaitCompletion;
using qv::test::DevServerSession;
template <class T> using R = MeetingNativeApi::Result<T>;

const QString kMeetingNo = QStringLiteral("123456789");
const QString kClassNo = QStringLiteral("987654321");

// Each demo account joins as itself: meeting identities are the uid's digits, class identities
// tell the teacher from the students, and an account that is not in the class has no seat in it.
TEST(DevServerAccountsTest, EachAccountJoinsUnderItsOwnIdentityAndRole)
{
    DevServerSession session;
    ASSERT_TRUE(session.listening()) << session.server.output().toStdString();
    struct Case {
        QString phone;
        QString name;
        QString meetingRole;
        QString classPrefix; // empty: not in the class
        bool isHost;
    };
    for (const Case &c : {Case {DevServerSession::kPhone, "演示用户", "host", "host-", true},
                          {DevServerSession::kStudentPhone, "演示学生", "participant", "participant-", false},
                          {DevServerSession::kMemberPhone, "演示参会人", "participant", "", false}}) {
        const QString token = session.login(c.phone);
        ASSERT_FALSE(token.isEmpty()) << c.phone.toStdString();
        // Two checks are needed before value() is read: the optional says whether a completion
        // arrived at all, ok() whether the call succeeded.
        const auto user = awaitCompletion<R<User>>([&](auto d) { session.api->currentUser(token, d); });
        ASSERT_TRUE(user && user->ok());
        EXPECT_EQ(user->value().displayName, c.name);

        const auto meeting =
            awaitCompletion<R<JoinData>>([&](auto d) { session.api->join(kMeetingNo, QString(), token, d); });
        ASSERT_TRUE(meeting && meeting->ok() && meeting->value().room) << c.phone.toStdString();
        const JoinData &joined = meeting->value();
        EXPECT_EQ(joined.room->identity, QString::number(joined.uid)) << c.phone.toStdString();
        EXPECT_EQ(joined.role, c.meetingRole) << c.phone.toStdString();
        const auto policy = awaitCompletion<R<std::optional<RolePolicy>>>(
            [&](auto d) { session.api->rolePolicy(kMeetingNo, joined.token, d); });
        ASSERT_TRUE(policy && policy->ok() && policy->value());
        EXPECT_EQ(policy->value()->selfRole, c.meetingRole) << "the role policy is the caller's";

        const auto lesson =
            awaitCompletion<R<ClassJoinData>>([&](auto d) { session.api->joinClass(kClassNo, QString(), token, d); });
        ASSERT_TRUE(lesson) << c.phone.toStdString();
        // An account without a seat still gets a completed answer, an error with code 30403. The
        // pass ends here because there is no join data to compare.
        if (c.classPrefix.isEmpty()) {
            ASSERT_FALSE(lesson->ok());
            EXPECT_EQ(lesson->error().code, 30403);
            continue;
        }
        ASSERT_TRUE(lesson->ok() && lesson->value().room) << c.phone.toStdString();
        EXPECT_EQ(lesson->value().uid, user->value().id) << "a class seat's uid is the account's id";
        // With uid 7 the teacher's identity would be host-7 and a student's participant-7.
        EXPECT_EQ(lesson->value().room->identity, c.classPrefix + QString::number(lesson->value().uid));
        EXPECT_EQ(lesson->value().isHost, c.isHost);
    }
}

} // namespace
