// The replay calls against the dev server as the application makes them: the list for a saved
// viewer identity, for this device and for the logged-in account; both hide forms and their
// refusals; a rating that the next list carries.
#include "app/Meeting/ReplayApi.h"
#include "app/Replay/ReplayIdentityStore.h"
#include "app/Replay/ReplayJoinIdentity.h"
#include "platform/base/CredentialStore.h"
#include "platform/base/HttpClient.h"
#include "platform/base/Scheduler.h"
#include "tests/app/DevServerSession.h"
#include "tests/fixtures/Wait.h"
#include "tools/devserver/DemoReplays.h"

#include <gtest/gtest.h>

namespace {

using qv::json::Json;
using qv::test::DevServerSession;
using Replays = qv::devserver::DemoReplays;
template <class T> using Outcome = ReplayApi::Result<T>;

// The class entry in ReplayWorld is made with this device, so the server links it to the student.
// The other id is never registered.
const QString kDevice = QStringLiteral("device-entered");
const QString kOtherDevice = QStringLiteral("device-never-entered");
// Compared as a list, so the order counts as well as the content: the first entry has to be the
// playable "ok" lesson that the tests take from the front.
const QStringList kEveryStatus {"ok", "pending", "none", "upcoming", "missed", "denied", "checking", "error"};

// Turns a callback call into a returned outcome. When no completion arrives, the failure is
// recorded and an error outcome is returned, so callers can test ok() without a separate timeout
// case.
template <class T> Outcome<T> await(const std::function<void(ReplayApi::Completion<T>)> &start)
{
    const auto outcome = qv::test::awaitCompletion<Outcome<T>>([&](auto done) { start(done); });
    EXPECT_TRUE(outcome) << "no answer";
    return outcome ? *outcome : Outcome<T>(ReplayApiError::message(QStringLiteral("no answer")));
}

// The dev server, the demo teacher's and student's logins, and the viewer identity the student's
// class entry on kDevice handed out, saved as the join road saves it.
struct ReplayWorld {
    // Checks here use EXPECT because a fatal gtest assertion returns from its function and cannot
    // be used in a constructor. The tests therefore confirm that the server is listening, and
    // where they need it that an identity exists, before going on.
    ReplayWorld()
    {
        teacherToken = dev.login(DevServerSession::kPhone);
        studentToken = dev.login(DevServerSession::kStudentPhone);
        api.emplace(qv::Services::live(), dev.base);
        qv::HttpClient client;
        const auto entered = client.sendBlocking(
            {"POST",
             QUrl(dev.base + QStringLiteral("/__dev/replay/class-entry")),
             {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + studentToken.toUtf8()}},
             QByteArray::fromStdString(Json {{"deviceId", qv::json::toStd(kDevice)}}.dump())},
            std::chrono::seconds(5));
        EXPECT_TRUE(entered.ok() && entered->status == 200);
        const auto reply = entered.ok() ? qv::json::parse(entered->body) : qv::Result<Json>(Json());
        // The display name is supplied by the caller and is not taken from the reply; the first
        // test finds it again in the saved identity.
        const auto identity =
            ReplayJoinIdentity::fromJoinReply(reply.ok() ? (*reply)["data"] : Json(), QStringLiteral("小明"));
        EXPECT_TRUE(identity);
        if (identity)
            saveReplayJoinIdentity(identities, *identity);
    }

    // Reads the store on each call and gives an empty string when nothing was saved.
    QString viewerToken()
    {
        const auto recent = identities.mostRecent();
        return recent ? recent->token : QString();
    }
    Outcome<ReplayListResult> list(const QString &userToken, const QString &deviceId, const QString &meetingToken)
    {
        return await<ReplayListResult>(
            [&](auto done) { api->list(userToken, deviceId, meetingToken, std::move(done)); });
    }
    // A failed list gives an empty result. The hide test pairs each lesson that must be gone with
    // one that must remain, so a failed call does not pass unnoticed.
    QStringList lessons(const Outcome<ReplayListResult> &listed)
    {
        QStringList result;
        if (listed.ok())
            for (const ReplayItem &item : listed->items)
                result << item.lessonId;
        return result;
    }

    DevServerSession dev;
    QString teacherToken;
    QString studentToken;
    std::optional<ReplayApi> api;
    // Members are built in the order declared: the directory comes first, then the two stores with
    // files in it, then the identity store that holds on to both. Moving identities up would hand
    // it objects that do not exist yet.
    QTemporaryDir dir;
    qv::UserDefaults defaults {dir.filePath(QStringLiteral("defaults.json"))};
    std::unique_ptr<qv::CredentialStore> credentials =
        qv::CredentialStore::create(QStringLiteral("QuorvaneTest"), dir.filePath(QStringLiteral("credentials.json")));
    ReplayIdentityStore identities {defaults, *credentials, qv::SystemClock::shared(), qv::QtScheduler::shared()};
};

