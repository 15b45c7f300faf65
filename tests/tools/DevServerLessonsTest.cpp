// The dev server's to-do lessons and lesson entry for the demo accounts, read by the home window's
// own parser.
#include "app/Home/HomeLessonItem.h"
#include "app/Meeting/MeetingNativeApi.h"
#include "tests/app/DevServerSession.h"
#include "tests/fixtures/Wait.h"
#include "tools/devserver/DemoData.h"

#include <QDateTime>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <algorithm>

namespace {

using qv::json::Json;
using qv::test::awaitCompletion;
using qv::test::DevServerSession;
using R = MeetingNativeApi::Result<Json>;

// The test framework builds a new fixture, and with it a new session, for each test, so the tests
// that end the class or rate a lesson have a session to themselves.
class DevServerLessonsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(session.listening()) << session.server.output().toStdString(); }

    // A refusal comes back inside the result with its code, while nullopt means no answer came.
    // Callers check both before they read an error.
    std::optional<R> post(const QString &path, const Json &body, const QString &token)
    {
        return awaitCompletion<R>(
            [&](auto done) { session.api->postData(path, body, token, std::chrono::seconds(5), done); });
    }
    // Lists one account's lessons in one state: 1 for upcoming, 2 for finished, 3 for completed.
    // EXPECT is used because a fatal assertion can't stand in a function that returns a value; a
    // failed call is recorded and the list is empty.
    std::vector<HomeLessonItem> lessons(const QString &token, int state)
    {
        const auto reply = post(QStringLiteral("/api/v1/lessons"), HomeLessonItem::listBody(token, state, 30), token);
        EXPECT_TRUE(reply && reply->ok());
        if (!reply || !reply->ok())
            return {};
        // The data is put back under its key because parseList reads it from there. A list it
        // can't parse counts as empty.
        return HomeLessonItem::parseList(Json {{"data", reply->value()}}).value_or(std::vector<HomeLessonItem> {});
    }

    DevServerSession session;
};

TEST_F(DevServerLessonsTest, TheTeacherAndTheStudentEachHaveALessonInEveryState)
{
    struct Case {
        QString phone;
        QString role;
        bool canRate;
        QString completedStar;
    } cases[] = {
        {DevServerSession::kPhone, "HOST", false, QStringLiteral("满意")},
        {DevServerSession::kStudentPhone, "PARTICIPANT", true, QStringLiteral("非常满意")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.phone.toStdString());
        const QString token = session.login(c.phone);
        const auto upcoming = lessons(token, 1);
        ASSERT_EQ(upcoming.size(), 1u);
        EXPECT_EQ(upcoming[0].lessonId, QString::fromLatin1(qv::devserver::demo::kClassLessonId));
        // The list carries the bare class number, while the seat handed out on entry is in room
        // class-987654321.
        EXPECT_EQ(upcoming[0].roomId, QStringLiteral("987654321"));
        EXPECT_EQ(upcoming[0].role, c.role);
        EXPECT_GT(upcoming[0].endTs, upcoming[0].startTs);
        const auto finished = lessons(token, 2);
        ASSERT_EQ(finished.size(), 1u);
        EXPECT_EQ(finished[0].state, 2);
        EXPECT_EQ(finished[0].canRate, c.canRate);
        const auto completed = lessons(token, 3);
        ASSERT_EQ(completed.size(), 1u);
        EXPECT_EQ(completed[0].starText, c.completedStar);
    }
    EXPECT_TRUE(lessons(session.login(DevServerSession::kMemberPhone), 1).empty());
}

TEST_F(DevServerLessonsTest, EnteringTheDemoClassAnswersItsSeatAndRefusesTheRest)
{
    const QString student = session.login(DevServerSession::kStudentPhone);
    // at(0) throws when the list is empty, which fails the test here instead of reading past the
    // end.
    const HomeLessonItem demo = lessons(student, 1).at(0);
    const auto seat = post(QStringLiteral("/api/v1/lessons/enter"),
                           {{"meetingToken", student.toStdString()},
                            {"lessonId", demo.lessonId.toStdString()},
                            {"startAt", demo.startTs},
                            {"endAt", demo.endTs}},
                           student);
    ASSERT_TRUE(seat && seat->ok());
    EXPECT_EQ(seat->value()["roomId"], "class-987654321") << "the demo class's seat room, which the class join admits";
    EXPECT_EQ(seat->value()["role"], "PARTICIPANT");
    EXPECT_EQ(seat->value()["lessonId"], qv::devserver::demo::kClassLessonId);
    EXPECT_EQ(seat->value()["participantId"], "p-10002");
    EXPECT_EQ(seat->value()["startTime"], demo.startTs);
    EXPECT_EQ(seat->value()["endTime"], demo.endTs);

    // Each row has one thing wrong. The last names the lesson that can be entered, so its 50005 is
    // down to the token.
    struct Case {
        const char *name;
        Json body;
        QString token;
        std::int64_t code;
    } cases[] = {
        {"a finished lesson", {{"lessonId", qv::devserver::demo::kSecondLessonId}}, student, 40003},
        {"an unknown lesson", {{"lessonId", "nope"}}, student, 40401},
        {"no login", {{"lessonId", qv::devserver::demo::kClassLessonId}}, QStringLiteral("bad"), 50005},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto refused = post(QStringLiteral("/api/v1/lessons/enter"), c.body, c.token);
        ASSERT_TRUE(refused && !refused->ok());
        EXPECT_EQ(refused->error().code, c.code);
    }
    // The lists above use states 1 to 3. Any student may ask, but 4 is refused with an error
    // rather than answered with an empty list.
    const auto badState = post(QStringLiteral("/api/v1/lessons"), {{"state", 4}}, student);
    ASSERT_TRUE(badState && !badState->ok());
    EXPECT_EQ(badState->error().code, 40001);
}

