/*
 * Runs two class engines against a local room server and a dev server, and checks what each engine
 * reports to its delegate. The fixture starts the servers, logs accounts in and builds seats, and
 * a browser page or a plain library room plays the outside participant. Each step follows one
 * pattern: act, wait for an expected text line in a seat's log, then compare a filtered slice of
 * that log. Because logs only grow, steps that expect a repeated line first note the log's size
 * and search from there. Engines are destroyed at the end of each scenario, before the fixture
 * removes its synthetic capture devices.
 */
#include "app/Classroom/MeetingBackedQuorvaneEngine.h"
#include "livekit/LocalVideoTrack.h"
#include "livekit/RemoteParticipant.h"
#include "livekit/TrackPublication.h"
#include "livekit/VideoView.h"
#include "livekit/synthetic/SyntheticCaptureDevices.h"
#include "tests/fixtures/JsPeer.h"
#include "tests/fixtures/RoomServerProcess.h"
#include "tests/fixtures/Wait.h"
#include "tests/sdk/ClassroomEventText.h"
#include "tests/sdk/MainThreadDrain.h"
#include "tests/app/DevServerSession.h"

#include <QImage>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

using namespace Quorvane;
using Engine = MeetingBackedQuorvaneEngine;
using MeetingNative::ClassJoinData;
using qv::test::awaitCompletion;
using qv::test::DevServerSession;
using qv::test::JsPeer;
using qv::test::lines;
using qv::test::RecordingDelegate;
using qv::test::RoomServerProcess;
using qv::test::waitUntil;
using Json = qv::json::Json;
template <class T> using R = MeetingNativeApi::Result<T>;

const QString kClassNo = QStringLiteral("987654321");
constexpr auto kWait = std::chrono::seconds(30);

// One joined seat of the demo class: its engine, its log and what the dev server answered.
struct Seat {
    ClassJoinData joined;
    // Declared before the engine, so it is destroyed after it: the engine is given a plain pointer
    // to this log.
    RecordingDelegate log;
    std::unique_ptr<Engine> engine;

    std::uint64_t uid() const { return std::uint64_t(joined.uid); }
    // Needs joined.room to be set, which seat() checks before it hands a seat out.
    QString identity() const { return joined.room->identity; }
};

// The teacher and a student of demo class 987654321, with the dev server's credentials, on the
// local room server; a livekit-client page is the third participant.
class MeetingBackedQuorvaneEngineRoomTest : public ::testing::Test {
protected:
    // The room server must be up first, because the dev server is started with its URL. A failed
    // assertion here skips the test body, but TearDown still runs, so TearDown must not rely on
    // session or devices being set.
    void SetUp() override
    {
        ASSERT_TRUE(roomServer.running()) << roomServer.output().toStdString();
        session.emplace(DevServerSession::liveKitArguments(roomServer.url()));
        ASSERT_TRUE(session->listening()) << session->server.output().toStdString();
        devices = std::make_shared<livekit::SyntheticCaptureDevices>(qv::QtScheduler::shared());
        livekit::setCaptureDevices(devices);
    }
    void TearDown() override
    {
        // Lets queued main-thread work finish while the synthetic devices are still installed;
        // clearing them first would let that work run without them.
        qv::test::drainMainThread();
        livekit::setCaptureDevices(nullptr);
    }