TEST(DevServerReplayTest, ListsForTheViewerTheDeviceAndTheAccount)
{
    ReplayWorld w;
    ASSERT_TRUE(w.dev.listening()) << w.dev.server.output().toStdString();
    ASSERT_FALSE(w.viewerToken().isEmpty()) << "the class entry's identity was saved";
    const auto student = w.identities.mostRecent();
    EXPECT_EQ(student->role, QStringLiteral("PARTICIPANT"));
    EXPECT_EQ(student->name, QStringLiteral("小明"));

    struct Case {
        const char *name;
        QString userToken;
        QString deviceId;
        QString meetingToken;
        QString mode;
        QString role;
    };
    // The teacher's account token is present in each row, so the rows show precedence: a viewer
    // token wins over the device, and an entered device wins over the account. The account decides
    // in the last row because that device never entered.
    const Case cases[] = {
        {"saved identity", w.viewerToken(), kDevice, w.teacherToken, "user", "PARTICIPANT"},
        {"entered device", QString(), kDevice, w.teacherToken, "device", "PARTICIPANT"},
        {"account", QString(), kOtherDevice, w.teacherToken, "meeting", "HOST"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto listed = w.list(c.userToken, c.deviceId, c.meetingToken);
        ASSERT_TRUE(listed.ok()) << listed.error().text.toStdString();
        EXPECT_EQ(listed->mode, c.mode);
        EXPECT_EQ(listed->role, c.role);
        QStringList statuses;
        for (const ReplayItem &item : listed->items) {
            statuses << item.status;
            EXPECT_EQ(item.role, c.role);
            // A host can rate nothing. A participant can rate lessons that are ok, pending or
            // none, but not, for example, an upcoming or missed one.
            EXPECT_EQ(item.canRate == true,
                      c.role != QLatin1String("HOST") && (QStringList {"ok", "pending", "none"}.contains(item.status)));
        }
        EXPECT_EQ(statuses, kEveryStatus);
        const ReplayItem &playable = listed->items.front();
        EXPECT_TRUE(playable.replayUrl.startsWith(QStringLiteral("https://"))) << playable.replayUrl.toStdString();
        EXPECT_GT(playable.playableTiles, 0);
        EXPECT_TRUE(playable.canHide);
    }
    // With no token at all, the device must resolve to the same user as the identity saved at
    // class entry.
    const auto device = w.list(QString(), kDevice, QString());
    EXPECT_EQ(device.ok() ? device->userId : QString(), student->userId) << "the device entered as the student";
    // A viewer token the server does not know is refused outright, even though the device and the
    // account beside it would each have produced a list.
    const auto unknown = w.list(QStringLiteral("vt-unknown"), kDevice, w.teacherToken);
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().code, Replays::kUnknownViewer);
}

TEST(DevServerReplayTest, HidesForTheViewerOrTheDeviceAndRefusesStrangers)
{
    ReplayWorld w;
    ASSERT_TRUE(w.dev.listening()) << w.dev.server.output().toStdString();
    const auto first = w.list(w.viewerToken(), QString(), QString());
    ASSERT_TRUE(first.ok() && first->items.size() >= 2);
    // Copied, because the hide calls below need the room, role and uid after the lists have been
    // fetched anew.
    const ReplayItem lesson1 = first->items[0];
    const ReplayItem lesson2 = first->items[1];

    // The two hide forms differ in who is identified: this one goes by viewer token, the next by
    // device together with the role and uid of the list item.
    const auto hiddenForViewer = await<void>([&](auto done) {
        w.api->hide(w.viewerToken(), lesson1.roomId, lesson1.lessonId, w.teacherToken, std::move(done));
    });
    ASSERT_TRUE(hiddenForViewer.ok()) << hiddenForViewer.error().text.toStdString();
    const auto hiddenForDevice = await<void>([&](auto done) {
        w.api->hide(kDevice, lesson2.roomId, lesson2.role, lesson2.uid, lesson2.lessonId, QString(), std::move(done));
    });
    ASSERT_TRUE(hiddenForDevice.ok()) << hiddenForDevice.error().text.toStdString();

    // Hiding is kept per identity, although both belong to the student: lesson 1 disappears for
    // the viewer token and lesson 2 for the device, while each still sees the other's.
    const QStringList viewer = w.lessons(w.list(w.viewerToken(), QString(), QString()));
    const QStringList device = w.lessons(w.list(QString(), kDevice, QString()));
    EXPECT_FALSE(viewer.contains(lesson1.lessonId));
    EXPECT_TRUE(viewer.contains(lesson2.lessonId)) << "each viewer hides its own";
    EXPECT_FALSE(device.contains(lesson2.lessonId));
    EXPECT_TRUE(device.contains(lesson1.lessonId));

    struct Refusal {
        const char *name;
        std::function<void(ReplayApi::Completion<void>)> call;
        std::int64_t code;
    };
    // The middle row uses a device that did enter, but with a different room. It gets the same
    // code as an unknown device, so the entry counts for its own classroom.
    const Refusal refusals[] = {
        {"device that never entered",
         [&](auto done) {
             w.api->hide(kOtherDevice, lesson1.roomId, lesson1.role, lesson1.uid, lesson1.lessonId, QString(),
                         std::move(done));
         },
         Replays::kUnknownDevice},
        {"entered device, another classroom",
         [&](auto done) {
             w.api->hide(kDevice, QStringLiteral("another-room"), lesson1.role, lesson1.uid, lesson1.lessonId,
                         QString(), std::move(done));
         },
         Replays::kUnknownDevice},
        {"unknown viewer token",
         [&](auto done) {
             w.api->hide(QStringLiteral("vt-unknown"), lesson1.roomId, lesson1.lessonId, QString(), std::move(done));
         },
         Replays::kUnknownViewer},
    };
    for (const Refusal &r : refusals) {
        SCOPED_TRACE(r.name);
        const auto refused = await<void>(r.call);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().kind, ReplayApiError::Kind::biz);
        EXPECT_EQ(refused.error().code, r.code);
    }
}