// Once its host ended it, the demo class is over everywhere a user could still reach it: it is a
// finished lesson (the student's to rate), its entry and its seat are refused with 30011, and the
// schedule no longer shows it live.
TEST_F(DevServerLessonsTest, AnEndedDemoClassIsOverInTheListsAndRefusesEveryJoin)
{
    const QString student = session.login(DevServerSession::kStudentPhone);
    // Taken before the class ends, because afterwards the upcoming list is empty and the lesson id
    // couldn't be read from it.
    const HomeLessonItem demo = lessons(student, 1).at(0);
    const auto ended =
        post(QStringLiteral("/__dev/classroom/end"), {{"roomId", "class-987654321"}, {"reason", "host"}}, student);
    ASSERT_TRUE(ended && ended->ok());

    EXPECT_TRUE(lessons(student, 1).empty());
    const auto finished = lessons(student, 2);
    // One finished lesson was there from the start and the demo class joins it, hence 2. The test
    // doesn't rely on their order and searches for the demo class by id.
    ASSERT_EQ(finished.size(), 2u);
    const auto over = std::find_if(finished.begin(), finished.end(),
                                   [&](const HomeLessonItem &item) { return item.lessonId == demo.lessonId; });
    ASSERT_NE(over, finished.end());
    EXPECT_TRUE(over->canRate);

    const Json seat = {{"roomId", "class-987654321"}, {"role", "PARTICIPANT"}, {"uid", 4242}, {"deviceId", "device-1"}};
    // Two roads into the class, the lesson entry and the join by seat. Both must give the same
    // code and text, so the user reads one message whichever was taken.
    for (const auto &[path, body] :
         {std::pair {QStringLiteral("/api/v1/lessons/enter"), Json {{"lessonId", qv::devserver::demo::kClassLessonId}}},
          std::pair {QStringLiteral("/api/v1/join"), seat}}) {
        SCOPED_TRACE(path.toStdString());
        const auto refused = post(path, body, student);
        ASSERT_TRUE(refused && !refused->ok());
        EXPECT_EQ(refused->error().code, 30011);
        EXPECT_EQ(refused->error().text, QStringLiteral("课程已结束"));
    }

    // The window reaches a day, 86,400 seconds, to either side of now. The ended class must still
    // be listed in it, marked as ended, rather than vanish.
    const auto now = QDateTime::currentSecsSinceEpoch();
    using Schedule = MeetingNativeApi::Result<MeetingNative::Schedule>;
    const auto schedule =
        awaitCompletion<Schedule>([&](auto done) { session.api->schedule(now - 86400, now + 86400, student, done); });
    ASSERT_TRUE(schedule && schedule->ok());
    const auto &items = schedule->value().items;
    const auto item = std::find_if(items.begin(), items.end(), [](const MeetingNative::ScheduleItem &i) {
        return i.roomNo == QStringLiteral("987654321");
    });
    ASSERT_NE(item, items.end());
    EXPECT_FALSE(item->live);
    EXPECT_EQ(item->status, QStringLiteral("ended"));
}

