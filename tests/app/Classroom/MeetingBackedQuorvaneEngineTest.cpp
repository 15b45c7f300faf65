/*
 * Drives the classroom engine against a locally created LiveKit hub and checks what it reports, as
 * lines of text, to a recording delegate. The fixture gives a test its own hub and synthetic
 * capture devices, then builds engines under test and plain rooms that act as the other people in
 * class. A test usually joins, notes the current length of the log, causes something through the
 * hub or a peer, waits for the resulting line and then compares the filtered lines exactly. Events
 * arrive asynchronously on the main thread, so a negative check comes after a drain, a short pause
 * or a later marker event. Capture devices and the audio manager are shared by the whole process,
 * so whatever a test installs there has to be put back.
 */
#include "app/Classroom/MeetingBackedQuorvaneEngine.h"

#include "livekit/AudioManager.h"
#include "livekit/LocalVideoTrack.h"
#include "livekit/RemoteParticipant.h"
#include "livekit/TrackPublication.h"
#include "livekit/VideoView.h"
#include "livekit/hub/Hub.h"
#include "livekit/synthetic/SyntheticCaptureDevices.h"
#include "platform/base/DebugLog.h"
#include "tests/fixtures/PulseServer.h"
#include "tests/fixtures/VirtualTime.h"
#include "tests/fixtures/Wait.h"
#include "tests/sdk/ClassroomEventText.h"
#include "tests/sdk/MainThreadDrain.h"
#include "tests/sdk/QtPrinters.h"

#include <QFile>
#include <QRegularExpression>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

using Engine = MeetingBackedQuorvaneEngine;
using qv::test::awaitCompletion;
using qv::test::drainMainThread;
using qv::test::lines;
using qv::test::RecordingDelegate;
using qv::test::waitUntil;
using namespace Quorvane;

// Upper limit for a single wait. A condition that is still false by then fails the test, so the
// value bounds how long a broken run hangs.
constexpr auto kWait = std::chrono::seconds(10);

// The size matches the 64 by 48 buffer tracks the camera tests publish, so a captured frame fits
// its track as it is.
qv::VideoFrame redFrame()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::red);
    return qv::VideoFrame::fromImage(image);
}

// Engines and logs are locals of the test body, so they are gone before TearDown runs, while the
// hub, the devices and the peers belong to the fixture and outlive them.
class MeetingBackedQuorvaneEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counter is static because gtest builds a new fixture object for each test. Names run
        // classroom-1, classroom-2 and so on, so two hubs in one process never share one.
        static int next = 0;
        hub_ = livekit::Hub::create(QStringLiteral("classroom-%1").arg(++next)).value();
        devices_ = std::make_shared<livekit::SyntheticCaptureDevices>(qv::QtScheduler::shared());
        // This setting is global to the process, not to the hub, which is why TearDown resets it
        // to null.
        livekit::setCaptureDevices(devices_);
    }
    void TearDown() override
    {
        // Peers go first so that whatever their release posts to the main thread is run by the
        // drain, while the synthetic devices are still installed.
        peers_.clear();
        drainMainThread();
        livekit::setCaptureDevices(nullptr);
    }

    // The identity carries the role and uid the engine will see: host-7 stands for uid 7 and
    // participant-9 for uid 9. The display name matters only to tests that check it is not
    // reported.
    QString token(const QString &identity, const QString &name = {})
    {
        return hub_->issueToken({identity, name, {}, {}, {}}).value();
    }
    // The delegate is handed over as a raw pointer and the clock by reference, so a test must
    // declare its log, and its virtual clock if it has one, before the engine. Locals are
    // destroyed in reverse order, which then keeps both alive longer than the engine.
    std::unique_ptr<Engine> engine(const QString &identity, RecordingDelegate &log,
                                   qv::Clock &clock = qv::SystemClock::shared())
    {
        auto made = std::make_unique<Engine>(QuorvaneLiveKitInfo {hub_->url(), "room", token(identity)}, clock);
        made->setDelegate(&log);
        return made;
    }
    // The class id given here is what the joined and reconnecting lines print. It is separate from
    // the name "room" in the connection info, so the expected texts say class-1.
    static JoinOptions options(std::uint64_t uid, Role role)
    {
        JoinOptions join(QStringLiteral("class-1"), uid);
        join.role = role;
        return join;
    }
    // This searches the whole log, so it stays true after a later disconnect. It answers whether
    // the engine has ever connected, not whether it is connected now.
    static bool joined(const RecordingDelegate &log)
    {
        return lines(log, {"connection"}).contains("connection connected joinSuccess");
    }
    // Waits for the first localAudio line as well as the connection, so the initial microphone
    // report cannot land after the caller notes its starting index. The count must be exactly one,
    // so the log has to be fresh: a log reused from an earlier join would make this time out and
    // return false.
    bool join(Engine &engine, RecordingDelegate &log, std::uint64_t uid, Role role)
    {
        engine.joinRoom(options(uid, role));
        return waitUntil([&] { return joined(log) && lines(log, {"localAudio"}).size() == 1; }, kWait);
    }
    // Connects a bare room with no engine behind it, to play another person in class. Returns null
    // when the connect times out or is refused, so callers assert on the result.
    std::shared_ptr<livekit::Room> peer(const QString &identity, const QString &name = {})
    {
        auto room = livekit::Room::create();
        const auto done = awaitCompletion<qv::Result<void>>(
            [&](auto d) { room->connect(hub_->url(), token(identity, name), std::nullopt, d); }, kWait);
        // The outer value is empty on a timeout and the inner one holds the connect's own result,
        // so the order of the two tests matters.
        if (!done || !done->ok())
            return nullptr;
        // Keeping the room here lets a test ignore the return value and still have the participant
        // stay in class until TearDown.
        peers_.push_back(room);
        return room;
    }
    // The starting index counts events in the log. Passing the length noted before an action keeps
    // an identical earlier line, such as the first connected report, from satisfying the wait.
    static bool waitForLine(const RecordingDelegate &log, const QString &line, std::size_t from = 0)
    {
        return waitUntil([&] { return lines(log, {}, from).contains(line); }, kWait);
    }

    std::shared_ptr<livekit::Hub> hub_;
    std::shared_ptr<livekit::SyntheticCaptureDevices> devices_;
    std::vector<std::shared_ptr<livekit::Room>> peers_;
};