    // Logs a phone in once and reuses the account, but asks to join the class on every call, so
    // two calls for one phone give two separate seats. Returns null after recording a failure, so
    // callers must check the result before using it.
    std::unique_ptr<Seat> seat(const QString &phone)
    {
        if (!accounts.contains(phone))
            accounts[phone] = session->login(phone);
        const auto answer = awaitCompletion<R<ClassJoinData>>(
            [&](auto d) { session->api->joinClass(kClassNo, QString(), accounts[phone], d); }, kWait);
        // A function that returns a value cannot use ASSERT, and EXPECT carries on after a
        // failure. The same condition is therefore tested again to leave before the empty answer
        // is dereferenced.
        EXPECT_TRUE(answer && answer->ok() && answer->value().livekit && answer->value().room);
        if (!answer || !answer->ok() || !answer->value().livekit || !answer->value().room)
            return nullptr;
        auto made = std::make_unique<Seat>();
        made->joined = answer->value();
        const auto &livekit = *made->joined.livekit;
        made->engine = std::make_unique<Engine>(QuorvaneLiveKitInfo {livekit.url, livekit.room, livekit.token});
        // The seat lives on the heap, so the log's address stays valid when the owning pointer is
        // moved to the caller.
        made->engine->setDelegate(&made->log);
        return made;
    }
    // Treats the single localAudio line as the sign that the join has finished. The count covers
    // the whole log, so this suits a seat's first join; a log that already holds one such line
    // would meet the condition without a new join.
    static bool join(Seat &seat)
    {
        JoinOptions options(seat.joined.roomId, seat.uid());
        // Any role text other than "host" joins as a participant.
        options.role = seat.joined.role == u"host" ? Role::host : Role::participant;
        seat.engine->joinRoom(options);
        return waitUntil([&] { return lines(seat.log, {"localAudio"}).size() == 1; }, kWait);
    }
    // Looks for an exact line among the events from index `from` onwards. Pass the log size taken
    // before an action when the same line may already have been logged, or the old one will
    // satisfy the wait.
    static bool waitForLine(const RecordingDelegate &log, const QString &line, std::size_t from = 0)
    {
        return waitUntil([&] { return lines(log, {}, from).contains(line); }, kWait);
    }
    // Joins a browser page under a chosen identity. The engines report the number in it as the
    // uid, so "participant-9" appears as 9 in their logs. Returns null after recording the page's
    // diagnostics if it cannot start or join.
    std::unique_ptr<JsPeer> page(const QString &identity, const QString &room)
    {
        auto peer = std::make_unique<JsPeer>();
        if (!peer->start() || !peer->joinAndWait(roomServer.url(), roomServer.joinToken(room, identity))) {
            ADD_FAILURE() << peer->diagnostics().toStdString();
            return nullptr;
        }
        return peer;
    }
    // Adds the room name to the body, so callers pass only the fields special to their request,
    // and returns the HTTP status.
    int post(const QString &path, Json body, const QString &room)
    {
        body["room"] = room.toStdString();
        return roomServer.post(path, body);
    }

    // Members are destroyed in reverse order, so the room server outlives the dev server session
    // that was started with its URL.
    RoomServerProcess roomServer;
    std::optional<DevServerSession> session;
    std::shared_ptr<livekit::SyntheticCaptureDevices> devices;
    std::map<QString, QString> accounts;
};

