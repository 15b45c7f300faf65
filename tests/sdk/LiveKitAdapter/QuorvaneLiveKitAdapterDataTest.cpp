/*
 * Checks how chat, hand, away and end signals cross the room's data channel in both directions.
 * For sending, an adapter acts as host and a browser page records the packets it receives. For
 * receiving, a page, a C++ peer or the room service publishes raw JSON, and the lines logged by
 * the adapter's delegate are compared. A dropped packet leaves nothing to wait for, so the tests
 * send a marker chat afterwards and compare the whole list once it has arrived.
 */
#include "livekit/LocalParticipant.h"
#include "livekit/Room.h"
#include "tests/fixtures/VirtualTime.h"
#include "tests/fixtures/Wait.h"
#include "tests/sdk/LiveKitAdapter/AdapterRoomFixture.h"
#include "tests/sdk/QtPrinters.h"

namespace {

using namespace Quorvane;
using qv::test::JsPeer;
using qv::test::lines;
using qv::test::RecordingDelegate;
using qv::test::waitUntil;

class QuorvaneLiveKitAdapterDataTest : public qv::test::AdapterRoomFixture {
protected:
    // Sends `marker` as a chat of the page and waits for it: the page's data arrives in order, so
    // everything it sent before has been handled by then. Each marker is a signal of its own.
    bool settle(JsPeer &sender, const RecordingDelegate &log, std::uint64_t senderUid, const QString &marker)
    {
        // The marker is inserted without escaping, so it must hold no quotes, backslashes or
        // percent places. The uid has to be the page's own, because a chat in another member's
        // name is dropped and the wait would run out.
        sender.publishData(QStringLiteral(R"({"v":1,"t":"chat","from":%1,"text":"%2","ts":%3})")
                               .arg(senderUid)
                               .arg(marker)
                               .arg(++markers_)
                               .toUtf8(),
                           QStringLiteral("classroom"));
        return waitForLine(log, QStringLiteral("chat %1 %2").arg(senderUid).arg(marker));
    }