// Three people are in the room before the host arrives, and only one of them has an identity that
// yields a uid. The test then follows a fourth who joins and leaves while the host is present.
TEST_F(MeetingBackedQuorvaneEngineTest, AFirstJoinReportsTheRoomAsItWasThenLateJoinersAndLeavers)
{
    ASSERT_TRUE(peer("participant-9", "学生"));
    ASSERT_TRUE(peer("recorder-1"));
    ASSERT_TRUE(peer("teacher"));
    RecordingDelegate log;
    const auto host = engine("host-7", log);
    host->joinRoom(options(7, Role::host));
    EXPECT_TRUE(log.events.empty()) << "events arrive on a later main-loop turn";
    // The speaking line comes after the userJoined lines of those already present, so waiting for
    // it as well means the whole opening sequence is in the log before it is examined.
    ASSERT_TRUE(waitUntil([&] { return joined(log) && !lines(log, {"speaking"}).isEmpty(); }, kWait));

    const QStringList all = lines(log);
    const int joinedAt = all.indexOf("joined class-1 7 host");
    // indexOf gives -1 when the line is missing, so this one check covers both its absence and the
    // need for at least two connecting lines ahead of it.
    ASSERT_GE(joinedAt, 2) << all.join('\n').toStdString();
    for (int i = 0; i < joinedAt; ++i)
        EXPECT_EQ(all[i], "connection connecting joinSuccess") << i;
    // Compares three neighbouring entries, so any event slipping in between joined, connected and
    // the first quality report fails the test.
    EXPECT_EQ(all.mid(joinedAt, 3),
              (QStringList {"joined class-1 7 host", "connection connected joinSuccess", "quality 7 good good"}));
    EXPECT_EQ(lines(log, {"userJoined"}), QStringList {"userJoined 9 participant seeded"})
        << "service participants and identities without a uid are nobody";
    EXPECT_EQ(lines(log, {"speaking"}), QStringList {"speaking []"});
    EXPECT_LT(all.indexOf("userJoined 9 participant seeded"), all.indexOf("speaking []"));
    EXPECT_TRUE(log.allOnMainThread);

    const std::size_t before = log.events.size();
    // A bare number is also a valid identity and gives uid 12. The expected line lacks the word
    // seeded, which marks only those who were present before the join.
    const auto late = peer("12", "后来者");
    ASSERT_TRUE(late);
    ASSERT_TRUE(waitForLine(log, "userJoined 12 participant", before)) << "a host's class is attended by participants";
    late->disconnect();
    ASSERT_TRUE(waitForLine(log, "userLeft 12", before));
    EXPECT_TRUE(lines(log, {"video", "mic", "secondary"}, log.events.size() - 1).isEmpty());
}

// Interrupting and resuming the hub's link to one identity must lead to a rejoin under the same
// class and uid, with no fresh joined line needed.
TEST_F(MeetingBackedQuorvaneEngineTest, ALostSignalConnectionReconnectsAndRejoins)
{
    RecordingDelegate log;
    const auto student = engine("participant-9", log);
    ASSERT_TRUE(join(*student, log, 9, Role::participant));
    const std::size_t before = log.events.size();
    ASSERT_TRUE(hub_->interrupt("participant-9").ok());
    ASSERT_TRUE(waitForLine(log, "reconnecting class-1 9 0", before));
    ASSERT_TRUE(hub_->resume("participant-9").ok());
    ASSERT_TRUE(waitForLine(log, "connection connected joinSuccess", before));
    // Within these four kinds the order is fixed: rejoined and a quality report come before
    // connected. Since the comparison is exact, an extra connection line for the outage itself
    // would fail it.
    EXPECT_EQ(lines(log, {"reconnecting", "rejoined", "quality", "connection"}, before),
              (QStringList {"reconnecting class-1 9 0", "rejoined class-1 9 0", "quality 9 good good",
                            "connection connected joinSuccess", "quality 9 good good"}))
        << "the last is the meeting engine's own report once reconnected";
}