// The join order matters: the teacher enters first, then the page, then the student. The teacher
// therefore sees the page arrive live, while the student finds both already present and must
// report them as seeded.
TEST_F(MeetingBackedQuorvaneEngineRoomTest, AClassJoinsItsMembersAndCarriesTheirSignals)
{
    const auto teacher = seat(DevServerSession::kPhone);
    const auto student = seat(DevServerSession::kStudentPhone);
    ASSERT_TRUE(teacher && student);
    ASSERT_TRUE(teacher->identity().startsWith("host-")) << teacher->identity().toStdString();
    ASSERT_TRUE(student->identity().startsWith("participant-")) << student->identity().toStdString();
    const QString room = teacher->joined.livekit->room;
    ASSERT_TRUE(join(*teacher)) << roomServer.output().toStdString();
    const auto third = page("participant-9", room);
    ASSERT_TRUE(third);
    ASSERT_TRUE(waitForLine(teacher->log, "userJoined 9 participant")) << "a late joiner is not seeded";

    ASSERT_TRUE(join(*student));
    ASSERT_TRUE(waitUntil([&] { return !lines(student->log, {"speaking"}).isEmpty(); }, kWait));
    const QStringList all = lines(student->log);
    const QString joined = QStringLiteral("joined %1 %2 participant").arg(student->joined.roomId).arg(student->uid());
    const int at = all.indexOf(joined);
    ASSERT_GE(at, 2) << all.join('\n').toStdString();
    for (int i = 0; i < at; ++i)
        EXPECT_EQ(all[i], "connection connecting joinSuccess");
    EXPECT_EQ(all.mid(at + 1, 2), (QStringList {"connection connected joinSuccess",
                                                QStringLiteral("quality %1 good good").arg(student->uid())}));
    auto seeded = lines(student->log, {"userJoined"});
    // Sorting removes any dependence on the order in which members are seeded. The comparison is
    // by text, so the expected list relies on the teacher's uid sorting before "9", as 1000 does
    // and 95 would not.
    seeded.sort();
    EXPECT_EQ(seeded, (QStringList {QStringLiteral("userJoined %1 host seeded").arg(teacher->uid()),
                                    "userJoined 9 participant seeded"}));
    EXPECT_EQ(lines(student->log, {"speaking"}).first(), "speaking []");
    EXPECT_EQ(lines(student->log, {"error"}), QStringList {});

    // Chat and hand arrive once although both copies travel.
    Message message;
    message.text = QStringLiteral("老师好");
    message.fromUid = student->uid();
    message.timestamp = 1'700'000'000.25;
    ASSERT_TRUE(student->engine->sendChatMessage(message));
    ASSERT_TRUE(student->engine->sendHandSignal(HandSignal::raise));
    const QString hand = QStringLiteral("hand %1 raise").arg(student->uid());
    ASSERT_TRUE(waitForLine(teacher->log, hand));
    ASSERT_TRUE(waitForLine(teacher->log, QStringLiteral("chat %1 老师好").arg(student->uid())));

    // The end and away of the class travel on "classroom" alone.
    ASSERT_TRUE(teacher->engine->sendHostAwaySignal());
    // Sent after the away signal, so the page's wait for the end below gives both signals time to
    // reach its event list.
    ASSERT_TRUE(teacher->engine->sendEndSignal());
    ASSERT_TRUE(waitForLine(student->log, QStringLiteral("classEnded %1").arg(teacher->uid())));
    ASSERT_TRUE(waitForLine(student->log, QStringLiteral("hostAway %1").arg(teacher->uid())));
    const auto fromTeacher = [&](const JsPeer::Event &e) {
        return JsPeer::is("data", {{"from", teacher->identity().toStdString()}})(e);
    };
    ASSERT_TRUE(third->waitFor([&](const JsPeer::Event &e) {
        return fromTeacher(e) && QString::fromUtf8(JsPeer::payloadOf(e)).contains("\"t\":\"end\"");
    }));
    // Gathers the topic of every end or away packet the page got from the teacher. Exactly two
    // entries, both "classroom", show that neither signal had a second copy on another topic by
    // then.
    QStringList endTopics;
    for (const auto &e : third->events())
        if (fromTeacher(e)) {
            const QString payload = QString::fromUtf8(JsPeer::payloadOf(e));
            if (payload.contains("\"end\"") || payload.contains("\"away\""))
                endTopics << QString::fromStdString(e.value("topic", ""));
        }
    EXPECT_EQ(endTopics, (QStringList {"classroom", "classroom"}));

    // A student's page cannot end the class, step the host away, lower every hand or raise
    // another's hand; the server can.
    const QList<QByteArray> forged {
        R"({"v":1,"t":"end","from":9,"ts":11})",
        R"({"v":1,"t":"away","from":9,"ts":12})",
        R"({"v":1,"t":"hand","from":9,"a":"dismiss","ts":13})",
        QStringLiteral(R"({"v":1,"t":"hand","from":%1,"a":"raise","ts":14})").arg(student->uid()).toUtf8(),
    };
    for (const QByteArray &payload : forged)
        third->publishData(payload, QStringLiteral("classroom"));
    // A page may lower its own hand, so this packet acts as a marker. It is sent after the forged
    // ones on the same topic; once both engines log it, the missing forged events mean they were
    // ignored rather than still on their way.
    third->publishData(R"({"v":1,"t":"hand","from":9,"a":"lower","ts":15})", QStringLiteral("classroom"));
    ASSERT_TRUE(waitForLine(teacher->log, "hand 9 lower"));
    ASSERT_TRUE(waitForLine(student->log, "hand 9 lower"));
    // The exact list also proves that the student's raised hand was reported once, and that no
    // forged raise or dismiss got through.
    EXPECT_EQ(lines(teacher->log, {"hand", "classEnded", "hostAway"}), (QStringList {hand, "hand 9 lower"}));
    EXPECT_EQ(lines(student->log, {"classEnded", "hostAway"}).size(), 2) << "only the teacher's";

    const std::size_t before = student->log.events.size();
    // Sends the same bytes as the first forged packet, but through the server's own API, encoded
    // as base64 because the request body is JSON. Now it is accepted, and the uid 9 in the logged
    // line comes from the payload's "from" field.
    ASSERT_EQ(
        post("/twirp/livekit.RoomService/SendData",
             {{"data", QByteArray(forged[0]).toBase64().toStdString()}, {"kind", "RELIABLE"}, {"topic", "classroom"}},
             room),
        200);
    ASSERT_TRUE(waitForLine(student->log, "classEnded 9", before)) << roomServer.output().toStdString();

    student->engine->leaveClassroom();
    ASSERT_TRUE(waitForLine(student->log, "connection disconnected leaveChannel", before));
    ASSERT_TRUE(waitForLine(teacher->log, QStringLiteral("userLeft %1").arg(student->uid())));
    student->engine->destroy();
    teacher->engine->destroy();
}