    // Timestamps in the handwritten packets are 18 or lower, while markers count from 1001, so a
    // marker is never taken for a repeat of one of them.
    int markers_ = 1000;
};

TEST_F(QuorvaneLiveKitAdapterDataTest, ChatAndHandTravelOnBothTopicsEndAndAwayOnClassroomAlone)
{
    const auto student = page(kStudent);
    ASSERT_TRUE(student);
    RecordingDelegate log;
    const auto host = adapter(kHost, log);
    Message message {QStringLiteral("同学们好"), kHostUid, 1'700'000'000.5, QStringLiteral("王老师"), Role::host};
    // Sending without a joined room answers false instead of queueing the message. The exact
    // packet count below would show it if this one went out later.
    EXPECT_FALSE(host->sendChatMessage(message)) << "not before the join";
    EXPECT_FALSE(host->sendHostAwaySignal());
    ASSERT_TRUE(join(*host, log, kHostUid, Role::host));

    ASSERT_TRUE(host->sendChatMessage(message));
    ASSERT_TRUE(host->sendHandSignal(HandSignal::dismiss));
    ASSERT_TRUE(host->sendHostAwaySignal());
    ASSERT_TRUE(host->sendEndSignal());
    const auto isData = [](const JsPeer::Event &e) { return JsPeer::is("data", {{"from", "host-1001"}})(e); };
    // Sends run side by side; the two copies of one signal go one after the other.
    std::map<std::string, QStringList> topics;
    // Every poll rebuilds the map from all events so far. Without the clear, a second poll would
    // list the same packets twice.
    const auto collect = [&] {
        topics.clear();
        int count = 0;
        for (const auto &e : student->events())
            if (isData(e)) {
                const auto payload = qv::json::parse(JsPeer::payloadOf(e));
                EXPECT_TRUE(payload.ok() && payload->is_object());
                EXPECT_TRUE(e.value("reliable", false));
                // The expectations above do not leave the lambda, so a malformed payload is
                // skipped here before its fields are read.
                if (!payload.ok() || !payload->is_object())
                    continue;
                topics[payload->value("t", "")]
                    << QString::fromStdString(e.value("topic", "") + " v" + std::to_string(payload->value("v", 0)));
                ++count;
            }
        return count;
    };
    // Six packets: two copies each of chat and hand, one each of away and end.
    ASSERT_TRUE(waitUntil([&] { return collect() == 6; }, kWait)) << student->diagnostics().toStdString();
    // Grouping by signal type makes the order testable. Packets of different signals may mix, but
    // within one signal the qv-room copy goes before the classroom copy.
    EXPECT_EQ(topics["chat"], (QStringList {"qv-room v2", "classroom v1"}));
    EXPECT_EQ(topics["hand"], (QStringList {"qv-room v2", "classroom v1"}));
    EXPECT_EQ(topics["away"], QStringList {"classroom v1"});
    EXPECT_EQ(topics["end"], QStringList {"classroom v1"});
    EXPECT_EQ(lines(log, {"error"}), QStringList {});

    host->leaveClassroom();
    EXPECT_FALSE(host->sendChatMessage(message)) << "not after the leave";
    EXPECT_FALSE(host->sendHandSignal(HandSignal::raise));
    EXPECT_FALSE(host->sendEndSignal());
    EXPECT_FALSE(host->sendHostAwaySignal());
}

TEST_F(QuorvaneLiveKitAdapterDataTest, ASignalIsReportedOnceWhicheverCopyComesFirstAndAgainAfterTheWindow)
{
    const auto teacher = page(kHost);
    ASSERT_TRUE(teacher);
    RecordingDelegate log;
    // The adapter measures the repeat window on this clock, so it moves only through advance(),
    // however long the network takes.
    qv::test::VirtualTime time;
    const auto student = adapter(kStudent, log, time);
    ASSERT_TRUE(join(*student, log, kStudentUid, Role::participant));
    // Waits until the student has seen the teacher join, so the packets below come from a member
    // it already knows.
    ASSERT_TRUE(waitForLine(log, "userJoined 1001 host seeded"));

    const QByteArray chat = R"({"v":1,"t":"chat","from":1001,"text":"一","ts":5})";
    // The envelope carries the plain signal unchanged under "data" and repeats its time and sender
    // outside. That is why the two forms can be recognised as one signal.
    const QByteArray chatEnvelope = R"({"v":2,"t":"chat","kind":"class","at":5,"by":"1001","data":)" + chat + "}";
    const QByteArray hand = R"({"v":1,"t":"hand","from":1001,"a":"lower","ts":6})";
    const QByteArray handEnvelope = R"({"v":2,"t":"hand","kind":"class","at":6,"by":"1001","data":)" + hand + "}";
    teacher->publishData(chat, QStringLiteral("classroom"));
    teacher->publishData(chatEnvelope, QStringLiteral("qv-room"));
    // The hand arrives envelope first and the chat plain first, so both orders are covered.
    teacher->publishData(handEnvelope, QStringLiteral("qv-room"));
    teacher->publishData(hand, QStringLiteral("classroom"));
    ASSERT_TRUE(settle(*teacher, log, kHostUid, "a"));
    // Five packets give three lines: one chat, one hand and the marker.
    EXPECT_EQ(lines(log, {"chat", "hand"}), (QStringList {"chat 1001 一", "hand 1001 lower", "chat 1001 a"}));

    // Within the window a repeat is the same signal; past it, a new one.
    time.advance(std::chrono::milliseconds(800));
    // At 800 the repeat is still inside the window, so only marker "b" is added. The repeat also
    // renews the window.
    teacher->publishData(chat, QStringLiteral("classroom"));
    ASSERT_TRUE(settle(*teacher, log, kHostUid, "b"));
    // Now 801 past the last repeat, the same chat counts as new, although it comes in its other
    // form and on the other topic.
    time.advance(std::chrono::milliseconds(801));
    teacher->publishData(chatEnvelope, QStringLiteral("qv-room"));
    ASSERT_TRUE(settle(*teacher, log, kHostUid, "c"));
    EXPECT_EQ(lines(log, {"chat"}),
              (QStringList {"chat 1001 一", "chat 1001 a", "chat 1001 b", "chat 1001 一", "chat 1001 c"}));
}

// A member's client cannot end the class, step the host away or lower every hand, nor speak in
// another's name; data of the server itself is taken; unreadable data is dropped.
TEST_F(QuorvaneLiveKitAdapterDataTest, AStudentCannotEndTheClassButTheServerCan)
{
    const auto other = page(QStringLiteral("participant-1003"));
    ASSERT_TRUE(other);
    const auto recorder = cppPeer(QStringLiteral("Recorder-01"));
    ASSERT_TRUE(recorder);
    RecordingDelegate log;
    const auto student = adapter(kStudent, log);
    ASSERT_TRUE(join(*student, log, kStudentUid, Role::participant));

    // The first four are host signals sent by a student under its own uid, the last of them inside
    // an envelope. The next two claim the uids 1002 and 1001 on the connection of 1003. The rest
    // are bytes that are not UTF-8, an unknown type and JSON that is not an object. Wherever a
    // timestamp is given it differs, so no packet is a repeat of another.
    const QList<std::pair<QByteArray, QString>> refused {
        {R"({"v":1,"t":"end","from":1003,"ts":11})", "classroom"},
        {R"({"v":1,"t":"away","from":1003,"ts":12})", "classroom"},
        {R"({"v":1,"t":"hand","from":1003,"a":"dismiss","ts":13})", "classroom"},
        {R"({"v":2,"t":"end","kind":"class","at":14,"by":"1003","data":{"v":1,"t":"end","from":1003,"ts":14}})",
         "qv-room"},
        {R"({"v":1,"t":"hand","from":1002,"a":"raise","ts":15})", "classroom"},
        {R"({"v":1,"t":"end","from":1001,"ts":16})", "classroom"},
        {"\xff\xfe{}", "qv-room"},
        {R"({"v":1,"t":"poke","from":1003})", "classroom"},
        {R"([1,2])", "classroom"},
    };
    for (const auto &[payload, topic] : refused)
        other->publishData(payload, topic);
    livekit::DataPublishOptions legacy;
    legacy.topic = QStringLiteral("classroom");
    legacy.reliable = true;
    // Claims uid 7 from the identity "Recorder-01", so this chat belongs among the packets that
    // must not appear in the list below.
    recorder->localParticipant()->publishData(R"({"v":1,"t":"chat","from":7,"text":"录制","ts":1})", legacy);
    // A permitted signal from the same page shows that refusals apply to the signal and do not
    // silence the sender.
    other->publishData(R"({"v":1,"t":"hand","from":1003,"a":"raise","ts":17})", QStringLiteral("classroom"));
    ASSERT_TRUE(waitForLine(log, "hand 1003 raise"));
    ASSERT_TRUE(settle(*other, log, 1003, "marker"));
    // The full list is compared, so any refused packet that got through would show up as an extra
    // line.
    EXPECT_EQ(lines(log, {"hand", "classEnded", "hostAway", "chat"}),
              (QStringList {"hand 1003 raise", "chat 1003 marker"}));

    // Remembers the log's length so that the wait below looks only at lines added after the
    // server's packet.
    const std::size_t from = log.events.size();
    // An end signal naming 1001 was refused above when a student sent it. Here it comes from the
    // room service and not from a member, and is accepted. The service takes JSON, in which binary
    // data travels as base64.
    ASSERT_EQ(post("/twirp/livekit.RoomService/SendData",
                   {{"data", QByteArray(R"({"v":1,"t":"end","from":1001,"ts":18})").toBase64().toStdString()},
                    {"kind", "RELIABLE"},
                    {"topic", "classroom"}}),
              200);
    ASSERT_TRUE(waitForLine(log, "classEnded 1001", from));
}

} // namespace