// Runs three ways the server can end a session and checks that the user-facing text is reported
// once, directly before the connection is declared lost.
TEST_F(MeetingBackedQuorvaneEngineTest, ServerRemovalsReportTheirTextsThenTheLostConnection)
{
    struct Case {
        const char *what;
        std::function<void(livekit::Hub &)> fault;
        QString text;
    };
    // The faults take the hub as a parameter instead of capturing the fixture, so the table is
    // plain data and a new case needs only a name, an action and its text.
    const Case cases[] = {
        {"removed", [](livekit::Hub &hub) { hub.disconnect("participant-9", livekit::ErrorCode::ParticipantRemoved); },
         "你已被移出会议"},
        {"room deleted", [](livekit::Hub &hub) { hub.deleteRoom(); }, "会议已结束"},
        {"duplicate", [](livekit::Hub &hub) { hub.disconnect("participant-9", livekit::ErrorCode::DuplicateIdentity); },
         "你已在其他设备加入会议"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RecordingDelegate log;
        const auto student = engine("participant-9", log);
        ASSERT_TRUE(join(*student, log, 9, Role::participant));
        const std::size_t before = log.events.size();
        c.fault(*hub_);
        ASSERT_TRUE(waitForLine(log, "error -1 none " + c.text, before));
        // The wait ends as soon as the text shows up. Draining lets the disconnected line and any
        // repeated error arrive before they are counted.
        drainMainThread();
        const QStringList after = lines(log, {"error", "connection"}, before);
        const int text = after.indexOf("error -1 none " + c.text);
        // value() returns an empty string past the end, so a missing connection line gives a
        // readable failure and not an out-of-range access.
        EXPECT_EQ(after.value(text + 1), "connection disconnected networkLost") << after.join('\n').toStdString();
        EXPECT_EQ(after.count("error -1 none " + c.text), 1);
        // The next case joins the same hub as participant-9 again, so this engine is shut down
        // first and cannot react to what that case does.
        student->destroy();
    }
}

// Leaving is a normal end: the only connection line is a disconnect with the reason leaveChannel,
// and neither an error nor a userLeft for the local user accompanies it.
TEST_F(MeetingBackedQuorvaneEngineTest, ALeaveEndsWithLeaveChannel)
{
    RecordingDelegate log;
    const auto student = engine("participant-9", log);
    ASSERT_TRUE(join(*student, log, 9, Role::participant));
    const std::size_t before = log.events.size();
    student->leaveClassroom();
    // Checked straight after the call, before the disconnected line has arrived, so the engine has
    // to refuse sending from the moment the leave begins.
    EXPECT_FALSE(student->sendEndSignal()) << "nothing is sent once leaving";
    ASSERT_TRUE(waitForLine(log, "connection disconnected leaveChannel", before));
    drainMainThread();
    EXPECT_EQ(lines(log, {"connection", "userLeft", "error"}, before),
              QStringList {"connection disconnected leaveChannel"});
}

TEST_F(MeetingBackedQuorvaneEngineTest, ARefusedJoinFails)
{
    RecordingDelegate log;
    const auto student = engine("participant-9", log);
    // Has to be armed before joinRoom, because it is the next join on the hub that gets refused.
    hub_->failNextJoin(livekit::makeError(livekit::ErrorCode::Unauthorized, QStringLiteral("invalid token")));
    student->joinRoom(options(9, Role::participant));
    ASSERT_TRUE(waitForLine(log, "connection failed joinFailed"));
    const QStringList all = lines(log);
    // The second-to-last position shows that the error text comes immediately before the failed
    // line and that nothing follows it. The text is a fixed prefix with the server's own message
    // appended.
    EXPECT_EQ(all.value(all.size() - 2), "error -1 none 音视频连接失败:invalid token") << all.join('\n').toStdString();
    EXPECT_FALSE(all.contains("joined class-1 9 participant"));
}

// A leave or a tear-down that cancels a connect is what the user asked for, not a failure.
TEST_F(MeetingBackedQuorvaneEngineTest, ALeaveDuringAHeldJoinReportsTheLeaveAndNoFailure)
{
    RecordingDelegate log;
    const auto student = engine("participant-9", log);
    // Held joins keep the connect pending, which gives the leave something unfinished to cancel.
    hub_->holdJoins();
    student->joinRoom(options(9, Role::participant));
    // Two lines are the connecting reports that precede the held connect, so the leave is known to
    // happen after the join has started.
    ASSERT_TRUE(waitUntil([&] { return lines(log).size() >= 2; }, kWait));
    student->leaveClassroom();
    ASSERT_TRUE(waitForLine(log, "connection disconnected leaveChannel"));
    hub_->releaseJoins();
    drainMainThread();
    // The condition is never true, so this is simply a pause of 300 ms that gives the released
    // connect time to produce a stray event.
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    const QStringList all = lines(log);
    EXPECT_EQ(all.last(), "connection disconnected leaveChannel") << all.join('\n').toStdString();
    // Everything except the final line must be a connecting report. With two of those and the
    // leave, the log has 3 lines and the count is 2.
    EXPECT_EQ(all.count("connection connecting joinSuccess"), all.size() - 1);
    EXPECT_TRUE(lines(log, {"error"}).isEmpty());
}

// Destroying the engine in the same main-loop turn as the join must discard even the connecting
// reports that were already due.
TEST_F(MeetingBackedQuorvaneEngineTest, ATearDownDuringAHeldJoinTellsNobodyAnything)
{
    RecordingDelegate log;
    const auto student = engine("participant-9", log);
    // The stream is taken before the tear-down so the test can see that destroy() finishes it at
    // once, without waiting for the connect to come back.
    const auto stream = student->events();
    hub_->holdJoins();
    student->joinRoom(options(9, Role::participant));
    student->destroy();
    EXPECT_TRUE(stream->isFinished());
    // Released only after destroy(), so the connect completes against an engine that has already
    // been torn down.
    hub_->releaseJoins();
    waitUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_TRUE(log.events.empty()) << lines(log).join('\n').toStdString();
    EXPECT_FALSE(stream->take()) << "the stream ended with nothing in it";
}

// Two engines talk to each other while a plain room listens in, which shows both what the
// receivers report and which topics the messages really travelled on.
TEST_F(MeetingBackedQuorvaneEngineTest, SignalsReachTheOtherEngineOnceAndEndAndAwayTravelOnClassroomAlone)
{
    RecordingDelegate hostLog, studentLog;
    const auto host = engine("host-7", hostLog);
    const auto student = engine("participant-9", studentLog);
    ASSERT_TRUE(join(*host, hostLog, 7, Role::host));
    ASSERT_TRUE(join(*student, studentLog, 9, Role::participant));
    const auto listener = peer("13");
    ASSERT_TRUE(listener);
    QStringList topics;
    struct Topics final : livekit::RoomDelegate {
        QStringList *seen;
        void onDataReceived(livekit::Room &, const QByteArray &data,
                            const std::shared_ptr<livekit::RemoteParticipant> &, const QString &topic) override
        {
            // Keeps the topic and the second comma-separated field, which is enough to tell
            // messages apart. A payload starting {"v":1,"t":"end" on classroom becomes: classroom
            // "t":"end".
            const QString line = topic + " " + QString::fromUtf8(data).section(u',', 1, 1);
            // The list is appended to on the main thread, where the test reads it, so it needs no
            // lock. The lambda copies the pointer to the list and does not depend on the delegate
            // object.
            qv::onMain([seen = seen, line] { seen->push_back(line); });
        }
    } spy;
    spy.seen = &topics;
    listener->setDelegate(&spy);

    Message message;
    message.text = QStringLiteral("同学们好");
    message.fromUid = 7;
    message.timestamp = 1'700'000'000.5;
    EXPECT_TRUE(host->sendChatMessage(message));
    EXPECT_TRUE(student->sendHandSignal(HandSignal::raise));
    EXPECT_TRUE(host->sendEndSignal());
    EXPECT_TRUE(host->sendHostAwaySignal());
    // Empty annotation text is refused and sends nothing, so only the following call adds an annot
    // message.
    EXPECT_FALSE(host->publishAnnotationData(QString()));
    EXPECT_TRUE(host->publishAnnotationData(R"({"type":"stroke","id":"a1"})"));
    ASSERT_TRUE(waitForLine(studentLog, "hostAway 7"));
    ASSERT_TRUE(waitForLine(hostLog, "hand 9 raise"));
    // End, away and the annotation account for three messages, which leaves four for the chat and
    // the hand signal. The receivers must nevertheless report those two once.
    ASSERT_TRUE(waitUntil([&] { return topics.size() >= 7; }, kWait));
    EXPECT_EQ(topics.filter(QRegularExpression("^annot ")), QStringList {R"(annot "id":"a1"})"})
        << "the annotation text passes through unchanged";
    // A second copy would arrive slightly later than the first, so the exact comparisons wait a
    // little before they count.
    waitUntil([] { return false; }, std::chrono::milliseconds(300));
    EXPECT_EQ(lines(studentLog, {"chat", "classEnded", "hostAway"}),
              (QStringList {"chat 7 同学们好", "classEnded 7", "hostAway 7"}));
    EXPECT_EQ(lines(hostLog, {"hand"}), QStringList {"hand 9 raise"});
    EXPECT_EQ(topics.filter("\"t\":\"end\"").size() + topics.filter("\"t\":\"away\"").size(), 2);
    for (const QString &line : topics.filter("\"t\":\"end\"") + topics.filter("\"t\":\"away\""))
        EXPECT_TRUE(line.startsWith("classroom ")) << line.toStdString();
    // The room stays alive in peers_ until TearDown, but the delegate is a local of this test, so
    // it is detached before it goes out of scope.
    listener->setDelegate(nullptr);
}

// The same hand signal can arrive in two forms on two topics. Copies close together in time count
// as one signal, while the same payload sent much later counts as a new one.
TEST_F(MeetingBackedQuorvaneEngineTest, DuplicatesWithinTheWindowAreDroppedLaterRepeatsAreNot)
{
    // With a hand-moved clock the window can be crossed without real waiting, and a slow machine
    // cannot change the outcome.
    qv::test::VirtualTime time;
    RecordingDelegate log;
    const auto host = engine("host-7", log, time);
    ASSERT_TRUE(join(*host, log, 7, Role::host));
    const auto student = peer("participant-9");
    ASSERT_TRUE(student);
    const auto send = [&](const QString &topic, const QByteArray &payload) {
        livekit::DataPublishOptions publish;
        publish.topic = topic;
        publish.reliable = true;
        student->localParticipant()->publishData(payload, publish);
    };
    const QByteArray hand = R"({"v":1,"t":"hand","from":9,"a":"raise","ts":1700})";
    send("classroom", hand);
    ASSERT_TRUE(waitForLine(log, "hand 9 raise"));
    // Wraps the identical payload in the second message form, so the engine has to recognise the
    // inner signal as one it already knows and not merely compare raw bytes.
    send("qv-room", R"({"v":2,"t":"hand","kind":"class","at":1700,"by":"9","data":)" + hand + "}");
    send("classroom", hand);
    time.advance(std::chrono::milliseconds(700));
    // A different signal is not a duplicate and passes even inside the window. It also serves as a
    // marker: once it is reported, the two repeats sent before it have been dealt with.
    send("classroom", R"({"v":1,"t":"hand","from":9,"a":"lower","ts":1800})");
    ASSERT_TRUE(waitForLine(log, "hand 9 lower"));
    EXPECT_EQ(lines(log, {"hand"}), (QStringList {"hand 9 raise", "hand 9 lower"}));
    // 700 ms plus 801 ms puts the last repeat 1501 ms after the first raise, which is outside the
    // window, so a third hand line is expected.
    time.advance(std::chrono::milliseconds(801));
    send("classroom", hand);
    ASSERT_TRUE(waitUntil([&] { return lines(log, {"hand"}).size() == 3; }, kWait));
    EXPECT_EQ(lines(log, {"hand"}).last(), "hand 9 raise");
}

// The sender's identity decides what a message may do, not the from field inside it. The same four
// payloads are ignored when a participant sends them and accepted when the hub does.
TEST_F(MeetingBackedQuorvaneEngineTest, AStudentCannotEndTheClassOrSpeakForOthersButTheServerCan)
{
    RecordingDelegate log;
    const auto student = engine("participant-12", log);
    ASSERT_TRUE(join(*student, log, 12, Role::participant));
    const auto other = peer("participant-9");
    ASSERT_TRUE(other);
    const auto send = [&](const QByteArray &payload) {
        livekit::DataPublishOptions publish;
        publish.topic = QStringLiteral("classroom");
        publish.reliable = true;
        other->localParticipant()->publishData(payload, publish);
    };
    // The first three claim the sender's own uid but ask for something only a host may do. The
    // fourth is an ordinary raise in the name of uid 12 while the sender is uid 9.
    const QList<QByteArray> forged {
        R"({"v":1,"t":"end","from":9,"ts":1})",
        R"({"v":1,"t":"away","from":9,"ts":2})",
        R"({"v":1,"t":"hand","from":9,"a":"dismiss","ts":3})",
        R"({"v":1,"t":"hand","from":12,"a":"raise","ts":4})",
    };
    for (const QByteArray &payload : forged)
        send(payload);
    // A genuine raise sent last over the same path. Once it is reported, the four before it have
    // been handled, so the empty check below means they were refused and not just late.
    send(R"({"v":1,"t":"hand","from":9,"a":"raise","ts":5})");
    ASSERT_TRUE(waitForLine(log, "hand 9 raise"));
    EXPECT_TRUE(lines(log, {"classEnded", "hostAway"}).isEmpty());
    EXPECT_EQ(lines(log, {"hand"}), QStringList {"hand 9 raise"});

    // These are the same bytes as before, so a refused message must not be remembered as already
    // seen, or the hub's copies would be dropped as duplicates.
    for (const QByteArray &payload : forged)
        hub_->sendData(payload, QStringLiteral("classroom"));
    ASSERT_TRUE(waitForLine(log, "hand 12 raise"));
    EXPECT_EQ(lines(log, {"classEnded", "hostAway", "hand"}),
              (QStringList {"hand 9 raise", "classEnded 9", "hostAway 9", "hand 9 dismiss", "hand 12 raise"}));
}

// Follows one remote camera from absent through publishing, muting, unmuting and unpublishing to
// its owner leaving, with the view set up before anyone has joined.
TEST_F(MeetingBackedQuorvaneEngineTest, ARemoteCameraGoesThroughItsStatesAtTheLowLayer)
{
    RecordingDelegate log;
    const auto host = engine("host-7", log);
    QWidget container;
    container.resize(320, 240);
    // Qt delivers resize events at once only to visible widgets. Showing the container lets the
    // test check the view's geometry directly after a resize.
    container.show();
    host->setupRemoteVideo(&container, 9);
    ASSERT_TRUE(join(*host, log, 7, Role::host));
    const auto student = peer("participant-9");
    ASSERT_TRUE(student);
    ASSERT_TRUE(waitForLine(log, "video 9 stopped remoteMuted"));

    const auto camera =
        livekit::LocalVideoTrack::createBufferTrack("camera", livekit::TrackSource::Camera, {64, 48}, 30);
    const auto published = awaitCompletion<qv::Result<std::shared_ptr<livekit::LocalTrackPublication>>>(
        [&](auto done) { student->localParticipant()->publishVideoTrack(camera, std::nullopt, done); }, kWait);
    ASSERT_TRUE(published && published->ok());
    const auto capturer = std::dynamic_pointer_cast<livekit::BufferCapturer>(camera->capturer());
    ASSERT_TRUE(waitForLine(log, "video 9 starting remoteUnmuted"));
    // Decoding is reported only once frames come through, and a frame sent before the subscription
    // is ready may be lost. A new one is therefore captured on each poll until the wanted line
    // appears.
    const auto feed = [&](const QString &line, std::size_t from) {
        return waitUntil(
            [&] {
                capturer->capture(redFrame());
                return lines(log, {}, from).contains(line);
            },
            kWait);
    };
    ASSERT_TRUE(feed("video 9 decoding remoteUnmuted", 0));
    EXPECT_EQ(hub_->requestedQuality("host-7", published->value()->sid()), livekit::VideoQuality::Low);
    ASSERT_TRUE(
        waitUntil([&] { return host->remoteVideoView(9) && !host->remoteVideoView(9)->frameSize().isEmpty(); }, kWait));
    EXPECT_EQ(host->remoteVideoView(9)->geometry(), container.rect());
    container.resize(400, 300);
    EXPECT_EQ(host->remoteVideoView(9)->geometry(), QRect(0, 0, 400, 300)) << "the view follows its container";

    const std::size_t beforeMute = log.events.size();
    ASSERT_TRUE(awaitCompletion<qv::Result<void>>([&](auto done) { camera->mute(done); }, kWait));
    ASSERT_TRUE(waitForLine(log, "video 9 stopped remoteMuted", beforeMute));
    const std::size_t beforeUnmute = log.events.size();
    ASSERT_TRUE(awaitCompletion<qv::Result<void>>([&](auto done) { camera->unmute(done); }, kWait));
    ASSERT_TRUE(feed("video 9 decoding remoteUnmuted", beforeUnmute));
    student->localParticipant()->unpublish(published->value());
    // The seven lines are one stopped on joining, two for starting and decoding, one for the mute,
    // two for the unmute and one for the unpublish.
    ASSERT_TRUE(waitUntil([&] { return lines(log, {"video"}).size() == 7; }, kWait));
    drainMainThread();
    EXPECT_EQ(lines(log, {"video"}), (QStringList {"video 9 stopped remoteMuted", "video 9 starting remoteUnmuted",
                                                   "video 9 decoding remoteUnmuted", "video 9 stopped remoteMuted",
                                                   "video 9 starting remoteUnmuted", "video 9 decoding remoteUnmuted",
                                                   "video 9 stopped remoteMuted"}));
    ASSERT_TRUE(host->remoteVideoView(9));
    EXPECT_FALSE(host->remoteVideoView(9)->track()) << "the view stays, empty";

    // Unpublishing only empties the view, whereas the participant leaving removes it. The camera
    // was already reported as stopped, so the count has to stay at seven.
    student->disconnect();
    ASSERT_TRUE(waitForLine(log, "userLeft 9"));
    drainMainThread();
    EXPECT_EQ(lines(log, {"video"}).size(), 7) << "a leaving uid reports no camera event";
    EXPECT_FALSE(host->remoteVideoView(9));
}

// Both of a participant's cameras have the same source type, so it is the track name
// camera-secondary that sends this one to the secondary events and view.
TEST_F(MeetingBackedQuorvaneEngineTest, ASecondaryCameraShowsInItsViewIsSubscribedAgainAndStopsOnDisconnect)
{
    RecordingDelegate log;
    const auto host = engine("host-7", log);
    ASSERT_TRUE(join(*host, log, 7, Role::host));
    const auto student = peer("participant-9");
    ASSERT_TRUE(student);
    const auto second =
        livekit::LocalVideoTrack::createBufferTrack("camera-secondary", livekit::TrackSource::Camera, {64, 48}, 30);
    ASSERT_TRUE(
        (awaitCompletion<qv::Result<std::shared_ptr<livekit::LocalTrackPublication>>>(
             [&](auto done) { student->localParticipant()->publishVideoTrack(second, std::nullopt, done); }, kWait))
            ->ok());
    ASSERT_TRUE(waitForLine(log, "secondary 9 starting remoteUnmuted"));
    QWidget container;
    container.resize(160, 120);
    container.show();
    // The view is attached after the track has been announced, the reverse of the main camera
    // test, so the engine has to connect an already known track to a new view.
    host->setupRemoteSecondaryVideo(&container, 9);
    const auto capturer = std::dynamic_pointer_cast<livekit::BufferCapturer>(second->capturer());
    // Frames are fed until both the decoding report and a non-empty frame size are there, because
    // the event and the view's first frame need not come at the same moment.
    ASSERT_TRUE(waitUntil(
        [&] {
            capturer->capture(redFrame());
            return lines(log).contains("secondary 9 decoding remoteUnmuted") && host->remoteSecondaryVideoView(9) &&
                   !host->remoteSecondaryVideoView(9)->frameSize().isEmpty();
        },
        kWait));
    EXPECT_TRUE(lines(log, {"video"}).contains("video 9 stopped remoteMuted")) << "its main camera is off";

    // Looks the track up through the host's own room, since subscribing is a matter for the
    // receiving side. An empty pointer means it was not found, and the assertion below catches
    // that.
    const auto publication = [&] {
        for (const auto &p : host->meeting().room()->remoteParticipant("participant-9")->remoteTrackPublications())
            if (p->name() == "camera-secondary")
                return p;
        return std::shared_ptr<livekit::RemoteTrackPublication>();
    }();
    ASSERT_TRUE(publication);
    // Drops the subscription behind the engine's back. The test never subscribes again itself, so
    // a return to subscribed can only come from the engine.
    ASSERT_TRUE(awaitCompletion<qv::Result<void>>([&](auto done) { publication->setSubscribed(false, done); }, kWait));
    ASSERT_TRUE(waitUntil([&] { return publication->isSubscribed(); }, kWait)) << "the scan subscribes it again";

    const std::size_t before = log.events.size();
    host->leaveClassroom();
    ASSERT_TRUE(waitForLine(log, "secondary 9 stopped remoteMuted", before));
    EXPECT_TRUE(lines(log, {"video"}, before).isEmpty()) << "main cameras report nothing on a disconnect";
}

// Works on an engine that never joins, which shows that listing and choosing devices needs no room
// and reports no events.
TEST_F(MeetingBackedQuorvaneEngineTest, DevicesAreListedAndChosenByExactId)
{
    struct Fixed final : livekit::AudioDeviceSource {
        std::vector<livekit::AudioDevice> inputDevices() override
        {
            return {{"mic-a", "麦克风 A"}, {"mic-b", "麦克风 B"}};
        }
        std::vector<livekit::AudioDevice> outputDevices() override { return {{"Speaker-1", "扬声器"}}; }
    };
    livekit::AudioManager::shared().setDeviceSource(std::make_shared<Fixed>());
    devices_->setCameras({{"cam-1", "前置"}, {"cam-2", "外接"}});
    RecordingDelegate log;
    const auto student = engine("participant-9", log);
    EXPECT_EQ(student->enumerateDevices(DeviceType::microphone),
              (std::vector<Device> {{"mic-a", "麦克风 A", DeviceType::microphone},
                                    {"mic-b", "麦克风 B", DeviceType::microphone}}));
    EXPECT_EQ(student->enumerateDevices(DeviceType::speaker),
              (std::vector<Device> {{"Speaker-1", "扬声器", DeviceType::speaker}}));
    EXPECT_EQ(student->enumerateDevices(DeviceType::camera),
              (std::vector<Device> {{"cam-1", "前置", DeviceType::camera}, {"cam-2", "外接", DeviceType::camera}}));
    EXPECT_TRUE(student->setRecordingDevice("mic-b"));
    EXPECT_EQ(livekit::AudioManager::shared().inputDevice()->id, "mic-b");
    // An id that differs only in case is refused, and the next check shows that a refused choice
    // leaves the earlier selection, mic-b, in place.
    EXPECT_FALSE(student->setRecordingDevice("MIC-A"));
    EXPECT_EQ(livekit::AudioManager::shared().inputDevice()->id, "mic-b");
    EXPECT_FALSE(student->setPlaybackDevice("speaker-1")) << "letter case counts";
    EXPECT_TRUE(student->setPlaybackDevice("Speaker-1"));
    struct Silent final : livekit::AudioDeviceSource {
        std::vector<livekit::AudioDevice> inputDevices() override { return {}; }
        std::vector<livekit::AudioDevice> outputDevices() override { return {}; }
    };
    livekit::AudioManager::shared().setDeviceSource(std::make_shared<Silent>());
    EXPECT_TRUE(student->enumerateDevices(DeviceType::microphone).empty());
    // The id was valid a moment ago. Choosing is checked against the current list, so it fails
    // once the source reports no devices.
    EXPECT_FALSE(student->setRecordingDevice("mic-a"));
    devices_->setCameras({});
    EXPECT_TRUE(student->enumerateDevices(DeviceType::camera).empty());
    // The audio manager is a process-wide singleton, so the fake source is removed here to keep it
    // out of later tests.
    livekit::AudioManager::shared().setDeviceSource(nullptr);
    EXPECT_TRUE(log.events.empty());
}

// Repeats the device checks with a sound server behind the audio manager instead of a fixed list,
// so the ids and names are those the server gives out.
TEST_F(MeetingBackedQuorvaneEngineTest, TheSoundServersDevicesAreListedAndChosenExactly)
{
    qv::test::PulseServer pulse;
    ASSERT_TRUE(pulse.running()) << pulse.log().toStdString();
    RecordingDelegate log;
    const auto student = engine("participant-9", log);
    const auto ids = [&](DeviceType type) {
        QStringList found;
        for (const Device &device : student->enumerateDevices(type)) {
            EXPECT_EQ(device.type, type);
            found << device.deviceId + "=" + device.deviceName;
        }
        return found;
    };
    // The comparison is exact, so the monitor sources that PulseAudio creates for its outputs must
    // not be listed as microphones.
    EXPECT_EQ(ids(DeviceType::microphone), (QStringList {"mic=Test Microphone", "line_in=Line In"}));
    EXPECT_TRUE(ids(DeviceType::speaker).contains("speaker=Test Speaker"));
    EXPECT_TRUE(ids(DeviceType::speaker).contains("headphones=Test Headphones"));
    EXPECT_TRUE(student->setPlaybackDevice("headphones"));
    EXPECT_EQ(livekit::AudioManager::shared().outputDevice()->id, "headphones");
    EXPECT_FALSE(student->setPlaybackDevice("Headphones"));
    // A monitor records what an output plays and is itself an input, so it is no valid playback
    // choice even though its name starts with that of a real output.
    EXPECT_FALSE(student->setPlaybackDevice("headphones.monitor"));
    EXPECT_EQ(livekit::AudioManager::shared().outputDevice()->id, "headphones");
    EXPECT_TRUE(student->setRecordingDevice("line_in"));
    EXPECT_EQ(livekit::AudioManager::shared().inputDevice()->id, "line_in");
    EXPECT_FALSE(student->setRecordingDevice("LINE_IN"));
    livekit::AudioManager::shared().setDeviceSource(nullptr);
}

// Covers wishes made before the join, the local view and its backgrounds, normal starting and
// stopping, and finally a camera request when no camera exists.
TEST_F(MeetingBackedQuorvaneEngineTest, TheLocalCameraAndMicrophoneReportTheirStates)
{
    RecordingDelegate log;
    const auto student = engine("participant-9", log);
    // This early camera request leaves no localVideo line, which is why the camera is asked for
    // again further down, once the engine is in the room.
    student->setCameraEnabled(true);
    student->setMicEnabled(false);
    ASSERT_TRUE(join(*student, log, 9, Role::participant));
    EXPECT_EQ(lines(log, {"localAudio", "localVideo"}), QStringList {"localAudio stopped 0"})
        << "the microphone wish waits for the room; the camera wish does not";

    QWidget first, second;
    first.resize(640, 480);
    second.resize(320, 240);
    // The id is trimmed and lower-cased before it is stored, so surrounding spaces and capitals
    // make no difference.
    student->setVirtualBackground("  UNIFIED-AI \n");
    EXPECT_EQ(student->virtualBackgroundId(), "unified-ai");
    student->setupLocalVideo(&first);
    // Setting up a second container moves the local view there and leaves none in the first, so
    // the preview exists in one place at a time.
    student->setupLocalVideo(&second);
    ASSERT_TRUE(student->localVideoView());
    EXPECT_EQ(student->localVideoView()->parentWidget(), &second);
    EXPECT_TRUE(first.findChildren<livekit::VideoView *>().isEmpty());
    // Mirroring depends on the chosen background: unified-ai switches it off and blur restores the
    // automatic mode. A blank id is stored as off.
    EXPECT_EQ(student->localVideoView()->mirrorMode(), livekit::VideoView::MirrorMode::Off);
    student->setVirtualBackground("blur");
    EXPECT_EQ(student->virtualBackgroundId(), "blur");
    EXPECT_EQ(student->localVideoView()->mirrorMode(), livekit::VideoView::MirrorMode::Auto);
    student->setVirtualBackground("  ");
    EXPECT_EQ(student->virtualBackgroundId(), "off");

    student->setCameraEnabled(true);
    ASSERT_TRUE(waitForLine(log, "localVideo capturing 0"));
    EXPECT_TRUE(student->localVideoView()->track());
    student->setCameraEnabled(false);
    ASSERT_TRUE(waitForLine(log, "localVideo stopped 0"));
    student->setMicEnabled(true);
    ASSERT_TRUE(waitForLine(log, "localAudio recording 0"));
    EXPECT_TRUE(lines(log, {"error"}).isEmpty());

    // Without a camera a camera request ends in the missing-camera error.
    devices_->setCameras({});
    const std::size_t before = log.events.size();
    student->setCameraEnabled(true);
    ASSERT_TRUE(waitUntil([&] { return !lines(log, {"error"}, before).isEmpty(); }, kWait));
    // The wait ends at the error, so the stopped line that follows it needs a drain before the
    // exact comparison of both.
    drainMainThread();
    EXPECT_EQ(lines(log, {"error", "localVideo"}, before),
              (QStringList {"error -1 camera 未检测到可用摄像头", "localVideo stopped 0"}));
}

} // namespace