// Each case ends a fresh student's session in a different way and expects one error with its own
// text, followed directly by the disconnected line. A resumed connection and a refused token are
// then checked separately, since neither follows that pattern.
TEST_F(MeetingBackedQuorvaneEngineRoomTest, RemovalsDropsAndRefusalsReportTheirEvents)
{
    struct Case {
        const char *label;
        std::function<void(Seat &)> end;
        QString text;
    };
    // Kept outside the case's lambda so that the second connection stays alive while the first
    // seat's error is awaited. Only the "duplicate" case fills it.
    std::unique_ptr<Seat> duplicate;
    const std::vector<Case> cases = {
        {"removed",
         [&](Seat &s) {
             post("/twirp/livekit.RoomService/RemoveParticipant", {{"identity", s.identity().toStdString()}},
                  s.joined.livekit->room);
         },
         "你已被移出会议"},
        {"deleted", [&](Seat &s) { post("/twirp/livekit.RoomService/DeleteRoom", {}, s.joined.livekit->room); },
         "会议已结束"},
        {"duplicate",
         [&](Seat &s) {
             // Every join answer is a new seat: the same identity comes from the room server.
             duplicate = std::make_unique<Seat>();
             // Copying the join answer gives the second engine the same room id and uid in join(),
             // to match the identity in its token.
             duplicate->joined = s.joined;
             duplicate->engine = std::make_unique<Engine>(QuorvaneLiveKitInfo {
                 roomServer.url(), s.joined.livekit->room, roomServer.joinToken(s.joined.livekit->room, s.identity())});
             duplicate->engine->setDelegate(&duplicate->log);
             // A failure here leaves only the lambda; it is recorded, and the loop goes on to its
             // own checks.
             ASSERT_TRUE(join(*duplicate));
         },
         "你已在其他设备加入会议"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // The previous case ended its seat's session, so every case needs a new one; the login
        // itself is reused from the account map.
        const auto student = seat(DevServerSession::kStudentPhone);
        ASSERT_TRUE(student && join(*student));
        const std::size_t before = student->log.events.size();
        c.end(*student);
        const QString error = "error -1 none " + c.text;
        ASSERT_TRUE(waitForLine(student->log, error, before)) << lines(student->log).join('\n').toStdString();
        ASSERT_TRUE(waitUntil([&] { return lines(student->log, {"error", "connection"}, before).size() >= 3; }, kWait));
        const QStringList seen = lines(student->log, {"error", "connection"}, before);
        // value() yields an empty string past the end of the list, so a missing disconnected line
        // fails the comparison instead of reading out of range.
        EXPECT_EQ(seen.value(seen.indexOf(error) + 1), "connection disconnected networkLost")
            << seen.join('\n').toStdString();
        EXPECT_EQ(seen.count(error), 1);
        if (duplicate)
            duplicate->engine->destroy();
        duplicate.reset();
        student->engine->destroy();
    }

    // A dropped socket: the library resumes, the class rejoins.
    const auto student = seat(DevServerSession::kStudentPhone);
    ASSERT_TRUE(student && join(*student));
    const std::size_t before = student->log.events.size();
    ASSERT_EQ(
        post("/__test/dropSocket", {{"identity", student->identity().toStdString()}}, student->joined.livekit->room),
        200);
    // The connected line is the last of the three expected below, so waiting for it means the
    // reconnecting and rejoined lines should already be in the log.
    ASSERT_TRUE(waitForLine(student->log, "connection connected joinSuccess", before));
    const QString uid = QString::number(student->uid());
    const QString roomId = student->joined.roomId;
    EXPECT_EQ(lines(student->log, {"reconnecting", "rejoined", "connection"}, before),
              (QStringList {QStringLiteral("reconnecting %1 %2 0").arg(roomId, uid),
                            QStringLiteral("rejoined %1 %2 0").arg(roomId, uid), "connection connected joinSuccess"}));
    // Uses the unfiltered log this time, because the quality line must follow the rejoined line
    // with nothing between them.
    const QStringList rejoin = lines(student->log, {}, before);
    const int rejoined = rejoin.indexOf(QStringLiteral("rejoined %1 %2 0").arg(roomId, uid));
    EXPECT_EQ(rejoin.value(rejoined + 1), QStringLiteral("quality %1 good good").arg(uid));
    // A resume must not look like a new join: no error is reported and no member is announced as
    // leaving or arriving.
    EXPECT_TRUE(lines(student->log, {"error", "userJoined", "userLeft"}, before).isEmpty());
    student->engine->destroy();

    // A refused token fails the join.
    RecordingDelegate refusedLog;
    // The token is signed with a key the room server does not use, so the server turns the
    // connection down. The log is declared before the engine so that it outlives it.
    Engine refused(QuorvaneLiveKitInfo {roomServer.url(), "room",
                                        RoomServerProcess::signToken({{"sub", "participant-5"}}, "not-the-secret")});
    refused.setDelegate(&refusedLog);
    refused.joinRoom(JoinOptions(QStringLiteral("room"), 5));
    ASSERT_TRUE(waitForLine(refusedLog, "connection failed joinFailed"));
    const QStringList errors = lines(refusedLog, {"error"});
    ASSERT_FALSE(errors.isEmpty());
    // Only the fixed start of the text is compared, which leaves the detail after the colon free
    // to vary.
    EXPECT_TRUE(errors.last().startsWith("error -1 none 音视频连接失败:")) << errors.last().toStdString();
}

// How much a grabbed picture varies: 0 for a blank one.
int spread(const QImage &image)
{
    // The limits start reversed, so the first sampled pixel sets both. Every fourth pixel in each
    // direction is read and its channels summed: black gives 0 and yellow 255 + 255 + 0 = 510, a
    // spread of 510. An image without pixels gives 0 - 765 = -765, which passes none of the
    // thresholds used below.
    int low = 255 * 3, high = 0;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4) {
            const QRgb p = image.pixel(x, y);
            const int sum = qRed(p) + qGreen(p) + qBlue(p);
            low = std::min(low, sum);
            high = std::max(high, sum);
        }
    return high - low;
}

