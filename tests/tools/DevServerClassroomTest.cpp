// The dev server's side of a running class: seats from class joins, the heartbeat with the end,
// cap and auto-end, a seat taken by another device, the end by the host only (or by a developer
// with a reason), and what an ended class still answers.
#include "platform/base/HttpClient.h"
#include "tests/fixtures/Wait.h"
#include "tests/app/DevServerSession.h"
#include "tools/devserver/DemoData.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <map>

namespace {

using namespace qv::test;
using Json = qv::json::Json;

// join() goes through the app's API client and yields typed seats; post() speaks plain HTTP and
// yields the whole reply body, so a test can read the code of a refusal as well as the data.
// seat() turns a result of the first into a request body for the second.
class DevServerClassroomTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dev.listening()) << dev.server.output().toStdString(); }

    std::optional<MeetingNative::ClassJoinData> join(const QString &phone)
    {
        // One login per account: a second code would wait for its cool-down.
        if (!tokens.count(phone))
            tokens[phone] = dev.login(phone);
        const QString token = tokens[phone];
        const auto answer = awaitCompletion<qv::Result<MeetingNative::ClassJoinData, MeetingNative::ApiError>>(
            [&](auto done) {
                dev.api->joinClass(QString::fromLatin1(qv::devserver::demo::kClassNo), QStringLiteral("自检"), token,
                                   done);
            },
            std::chrono::seconds(10));
        // No answer and a refusal both give nullopt; a refusal also leaves its text in lastError.
        if (!answer || !answer->ok()) {
            if (answer)
                lastError = answer->error().text;
            return std::nullopt;
        }
        return answer->value();
    }

    Json post(const QString &path, const Json &body)
    {
        const auto reply = client.sendBlocking(
            qv::HttpRequest::jsonPost(QUrl(dev.base + path), body, std::chrono::seconds(5)), std::chrono::seconds(5));
        // The HTTP status isn't looked at, as the tests go by the code in the body. A request that
        // fails or a body that doesn't parse gives a null Json in place of a reply.
        const auto parsed = reply.ok() ? qv::json::parse(reply->body) : qv::Result<Json>(Json());
        return parsed.ok() ? *parsed : Json();
    }

    // The fields that name a seat to the server. After a second join by one account, the session
    // id is what tells the older seat from the newer.
    static Json seat(const MeetingNative::ClassJoinData &j)
    {
        return {{"roomId", j.roomId.toStdString()}, {"uid", j.uid}, {"sessionId", j.sessionId.toStdString()}};
    }

    DevServerSession dev;
    qv::HttpClient client;
    QString lastError;
    std::map<QString, QString> tokens;
};

// The steps build on one another: the refused end leaves the class running for the second device's
// join, and the host's end comes last. The reports counted at the bottom are the posts made on the
// way, so another post changes those numbers.
TEST_F(DevServerClassroomTest, HeartbeatsFollowTheSeatsTheEndAndTheDevicesOfAnAccount)
{
    const auto teacher = join(DevServerSession::kPhone);
    const auto student = join(DevServerSession::kStudentPhone);
    ASSERT_TRUE(teacher && student);
    ASSERT_TRUE(teacher->isHost) << teacher->role.toStdString() << " " << teacher->uid;

    Json beat = post(QStringLiteral("/api/v1/heartbeat"), seat(*student));
    EXPECT_EQ(beat["code"], 0);
    // Compared as a whole object, so a quiet heartbeat may carry neither kicked nor ended.
    EXPECT_EQ(beat["data"],
              (Json {{"classEndAt", teacher->classEndAt}, {"maxEndAt", teacher->maxEndAt}, {"autoEnd", false}}));
    Json stranger = seat(*student);
    stranger["sessionId"] = "s-forged";
    EXPECT_NE(post(QStringLiteral("/api/v1/heartbeat"), stranger)["code"], 0);

    // Only the host's seat ends the class.
    EXPECT_EQ(post(QStringLiteral("/api/v1/rooms/end"), seat(*student))["code"], 403);

    // The same account on a second device: the first is told it was kicked.
    const auto again = join(DevServerSession::kStudentPhone);
    ASSERT_TRUE(again) << lastError.toStdString();
    EXPECT_EQ(post(QStringLiteral("/api/v1/heartbeat"), seat(*student))["data"].value("kicked", false), true);
    EXPECT_FALSE(post(QStringLiteral("/api/v1/heartbeat"), seat(*again))["data"].contains("kicked"));

    EXPECT_EQ(post(QStringLiteral("/api/v1/leave"), seat(*again))["code"], 0);
    EXPECT_EQ(post(QStringLiteral("/api/v1/rooms/end"), seat(*teacher))["code"], 0);
    // This seat has already left, yet its heartbeat still learns that the class ended and how.
    beat = post(QStringLiteral("/api/v1/heartbeat"), seat(*again));
    EXPECT_EQ(beat["data"]["ended"], true);
    EXPECT_EQ(beat["data"]["endedReason"], "host");
    EXPECT_FALSE(join(DevServerSession::kStudentPhone)) << "an ended class takes no joins";

    const auto kept = client.sendBlocking({"GET", QUrl(dev.base + QStringLiteral("/__dev/classroom/reports"))},
                                          std::chrono::seconds(5));
    ASSERT_TRUE(kept.ok());
    const Json reports = qv::json::parse(kept->body).value()["data"];
    EXPECT_EQ(reports["leave"], Json::array({seat(*again)}));
    // Refused posts are kept too: the two ends are the student's and the teacher's. The five
    // heartbeats are the student's first, the forged one, the kicked one, the second device's, and
    // the one after the end.
    EXPECT_EQ(reports["end"].size(), 2u);
    EXPECT_EQ(reports["heartbeat"].size(), 5u);
}