namespace {

// Reads the whole log afresh on each call. A file that cannot be opened gives an empty list, and
// callers that use last() depend on at least one line having been written.
QStringList debugLogLines()
{
    QFile file(*qv::debugLogPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

TEST_F(MeetingBackedQuorvaneEngineTest, SpeakersQualityAndAForbiddenMicrophoneAreReported)
{
    RecordingDelegate log;
    const auto host = engine("host-7", log);
    ASSERT_TRUE(join(*host, log, 7, Role::host));
    ASSERT_TRUE(peer("participant-9"));
    ASSERT_TRUE(peer("screen-5"));
    ASSERT_TRUE(peer("abc"));
    ASSERT_TRUE(waitForLine(log, "userJoined 9 participant"));

    std::size_t before = log.events.size();
    // Speakers are reported as uids in the order given. Of these four, screen-5 and abc yield no
    // uid and are left out, which leaves 9 and 7, the local host included.
    ASSERT_TRUE(hub_->setActiveSpeakers({"screen-5", "participant-9", "abc", "host-7"}).ok());
    ASSERT_TRUE(waitForLine(log, "speaking [9,7]", before));
    before = log.events.size();
    ASSERT_TRUE(hub_->setActiveSpeakers({}).ok());
    ASSERT_TRUE(waitForLine(log, "speaking []", before));

    before = log.events.size();
    ASSERT_TRUE(hub_->setConnectionQuality("host-7", livekit::ConnectionQuality::Poor).ok());
    ASSERT_TRUE(waitForLine(log, "quality 7 poor poor", before));
    ASSERT_TRUE(hub_->setConnectionQuality("host-7", livekit::ConnectionQuality::Excellent).ok());
    ASSERT_TRUE(waitForLine(log, "quality 7 good good", before));

    livekit::ParticipantPermissions noMicrophone;
    noMicrophone.canPublishSources = {livekit::TrackSource::Camera};
    ASSERT_TRUE(hub_->setPermissions("host-7", noMicrophone).ok());
    // The permission change reaches the engine asynchronously. Enabling the microphone before it
    // arrives would test the permitted case instead.
    ASSERT_TRUE(waitUntil([&] { return !host->meeting().canPublishMic(); }, kWait));
    before = log.events.size();
    host->setMicEnabled(true);
    ASSERT_TRUE(waitForLine(log, "localAudio stopped 0", before));
    drainMainThread();
    // A microphone the server forbids ends in a plain stopped report with no error line, unlike
    // the missing camera.
    EXPECT_EQ(lines(log, {"localAudio", "error"}, before), QStringList {"localAudio stopped 0"});
}

// Needs no join: views are created and configured as soon as a container is supplied, and the
// debug log records the container's size.
TEST_F(MeetingBackedQuorvaneEngineTest, ViewsLogTheirContainersBoundsAndOneSecondaryViewIsShownAtATime)
{
    RecordingDelegate log;
    const auto host = engine("host-7", log);
    QWidget local, remote, secondA, secondB;
    local.resize(640, 480);
    // The position is deliberately not zero, so bounds taken in the parent's coordinates would
    // show as (10.0, 20.0) and fail the comparison below.
    remote.setGeometry(10, 20, 321, 240);
    host->setupLocalVideo(&local);
    // Drops the first three space-separated fields of the log line, so that only the message
    // itself is compared.
    EXPECT_EQ(debugLogLines().last().section(u' ', 3),
              "meetingBacked: setupLocalVideo track=false bounds=(0.0, 0.0, 640.0, 480.0)");
    host->setupRemoteVideo(&remote, 9);
    EXPECT_EQ(debugLogLines().last().section(u' ', 3),
              "meetingBacked: setupRemoteVideo uid=9 bounds=(0.0, 0.0, 321.0, 240.0)")
        << "bounds are the container's own";
    EXPECT_EQ(host->remoteVideoView(9)->layoutMode(), livekit::VideoView::LayoutMode::Fill);
    EXPECT_EQ(host->remoteVideoView(9)->mirrorMode(), livekit::VideoView::MirrorMode::Auto);

    host->setupRemoteSecondaryVideo(&secondA, 8);
    ASSERT_TRUE(host->remoteSecondaryVideoView(8));
    // The second container is for a different uid, and still the view of uid 8 disappears, because
    // the limit of one secondary view applies to the engine and not to a participant.
    host->setupRemoteSecondaryVideo(&secondB, 9);
    EXPECT_FALSE(host->remoteSecondaryVideoView(8));
    ASSERT_TRUE(host->remoteSecondaryVideoView(9));
    EXPECT_EQ(host->remoteSecondaryVideoView(9)->parentWidget(), &secondB);
    drainMainThread();
    EXPECT_TRUE(log.events.empty());

    // The containers are still alive here, so the null views below come from destroy() itself and
    // not from Qt deleting the children of a destroyed widget.
    host->destroy();
    EXPECT_FALSE(host->localVideoView());
    EXPECT_FALSE(host->remoteVideoView(9));
    EXPECT_FALSE(host->remoteSecondaryVideoView(9));
}

} // namespace