// A rating, from the lists (naming the lesson's room) or at a class's end (naming the class's
// seat room), makes its lesson list as rated for the student and the teacher alike: the same state,
// no rating left to give, and the rating's text as its star text.
TEST_F(DevServerLessonsTest, ARatedLessonListsAsRated)
{
    const QString student = session.login(DevServerSession::kStudentPhone);
    const QString teacher = session.login(DevServerSession::kPhone);
    // Ratings are posted without a token. A failed assertion in here leaves the lambda and not the
    // test, so the later checks still run.
    const auto rate = [&](const char *roomId, const char *lessonId, int score) {
        const auto taken = post(QStringLiteral("/api/v1/ratings"),
                                {{"roomId", roomId},
                                 {"lessonId", lessonId},
                                 {"score", score},
                                 {"tags", Json::array()},
                                 {"comment", ""},
                                 {"deviceId", "device-1"}},
                                QString());
        ASSERT_TRUE(taken && taken->ok());
    };
    // Searches one state's list by id; nullopt means the lesson isn't in that state, so the caller
    // checks state and presence together. Both returns spell out the optional because a lambda's
    // return type is deduced and has to agree.
    const auto lesson = [&](const QString &token, int state, const char *id) {
        for (const HomeLessonItem &item : lessons(token, state))
            if (item.lessonId == QLatin1String(id))
                return std::optional<HomeLessonItem>(item);
        return std::optional<HomeLessonItem>();
    };
    rate(qv::devserver::demo::kClassNo, qv::devserver::demo::kSecondLessonId, 2);
    // The demo class has to end before it is listed as finished, the state its row below expects.
    // No reason is sent, and the end is still accepted.
    const auto ended = post(QStringLiteral("/__dev/classroom/end"), {{"roomId", "class-987654321"}}, student);
    ASSERT_TRUE(ended && ended->ok());
    rate("class-987654321", qv::devserver::demo::kClassLessonId, 1);

    // The score of 2 given above lists as 满意 and the score of 1 as 不满意. The null star marks a
    // lesson not rated here: its text differs between the two accounts, so the loop checks just
    // that it's still listed, and the student's text is compared after it.
    const struct {
        const char *lessonId;
        int state;
        const char *star;
    } cases[] = {
        {qv::devserver::demo::kSecondLessonId, 2, "满意"},
        {qv::devserver::demo::kClassLessonId, 2, "不满意"},
        {qv::devserver::demo::kFirstLessonId, 3, nullptr}, // not rated here: as it was
    };
    for (const auto &c : cases)
        for (const QString &token : {student, teacher}) {
            SCOPED_TRACE(std::string(c.lessonId) + (token == student ? " student" : " teacher"));
            const auto listed = lesson(token, c.state, c.lessonId);
            ASSERT_TRUE(listed);
            if (!c.star)
                continue;
            EXPECT_FALSE(listed->canRate);
            EXPECT_EQ(listed->starText, QString::fromUtf8(c.star));
        }
    EXPECT_EQ(lesson(student, 3, qv::devserver::demo::kFirstLessonId)->starText, QStringLiteral("非常满意"));
}

} // namespace

// Lesson ids are the service's decimal numbers wherever the dev server hands one out, and the demo
// class keeps one id from the to-do list to its seat, the schedule and the class join.
TEST_F(DevServerLessonsTest, EveryLessonIdIsADecimalNumberAndTheDemoClassHasOne)
{
    const QString student = session.login(DevServerSession::kStudentPhone);
    QStringList ids;
    QString todoId;
    // The lists of all three states are gathered for the decimal check; the id in state 1 is also
    // kept as the one the others have to equal.
    for (int state : {1, 2, 3})
        for (const HomeLessonItem &item : lessons(student, state)) {
            ids << item.lessonId;
            if (state == 1)
                todoId = item.lessonId;
        }
    ASSERT_FALSE(todoId.isEmpty());

    const auto seat = post(QStringLiteral("/api/v1/lessons/enter"),
                           {{"meetingToken", student.toStdString()}, {"lessonId", todoId.toStdString()}}, student);
    ASSERT_TRUE(seat && seat->ok());
    // A missing field becomes an empty string, which fails the decimal check below.
    const QString seatId = QString::fromStdString(seat->value().value("lessonId", std::string()));

    const auto join = awaitCompletion<MeetingNativeApi::Result<MeetingNative::ClassJoinData>>([&](auto done) {
        session.api->joinClass(QString::fromLatin1(qv::devserver::demo::kClassNo), QString(), student, done);
    });
    ASSERT_TRUE(join && join->ok());

    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    const auto schedule = awaitCompletion<MeetingNativeApi::Result<MeetingNative::Schedule>>(
        [&](auto done) { session.api->schedule(now - 86400, now + 86400, student, done); });
    ASSERT_TRUE(schedule && schedule->ok());
    // Stays empty when the schedule has no item of kind class, and then fails below as well.
    QString scheduleId;
    for (const MeetingNative::ScheduleItem &item : schedule->value().items)
        if (item.kind == QLatin1String("class"))
            scheduleId = item.id;

    const auto replays =
        post(QStringLiteral("/api/v1/replay/list"), {{"meetingToken", student.toStdString()}}, student);
    ASSERT_TRUE(replays && replays->ok());
    for (const Json &item : replays->value()["items"])
        ids << QString::fromStdString(item.value("lessonId", std::string()));
    // The three lists give one lesson each, so more than 3 ids means the replays added at least
    // one and their ids are really being checked.
    ASSERT_GT(ids.size(), 3);

    ids << seatId << join->value().rating.lessonId << scheduleId;
    // Covers the whole string and allows no leading zero: 10002 matches, while 0, p-10002 and an
    // empty id don't.
    static const QRegularExpression decimal(QStringLiteral("^[1-9][0-9]*$"));
    for (const QString &id : ids)
        EXPECT_TRUE(decimal.match(id).hasMatch()) << id.toStdString();
    // Being decimal isn't enough for these three: the seat, the class join and the schedule must
    // repeat the to-do list's id.
    for (const QString &id : {seatId, join->value().rating.lessonId, scheduleId})
        EXPECT_EQ(id, todoId);
}