TEST(DevServerReplayTest, ARatingReappearsInTheNextList)
{
    ReplayWorld w;
    ASSERT_TRUE(w.dev.listening()) << w.dev.server.output().toStdString();
    const auto before = w.list(QString(), kDevice, QString());
    ASSERT_TRUE(before.ok() && !before->items.empty());
    const ReplayItem lesson = before->items.front();
    // A score of 0 stands for a lesson not yet rated, and the same value is refused as a
    // submission below.
    EXPECT_EQ(lesson.score, 0);

    ReplayApi::Rating rating;
    rating.roomId = lesson.roomId;
    rating.lessonId = lesson.lessonId;
    rating.score = 3;
    rating.tags = QStringList {"讲解清楚", "互动多"};
    rating.comment = QStringLiteral("很好");
    rating.hostName = QStringLiteral("王老师");
    rating.deviceId = kDevice;
    const auto rated = await<void>([&](auto done) { w.api->submitRating(rating, std::move(done)); });
    ASSERT_TRUE(rated.ok()) << rated.error().text.toStdString();

    // These bodies are posted directly, since the typed Rating could not leave out a field or
    // carry a score as text. The values 0 and 4 are refused while 3 is accepted, and a score must
    // be a whole number.
    const struct {
        const char *name;
        Json body;
    } refused[] = {
        {"no roomId", {{"score", 2}, {"tags", Json::array()}, {"comment", ""}}},
        {"score 0", {{"roomId", "r"}, {"score", 0}}},
        {"score 4", {{"roomId", "r"}, {"score", 4}}},
        {"score 2.5", {{"roomId", "r"}, {"score", 2.5}}},
        {"score as text", {{"roomId", "r"}, {"score", "2"}}},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.name);
        const auto answer =
            await<Json>([&](auto done) { w.api->post(QStringLiteral("/api/v1/ratings"), r.body, std::move(done)); });
        ASSERT_FALSE(answer.ok());
        EXPECT_EQ(answer.error().kind, ReplayApiError::Kind::biz);
    }

    // The rating was sent with the device id alone, yet the viewer token's list must show it too.
    // Unlike hiding, it is shared by both ways of identifying the student.
    for (const QString &viewer : {QStringLiteral("device"), QStringLiteral("user")}) {
        SCOPED_TRACE(viewer.toStdString());
        const auto after = viewer == QLatin1String("device") ? w.list(QString(), kDevice, QString())
                                                             : w.list(w.viewerToken(), QString(), QString());
        ASSERT_TRUE(after.ok() && !after->items.empty());
        const ReplayItem &again = after->items.front();
        EXPECT_EQ(again.lessonId, lesson.lessonId);
        EXPECT_EQ(again.score, 3);
        // The text is produced from the score, as the submission carried the number alone.
        EXPECT_EQ(again.scoreText, QStringLiteral("非常满意"));
        EXPECT_EQ(again.ratingTags, rating.tags);
        EXPECT_EQ(again.ratingComment, rating.comment);
        EXPECT_EQ(again.hostName, rating.hostName);
    }

    // Reads the server's own store through its development route, because the lists cannot show
    // whether a refused body was kept.
    qv::HttpClient client;
    const auto kept =
        client.sendBlocking({"GET", QUrl(w.dev.base + QStringLiteral("/__dev/ratings"))}, std::chrono::seconds(5));
    ASSERT_TRUE(kept.ok());
    const auto listing = qv::json::parse(kept->body);
    ASSERT_TRUE(listing.ok());
    const Json &bodies = (*listing)["data"]["ratings"];
    ASSERT_EQ(bodies.size(), 1u) << "only the accepted rating is kept";
    EXPECT_EQ(bodies[0]["lessonId"], qv::json::toStd(lesson.lessonId));
    EXPECT_EQ(bodies[0]["score"], 3);
    EXPECT_EQ(bodies[0]["tags"], Json::array({"讲解清楚", "互动多"}));
    EXPECT_EQ(bodies[0]["deviceId"], qv::json::toStd(kDevice));
}

} // namespace