// The developer's end names a room and no seat, and the reason given comes back to the student in
// the next heartbeat. A body without a room is refused.
TEST_F(DevServerClassroomTest, ADeveloperEndsAClassWithAReason)
{
    const auto student = join(DevServerSession::kStudentPhone);
    ASSERT_TRUE(student);
    EXPECT_EQ(post(QStringLiteral("/__dev/classroom/end"),
                   {{"roomId", student->roomId.toStdString()}, {"reason", "timeout"}})["code"],
              0);
    const Json beat = post(QStringLiteral("/api/v1/heartbeat"), seat(*student));
    EXPECT_EQ(beat["data"]["ended"], true);
    EXPECT_EQ(beat["data"]["endedReason"], "timeout");
    EXPECT_NE(post(QStringLiteral("/__dev/classroom/end"), Json::object())["code"], 0);
}

TEST_F(DevServerClassroomTest, TheHostExtendsByTenMinutesUpToTheCapAndAnAutoEndingClassEndsItself)
{
    const auto teacher = join(DevServerSession::kPhone);
    const auto student = join(DevServerSession::kStudentPhone);
    ASSERT_TRUE(teacher && student);
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    // The gap of 900 seconds has room for one extension of 600 but not for two: now + 1000 goes to
    // now + 1600, and the next, now + 2200, is cut to the cap at now + 1900.
    const std::int64_t end = now + 1000, cap = now + 1900;
    const Json room = {{"roomId", teacher->roomId.toStdString()}};
    Json times = room;
    times.update({{"classEndAt", end}, {"maxEndAt", cap}, {"autoEnd", false}});
    EXPECT_EQ(post(QStringLiteral("/__dev/classroom/times"), times)["data"],
              (Json {{"classEndAt", end}, {"maxEndAt", cap}, {"autoEnd", false}}));
    // baseEndAt is the end the caller believes is current. A repeat sent with an older end is
    // answered but moves nothing, so one press can't extend twice.
    const auto extend = [&](const MeetingNative::ClassJoinData &who, std::int64_t base) {
        Json body = seat(who);
        body.update({{"minutes", 10}, {"baseEndAt", base}});
        return post(QStringLiteral("/api/v1/rooms/extend"), body);
    };
    EXPECT_EQ(extend(*student, end)["code"], 403) << "only the host extends";
    // The steps run in order on one class. The second repeats the first one's base and gets the
    // same end with extended false. In the third, extendedMinutes is the total since the end set
    // above: (1900 - 1000) / 60 = 15. At the cap itself the answer is 30023 without data.
    struct Step {
        std::int64_t base;
        int code;
        Json data;
    } steps[] = {
        {end,
         0,
         {{"classEndAt", end + 600},
          {"maxEndAt", cap},
          {"autoEnd", false},
          {"capped", false},
          {"extended", true},
          {"extendedMinutes", 10}}},
        {end,
         0,
         {{"classEndAt", end + 600},
          {"maxEndAt", cap},
          {"autoEnd", false},
          {"capped", false},
          {"extended", false},
          {"extendedMinutes", 10}}},
        {end + 600,
         0,
         {{"classEndAt", cap},
          {"maxEndAt", cap},
          {"autoEnd", false},
          {"capped", true},
          {"extended", true},
          {"extendedMinutes", 15}}},
        {cap, 30023, nullptr},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.base - end);
        const Json answer = extend(*teacher, step.base);
        EXPECT_EQ(answer["code"], step.code);
        EXPECT_EQ(answer["data"], step.data);
    }
    EXPECT_EQ(post(QStringLiteral("/api/v1/heartbeat"), seat(*student))["data"]["classEndAt"], cap);

    // Past its end an auto-ending class has ended itself, and takes no extension.
    times = room;
    // The end is moved one second into the past. No one posts an end after this, and the next
    // heartbeat must already find the class over.
    times.update({{"classEndAt", now - 1}, {"autoEnd", true}});
    post(QStringLiteral("/__dev/classroom/times"), times);
    const Json beat = post(QStringLiteral("/api/v1/heartbeat"), seat(*student));
    EXPECT_EQ(beat["data"]["ended"], true);
    EXPECT_EQ(beat["data"]["endedReason"], "timeout");
    EXPECT_EQ(extend(*teacher, now - 1)["code"], 30018);
    EXPECT_NE(post(QStringLiteral("/__dev/classroom/times"), Json::object())["code"], 0);
}

} // namespace