// Follows the page's main camera through publish, mute, unmute and unpublish, then a second camera
// sent by a library room, and finally what is reported when a remote member or the engine itself
// leaves.
TEST_F(MeetingBackedQuorvaneEngineRoomTest, RemoteCamerasGoThroughTheirStatesAndShowTheirPictures)
{
    const auto teacher = seat(DevServerSession::kPhone);
    ASSERT_TRUE(teacher);
    const QString room = teacher->joined.livekit->room;
    QWidget main, second;
    main.resize(320, 240);
    second.resize(320, 240);
    main.show();
    second.show();
    // The widget is assigned before the engine joins and before uid 9 exists, so the engine has to
    // keep the assignment until that member's camera appears.
    teacher->engine->setupRemoteVideo(&main, 9);
    ASSERT_TRUE(join(*teacher)) << roomServer.output().toStdString();
    const auto student = page("participant-9", room);
    ASSERT_TRUE(student);
    ASSERT_TRUE(waitForLine(teacher->log, "video 9 stopped remoteMuted"));

    ASSERT_TRUE(student->publishCameraAndWait({}));
    ASSERT_TRUE(waitForLine(teacher->log, "video 9 decoding remoteUnmuted"))
        << lines(teacher->log).join('\n').toStdString();
    livekit::VideoView *view = teacher->engine->remoteVideoView(9);
    ASSERT_TRUE(view);
    // The decoding event alone does not prove that anything was painted, so the widget is grabbed
    // until a frame size is known and the picture is no longer near uniform.
    ASSERT_TRUE(waitUntil([&] { return !view->frameSize().isEmpty() && spread(main.grab().toImage()) > 60; }, kWait));
    EXPECT_TRUE(waitUntil([&] { return view->frameSize().width() > 0 && view->frameSize().width() < 640; }, kWait))
        << "received at the low layer, not " << view->frameSize().width();
    EXPECT_EQ(view->geometry(), main.rect());

    // The stopped and decoding lines are already in the log, so each step below takes a new
    // starting index to avoid matching an earlier one.
    std::size_t before = teacher->log.events.size();
    ASSERT_TRUE(student->muteCamera());
    ASSERT_TRUE(waitForLine(teacher->log, "video 9 stopped remoteMuted", before));
    before = teacher->log.events.size();
    ASSERT_TRUE(student->unmuteCamera());
    ASSERT_TRUE(waitForLine(teacher->log, "video 9 decoding remoteUnmuted", before));
    before = teacher->log.events.size();
    ASSERT_TRUE(student->unpublishCamera());
    ASSERT_TRUE(waitForLine(teacher->log, "video 9 stopped remoteMuted", before));
    // Draining first lets any late or repeated event reach the log before the whole sequence is
    // compared. Mute and unpublish both end in "stopped", and each return passes through
    // "starting" before "decoding".
    qv::test::drainMainThread();
    EXPECT_EQ(
        lines(teacher->log, {"video"}),
        (QStringList {"video 9 stopped remoteMuted", "video 9 starting remoteUnmuted", "video 9 decoding remoteUnmuted",
                      "video 9 stopped remoteMuted", "video 9 starting remoteUnmuted", "video 9 decoding remoteUnmuted",
                      "video 9 stopped remoteMuted"}));

    // A library room's second camera shows in the secondary view.
    auto library = livekit::Room::create();
    ASSERT_TRUE((awaitCompletion<qv::Result<void>>(
                     [&](auto d) {
                         library->connect(roomServer.url(), roomServer.joinToken(room, "participant-8"), std::nullopt,
                                          d);
                     },
                     kWait))
                    ->ok());
    // The source is Camera, as for an ordinary camera; it is the track name that makes the engine
    // report it under "secondary" instead of "video".
    const auto track = livekit::LocalVideoTrack::createBufferTrack(QString(quorvaneSecondaryCameraTrackName),
                                                                   livekit::TrackSource::Camera, {320, 240}, 15);
    const auto capturer = std::dynamic_pointer_cast<livekit::BufferCapturer>(track->capturer());
    QImage card(320, 240, QImage::Format_RGB32);
    card.fill(Qt::black);
    // Paints eight yellow stripes 20 pixels wide, one every 40 pixels: columns 0 to 19, 40 to 59,
    // and so on up to 280 to 299.
    for (int x = 0; x < 320; x += 40)
        for (int y = 0; y < 240; ++y)
            for (int w = 0; w < 20; ++w)
                card.setPixel(x + w, y, qRgb(255, 255, 0));
    QTimer feeder;
    QObject::connect(&feeder, &QTimer::timeout, [&] { capturer->capture(qv::VideoFrame::fromImage(card)); });
    // One frame every 60 ms is about 16 a second. The timer fires only while the event loop runs,
    // and it must already be feeding the track when the decoding event is awaited.
    feeder.start(60);
    ASSERT_TRUE((awaitCompletion<qv::Result<std::shared_ptr<livekit::LocalTrackPublication>>>(
                     [&](auto d) { library->localParticipant()->publishVideoTrack(track, std::nullopt, d); }, kWait))
                    ->ok());
    ASSERT_TRUE(waitForLine(teacher->log, "secondary 8 starting remoteUnmuted"));
    // Here the widget is assigned after the track was announced, the reverse of the main camera's
    // order above.
    teacher->engine->setupRemoteSecondaryVideo(&second, 8);
    ASSERT_TRUE(waitForLine(teacher->log, "secondary 8 decoding remoteUnmuted"));
    // The unscaled card has a spread of 510, so 300 leaves room for losses from encoding and
    // scaling while still ruling out a blank or flat picture.
    ASSERT_TRUE(waitUntil([&] { return spread(second.grab().toImage()) > 300; }, kWait)) << "the card's stripes show";

    // Finds the second camera by its track name and gives null if that participant has no such
    // publication.
    const auto publication = [&] {
        for (const auto &p :
             teacher->engine->meeting().room()->remoteParticipant("participant-8")->remoteTrackPublications())
            if (p->name() == quorvaneSecondaryCameraTrackName)
                return p;
        return std::shared_ptr<livekit::RemoteTrackPublication>();
    }();
    ASSERT_TRUE(publication);
    // Unsubscribes behind the engine's back. Waiting for false first is essential: otherwise the
    // next wait could pass on the old subscription without the engine having restored anything.
    publication->setSubscribed(false);
    ASSERT_TRUE(waitUntil([&] { return !publication->isSubscribed(); }, kWait));
    ASSERT_TRUE(waitUntil([&] { return publication->isSubscribed(); }, kWait)) << "the scan subscribes it again";

    // A leaving uid is forgotten without camera or microphone events.
    before = teacher->log.events.size();
    student->leave();
    ASSERT_TRUE(waitForLine(teacher->log, "userLeft 9", before));
    // An absence can only be checked once pending events have been delivered, so the queue is
    // drained before looking for stray lines.
    qv::test::drainMainThread();
    EXPECT_TRUE(lines(teacher->log, {"video", "mic"}, before).isEmpty());
    EXPECT_FALSE(teacher->engine->remoteVideoView(9));

    before = teacher->log.events.size();
    // The library room is still connected and publishing, so this stopped line comes from the
    // engine's own leave. A departing remote member, by contrast, is dropped without one.
    teacher->engine->leaveClassroom();
    ASSERT_TRUE(waitForLine(teacher->log, "secondary 8 stopped remoteMuted", before));
    feeder.stop();
    library->disconnect();
    teacher->engine->destroy();
}

} // namespace
