/*
 * Runs the adapter against the local room server and compares what its delegate is told, line by
 * line, with what should follow from each event. Most tests join, remember log.events.size() in
 * `from`, provoke something through a server test call, a page or a C++ peer, and then wait for a
 * line after that mark. Whole lists are compared where order and repeats matter, and
 * participants() asks the server for its own view where the delegate's is not enough. Reports
 * reach the delegate on later main-loop turns, so a check that something did not happen must first
 * wait or drain.
 */
#include "livekit/LocalAudioTrack.h"
#include "livekit/LocalParticipant.h"
#include "livekit/Room.h"
#include "livekit/TrackPublication.h"
#include "platform/base/Json.h"
#include "tests/fixtures/ScopedEnvironment.h"
#include "tests/fixtures/Wait.h"
#include "tests/sdk/LiveKitAdapter/AdapterRoomFixture.h"
#include "tests/sdk/MainThreadDrain.h"
#include "tests/sdk/QtPrinters.h"

namespace {

using namespace Quorvane;
using qv::test::awaitCompletion;
using qv::test::drainMainThread;
using qv::test::JsPeer;
using qv::test::lines;
using qv::test::RecordingDelegate;
using qv::test::waitUntil;
using Publication = std::shared_ptr<livekit::LocalTrackPublication>;

class QuorvaneLiveKitAdapterRoomTest : public qv::test::AdapterRoomFixture {
protected:
    QString joinedLine(std::uint64_t uid, const char *role) const
    {
        return QStringLiteral("joined %1 %2 %3").arg(room_).arg(uid).arg(QLatin1String(role));
    }
    QString reconnectingLine() const { return QStringLiteral("reconnecting %1 %2 0").arg(room_).arg(kHostUid); }
    QString rejoinedLine() const { return QStringLiteral("rejoined %1 %2 0").arg(room_).arg(kHostUid); }
    // The room server's view of this test's room: identity -> its tracks' infos.
    std::map<std::string, nlohmann::json> participants() const
    {
        // Asked afresh on each call, so waits can poll it until the server's state has changed.
        const auto listed = call(QStringLiteral("/twirp/livekit.RoomService/ListParticipants"));
        std::map<std::string, nlohmann::json> tracks;
        if (!listed.is_object())
            return tracks; // no room any more
        // Read with defaults, because a field the server leaves out would otherwise throw; a
        // participant without tracks gets an empty array.
        for (const auto &participant : listed.value("participants", nlohmann::json::array()))
            tracks[participant.value("identity", "")] = participant.value("tracks", nlohmann::json::array());
        return tracks;
    }
};

TEST_F(QuorvaneLiveKitAdapterRoomTest, AFirstJoinReportsThoseThereOnceThenLaterMembersAndTheirDepartures)
{
    // Of the four who come before the host, the first report names only 1002. The recorder, the
    // bot and the guest are there to show that they are left out.
    const auto student = page(kStudent);
    ASSERT_TRUE(student);
    for (const char *identity : {"Recorder-01", "ASR-bot", "guest"})
        ASSERT_TRUE(cppPeer(identity));
    RecordingDelegate log;
    const auto host = adapter(kHost, log);
    host->joinRoom(options(kHostUid, Role::host));
    EXPECT_TRUE(log.events.empty()) << "events arrive on a later main-loop turn";
    ASSERT_TRUE(waitUntil([&] { return joined(log); }, kWait)) << lines(log).join('\n').toStdString();
    // The room's own connect callbacks come first, the join's report after them.
    EXPECT_EQ(lines(log), (QStringList {"connection connecting joinSuccess", "connection connecting joinSuccess",
                                        "connection connected joinSuccess", "userJoined 1002 participant seeded",
                                        "video 1002 stopped remoteMuted", joinedLine(kHostUid, "host"),
                                        "connection connected joinSuccess", "quality 1001 unknown unknown"}));
    EXPECT_TRUE(log.allOnMainThread);

    // A dropped signal socket resumes without reporting anyone again.
    std::size_t from = log.events.size();
    // `from` was taken before the drop, so lines of the first join cannot satisfy the waits that
    // follow.
    ASSERT_EQ(post("/__test/dropSocket", {{"identity", kHost.toStdString()}}), 200);
    ASSERT_TRUE(waitForLine(log, rejoinedLine(), from));
    ASSERT_TRUE(waitForLine(log, "connection connected joinSuccess", from));
    EXPECT_TRUE(lines(log, {"reconnecting"}, from).contains(reconnectingLine()));
    EXPECT_TRUE(lines(log, {"userJoined"}, from).isEmpty());

    // Later members come unseeded, a guest's identity as uid 0; system participants never.
    from = log.events.size();
    // The recorder enters before the guest. Once the guest's line is heard, a wrong report of the
    // recorder would have come before it, and the comparison at the end of the test would show it.
    ASSERT_TRUE(cppPeer("Recorder-02"));
    const auto guest = cppPeer("guest");
    ASSERT_TRUE(guest);
    ASSERT_TRUE(waitForLine(log, "userJoined 0 participant", from));
    guest->disconnect();
    // Two departures are now under way at once, and their order is not fixed; the checks below
    // look each one up by its uid.
    student->leave();
    ASSERT_TRUE(waitForLine(log, "userLeft 1002", from));
    ASSERT_TRUE(waitForLine(log, "userLeft 0", from));
    // Keeps the two kinds of line a departure gives, so that unrelated events cannot stand between
    // them.
    const QStringList departures = lines(log, {"userLeft", "secondary"}, from);
    for (const QString uid : {"0", "1002"}) {
        const int left = departures.indexOf("userLeft " + uid);
        ASSERT_GE(left, 0);
        // The stop must directly follow its own departure. value() gives an empty string when
        // nothing follows, so a missing line fails the comparison instead of reading past the end.
        EXPECT_EQ(departures.value(left + 1), "secondary " + uid + " stopped remoteMuted");
    }
    EXPECT_EQ(lines(log, {"userJoined"}, from), QStringList {"userJoined 0 participant"});
    // Searched from the beginning, so it covers the join, the resume and the departures together.
    EXPECT_EQ(lines(log, {"error"}), QStringList {});
}

TEST_F(QuorvaneLiveKitAdapterRoomTest, ARefusedTokenFailsInTheRoomsOrderThenTheJoins)
{
    RecordingDelegate log;
    auto info = credentials(kStudent);
    // One more character makes the server refuse the token while the URL stays good, so the
    // failure comes from the connect itself.
    info.token += QStringLiteral("x");
    // Built by hand, because it needs the altered credentials; the delegate has to be set before
    // joinRoom or the first reports would be missed.
    QuorvaneLiveKitAdapter student(Config {}, info);
    student.setDelegate(&log);
    student.joinRoom(options(kStudentUid, Role::participant));
    // The failed state is told twice, first by the room and then by the join. Waiting for the
    // second one means both sides are complete before the list is read.
    ASSERT_TRUE(
        waitUntil([&] { return lines(log, {"connection"}).count("connection failed joinFailed") == 2; }, kWait));
    const QStringList all = lines(log);
    // Stops here on a wrong count, since the lines below are read by index. The order is the
    // room's two connecting states, its disconnect, its own error and failed state, and then the
    // join's error and failed state.
    ASSERT_EQ(all.size(), 7) << all.join('\n').toStdString();
    EXPECT_EQ(all.mid(0, 3), (QStringList {"connection connecting joinSuccess", "connection connecting joinSuccess",
                                           "connection disconnected networkLost"}));
    // Only the start is compared, as the text after the colon describes the cause.
    EXPECT_TRUE(all[3].startsWith("error -1 none 连接失败:")) << all[3].toStdString();
    EXPECT_EQ(all[4], "connection failed joinFailed");
    EXPECT_TRUE(all[5].startsWith("error -1 none 音视频连接失败:")) << all[5].toStdString();
    EXPECT_EQ(all[6], "connection failed joinFailed");
    // Without a connected room a signal is turned down with false.
    EXPECT_FALSE(student.sendHandSignal(HandSignal::raise));
}

// A URL the library does not take fails at once, before the room has anything to report.
TEST_F(QuorvaneLiveKitAdapterRoomTest, ARefusedUrlFailsTheJoinAlone)
{
    // Among these are a scheme the library does not connect to, an address without a host and
    // plain text that is no URL.
    for (const QString url : {"", "ftp://127.0.0.1/room", "ws://", "不是网址"}) {
        SCOPED_TRACE(url.toStdString());
        RecordingDelegate log;
        auto info = credentials(kStudent);
        info.url = url;
        QuorvaneLiveKitAdapter student(Config {}, info);
        student.setDelegate(&log);
        student.joinRoom(options(kStudentUid, Role::participant));
        ASSERT_TRUE(waitForLine(log, "connection failed joinFailed"));
        const QStringList all = lines(log);
        // Three lines where a refused token gives seven: one connecting state, then the join's
        // error and failed state. None of the room's own callbacks take part.
        ASSERT_EQ(all.size(), 3) << all.join('\n').toStdString();
        EXPECT_EQ(all[0], "connection connecting joinSuccess");
        EXPECT_TRUE(all[1].startsWith("error -1 none 音视频连接失败:")) << all[1].toStdString();
        EXPECT_EQ(all[2], "connection failed joinFailed");
    }
}

// The camera's two layers and the microphone's RED and DTX, as the server was told them.
TEST_F(QuorvaneLiveKitAdapterRoomTest, TheRoomPublishesTheConfiguredLayersAndTheMicrophoneAsTheSwitchSays)
{
    struct Case {
        std::optional<std::string> dtx;
        bool withDtx;
    };
    // Only the exact value "1" turns DTX on; "true" counts as off, just like an unset variable.
    const Case cases[] = {{std::nullopt, false}, {"1", true}, {"true", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dtx.value_or("(unset)"));
        // Set before the join, because the switch is read when the room's options are built.
        qv::test::ScopedEnvironment environment("QUORVANE_AUDIO_DTX", c.dtx);
        RecordingDelegate log;
        const auto host = adapter(kHost, log);
        ASSERT_TRUE(join(*host, log, kHostUid, Role::host));
        host->setCameraEnabled(true);
        ASSERT_TRUE(waitForLine(log, "localVideo capturing 0"));
        nlohmann::json tracks;
        // Polls until the server lists both tracks. A host not listed yet gives an empty entry of
        // size 0, so the wait simply goes on. The test asks for the camera alone; the microphone
        // is expected from the host's join.
        ASSERT_TRUE(waitUntil(
            [&] {
                tracks = participants()[kHost.toStdString()];
                return tracks.size() == 2;
            },
            kWait))
            << tracks.dump();
        // The tracks may come in either order, so each is told apart by its source. For the
        // camera, the layer asked for as 632x480 arrives as 640x480, since 480 x 4 / 3 = 640,
        // while its bitrate is still the configured 632 x 480 x 15 / 6 = 758400.
        for (const auto &track : tracks) {
            if (track.value("source", "") == "MICROPHONE") {
                // The server keeps the opposite flag and may leave it out when false, hence the
                // default and the negation.
                EXPECT_EQ(track.value("disableDtx", false), !c.withDtx) << track.dump();
                EXPECT_FALSE(track.value("disableRed", false)) << track.dump();
                EXPECT_EQ(track.value("mimeType", ""), "audio/red") << track.dump();
                continue;
            }
            // The default profiles, 960x720 and 632x480 at 15, are above both thresholds; the
            // library scales the camera's own 4:3 picture down to the layer's height.
            EXPECT_EQ(track["layers"],
                      (nlohmann::json::array(
                          {{{"width", 640}, {"height", 480}, {"bitrate", 632 * 480 * 15 / 6}},
                           {{"quality", "MEDIUM"}, {"width", 960}, {"height", 720}, {"bitrate", 960 * 720 * 15 / 6}}})))
                << track.dump();
        }
        host->destroy();
        // The next case joins under the same identity. Without this wait, participants() could
        // still return the tracks of the host that is leaving.
        ASSERT_TRUE(waitUntil([&] { return !participants().contains(kHost.toStdString()); }, kWait));
    }
}

TEST_F(QuorvaneLiveKitAdapterRoomTest, SpeakersMutesQualityAndDisconnectsMapPerTheirTables)
{
    const auto student = page(kStudent);
    ASSERT_TRUE(student);
    ASSERT_TRUE(cppPeer("Recorder-01"));
    ASSERT_TRUE(cppPeer("guest"));
    RecordingDelegate log;
    const auto host = adapter(kHost, log);
    ASSERT_TRUE(join(*host, log, kHostUid, Role::host));

    // Speakers: system participants and members without a uid are left out.
    std::size_t from = log.events.size();
    // Four speakers are sent, and only the two with a uid remain, in the order the server gave
    // them.
    ASSERT_EQ(
        post("/__test/activeSpeakers", {{"identities", {"Recorder-01", "guest", "participant-1002", "host-1001"}}}),
        200);
    ASSERT_TRUE(waitForLine(log, "speaking [1002,1001]", from))
        << lines(log, {"speaking"}, from).join('\n').toStdString();

    // The local participant's quality alone is reported.
    from = log.events.size();
    // Sent first for the other participant. By the time the host's four values have arrived, a
    // wrongly reported one would be in the log, and the loop below would find it.
    for (const char *quality : {"GOOD", "POOR", "LOST"})
        ASSERT_EQ(post("/__test/connectionQuality", {{"identity", "participant-1002"}, {"quality", quality}}), 200);
    // Each value occurs once, so one mark serves for all four waits: no wait can be met by an
    // earlier row's line.
    const std::pair<const char *, const char *> qualities[] = {
        {"POOR", "poor"}, {"EXCELLENT", "excellent"}, {"LOST", "bad"}, {"GOOD", "good"}};
    for (const auto &[server, reported] : qualities) {
        ASSERT_EQ(post("/__test/connectionQuality", {{"identity", "host-1001"}, {"quality", server}}), 200);
        // The single argument fills both %1 places, since the line shows the same quality twice.
        ASSERT_TRUE(waitForLine(log, QStringLiteral("quality 1001 %1 %1").arg(QLatin1String(reported)), from))
            << server;
    }
    for (const QString &line : lines(log, {"quality"}, from))
        EXPECT_TRUE(line.startsWith("quality 1001 ")) << line.toStdString();

    // A camera's mutes, and its first frame after an unmute.
    ASSERT_TRUE(student->publishCameraAndWait({}));
    ASSERT_TRUE(student->muteCamera());
    // A join reports this same line for a member without a camera, so the search must start at a
    // mark taken after the join.
    ASSERT_TRUE(waitForLine(log, "video 1002 stopped remoteMuted", from));
    from = log.events.size();
    ASSERT_TRUE(student->unmuteCamera());
    ASSERT_TRUE(waitForLine(log, "video 1002 starting remoteUnmuted", from));
    ASSERT_TRUE(waitForLine(log, "video 1002 decoding remoteUnmuted", from));

    // A microphone's mutes.
    const auto speaker = cppPeer("participant-1003");
    ASSERT_TRUE(speaker);
    const auto mic = awaitCompletion<qv::Result<Publication>>(
        [&](auto done) { speaker->localParticipant()->setMicrophoneEnabled(true, std::nullopt, std::nullopt, done); },
        kWait);
    // Three things in turn: an answer arrived in time, it was a success, and it carries a
    // publication.
    ASSERT_TRUE(mic && mic->ok() && mic->value());
    const auto micTrack = std::dynamic_pointer_cast<livekit::LocalAudioTrack>(mic->value()->track());
    ASSERT_TRUE(micTrack);
    from = log.events.size();
    micTrack->mute();
    ASSERT_TRUE(waitForLine(log, "mic 1003 muted", from));
    micTrack->unmute();
    ASSERT_TRUE(waitForLine(log, "mic 1003 live", from));

    // Removed by the server: the lost connection, twice (the state, then the disconnect).
    from = log.events.size();
    ASSERT_EQ(post("/twirp/livekit.RoomService/RemoveParticipant", {{"identity", "host-1001"}}), 200);
    // Counts to two instead of waiting for one line, as the state change and the disconnect each
    // report the loss.
    ASSERT_TRUE(waitUntil(
        [&] { return lines(log, {"connection"}, from).count("connection disconnected networkLost") == 2; }, kWait))
        << lines(log, {}, from).join('\n').toStdString();
    EXPECT_FALSE(host->sendChatMessage(Message {"hi", kHostUid, 1.0, std::nullopt, std::nullopt}));
    // Being removed by the server is told as a lost connection only, so no error may appear in the
    // whole test.
    EXPECT_EQ(lines(log, {"error"}), QStringList {});
}

TEST_F(QuorvaneLiveKitAdapterRoomTest, ALeaveReportsItselfAtOnceAndTheRoomsDisconnectWithoutAnError)
{
    RecordingDelegate log;
    const auto student = adapter(kStudent, log);
    ASSERT_TRUE(join(*student, log, kStudentUid, Role::participant));
    const std::size_t from = log.events.size();
    student->leaveClassroom();
    // The report is queued and not made inside leaveClassroom, so one drain is needed before the
    // first line can be read.
    ASSERT_TRUE(drainMainThread());
    ASSERT_EQ(lines(log, {}, from).value(0), "connection disconnected leaveChannel");
    // Waits for at least four lines and then compares the whole list, so a surplus line that has
    // already arrived fails as well.
    ASSERT_TRUE(waitUntil([&] { return lines(log, {}, from).size() >= 4; }, kWait))
        << lines(log, {}, from).join('\n').toStdString();
    EXPECT_EQ(lines(log, {}, from),
              (QStringList {"connection disconnected leaveChannel", "connection disconnected leaveChannel",
                            "connection disconnected networkLost", "connection disconnected leaveChannel"}))
        << "leave, then the room's disconnecting, disconnected and its end without an error";
    // After the leave there is no connected room, so sending returns false.
    EXPECT_FALSE(student->sendEndSignal());
    student->leaveClassroom();
    // The second leave has no room left to report a disconnect, yet the owner still gets its line.
    // The mark is taken after the call and works because the report comes on a later turn.
    ASSERT_TRUE(waitForLine(log, "connection disconnected leaveChannel", log.events.size()));
}

TEST_F(QuorvaneLiveKitAdapterRoomTest, ATearDownLeavesTheRoomAndTellsNobodyAnythingMore)
{
    const auto student = page(kStudent);
    ASSERT_TRUE(student);
    RecordingDelegate log;
    const auto host = adapter(kHost, log);
    // Taken before the join, so the test can see that destroy() finishes a stream somebody still
    // holds.
    const auto stream = host->events();
    ASSERT_TRUE(join(*host, log, kHostUid, Role::host));
    // Nothing waits for the camera, so the tear-down may meet it while it is still starting.
    host->setCameraEnabled(true);
    host->destroy();
    EXPECT_TRUE(stream->isFinished());
    EXPECT_EQ(host->room(), nullptr);
    // Read straight after destroy(), with no main-loop turn in between. Reports that were queued
    // but not yet delivered at that point would raise the count, so they must be dropped too.
    const std::size_t heard = log.events.size();
    // A chat message and, further down, a departure: events that a joined host would be told
    // about.
    student->publishData(R"({"v":1,"t":"chat","from":1002,"text":"还在吗","ts":1})", QStringLiteral("classroom"));
    // Silence alone could also mean that the adapter stopped listening while still in the room.
    // The server and the page both have to see the host gone.
    ASSERT_TRUE(waitUntil([&] { return !participants().contains(kHost.toStdString()); }, kWait));
    ASSERT_TRUE(student->waitFor(JsPeer::is("participantDisconnected", {{"identity", "host-1001"}})));
    student->leave();
    ASSERT_TRUE(drainMainThread());
    EXPECT_EQ(log.events.size(), heard) << lines(log, {}, heard).join('\n').toStdString();
    // The adapter object outlives destroy(), and calls on it must stay harmless: sending returns
    // false, and leaving or switching the microphone reports nothing.
    EXPECT_FALSE(host->sendChatMessage(Message {"hi", kHostUid, 1.0, std::nullopt, std::nullopt}));
    host->leaveClassroom();
    host->setMicEnabled(false);
    ASSERT_TRUE(drainMainThread());
    EXPECT_EQ(log.events.size(), heard);
}

// An earlier room of the same identity is left behind disconnected, and its late callbacks (the
// server's duplicate-identity disconnect among them) never reach the new join.
TEST_F(QuorvaneLiveKitAdapterRoomTest, JoiningAgainDisconnectsTheRoomItReplaces)
{
    RecordingDelegate log;
    const auto student = adapter(kStudent, log);
    ASSERT_TRUE(join(*student, log, kStudentUid, Role::participant));
    // Holds on to the old room, so its state can still be followed after the adapter has moved to
    // the new one.
    const auto first = student->room();
    // Cleared so that the counts below concern the second join and anything the old room sends
    // late.
    log.events.clear();
    ASSERT_TRUE(join(*student, log, kStudentUid, Role::participant));
    ASSERT_NE(student->room(), first);
    ASSERT_TRUE(waitUntil([&] { return first->connectionState() == livekit::ConnectionState::Disconnected; }, kWait));
    // What the old room reported up to its end has been handed to the main thread by now.
    ASSERT_TRUE(drainMainThread());
    // A second round, for whatever the callbacks run in the first one have queued themselves.
    ASSERT_TRUE(drainMainThread());
    const QStringList all = lines(log);
    // One join gives this line twice, once from the room and once from the join's own report. A
    // third would have come from the old room.
    EXPECT_EQ(all.count("connection connected joinSuccess"), 2) << all.join('\n').toStdString();
    EXPECT_EQ(lines(log, {"connection"}).filter("disconnected"), QStringList {}) << all.join('\n').toStdString();
    EXPECT_TRUE(student->sendHandSignal(HandSignal::raise)) << "the new room is the connected one";
    const auto present = participants();
    // Both rooms used one identity, so a single entry together with the accepted signal above
    // means the new connection is the one that stayed.
    EXPECT_EQ(present.size(), 1u);
    EXPECT_TRUE(present.contains(kStudent.toStdString()));
}

// The two ways an owner can give up a connect; the label becomes part of the test's name.
struct CancelCase {
    const char *label;
    bool destroy;
};

class CancelledConnectTest : public QuorvaneLiveKitAdapterRoomTest, public ::testing::WithParamInterface<CancelCase> {};

// What the owner asked for is not a failure: a leave or a tear-down during a held connect reports
// no "音视频连接失败" and no failed state.
TEST_P(CancelledConnectTest, ACancelledConnectReportsNoFailure)
{
    ASSERT_TRUE(cppPeer("Recorder-01")) << "a room to hold the joins of";
    // Joins now hang at the server until they are released, which gives the test time to cancel in
    // the middle of one.
    ASSERT_EQ(post("/__test/holdJoins"), 200);
    RecordingDelegate log;
    const auto student = adapter(kStudent, log);
    student->joinRoom(options(kStudentUid, Role::participant));
    // Two lines mean that the connect has begun, so the cancel falls between its start and the
    // server's answer.
    ASSERT_TRUE(waitUntil([&] { return lines(log).size() >= 2; }, kWait));
    if (GetParam().destroy)
        student->destroy();
    else
        student->leaveClassroom();
    // Released only after the cancel, so that the held answer can still arrive late at an adapter
    // that no longer wants it.
    ASSERT_EQ(post("/__test/releaseJoins"), 200);
    // Success means that the full three seconds pass without a failure being told, so each case
    // takes at least that long; a failure ends the wait early.
    EXPECT_FALSE(waitUntil(
        [&] { return !lines(log, {"error"}).isEmpty() || lines(log).contains("connection failed joinFailed"); },
        std::chrono::seconds(3)))
        << lines(log).join('\n').toStdString();
    // After a tear-down the list must stop at the two connecting lines. After a leave only the
    // third line is fixed, and later ones from the room may follow.
    if (GetParam().destroy)
        EXPECT_EQ(lines(log), (QStringList {"connection connecting joinSuccess", "connection connecting joinSuccess"}));
    else
        EXPECT_EQ(lines(log).value(2), "connection disconnected leaveChannel");
    // In both cases the released join must not be reported as a completed one.
    EXPECT_TRUE(lines(log, {"joined"}).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Owner, CancelledConnectTest,
                         ::testing::Values(CancelCase {"leave", false}, CancelCase {"destroy", true}),
                         [](const auto &info) { return std::string(info.param.label); });

TEST_F(QuorvaneLiveKitAdapterRoomTest, TheFactorysEngineJoinsTheDemoClass)
{
    RecordingDelegate log;
    // Goes through the factory instead of the fixture's adapter(), so the provider choice and the
    // passing on of the credentials are tested as well.
    const auto engine = create(Config {}, Provider::builtin, credentials(kHost));
    engine->setDelegate(&log);
    engine->joinRoom(options(kHostUid, Role::host));
    ASSERT_TRUE(waitUntil([&] { return joined(log); }, kWait)) << lines(log).join('\n').toStdString();
    EXPECT_TRUE(lines(log).contains(joinedLine(kHostUid, "host")));
    // The server has to list the host too, which shows that the engine from the factory really
    // entered the room.
    EXPECT_TRUE(participants().contains(kHost.toStdString()));
    engine->destroy();
}

} // namespace
