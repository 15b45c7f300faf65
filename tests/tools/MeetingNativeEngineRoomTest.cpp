/*
 * Runs MeetingNativeLiveKitEngine against a local room server process, with seats taken from a dev
 * server's login and join answers. The fixture starts the room server, gives its URL to the dev
 * server and installs synthetic capture devices; a test then connects engines with the URL and
 * token of a JoinData. Outcomes are read from up to three sides: a recorder built before its
 * engine connects, a JsPeer in the same room, and the engine's own room object. Most steps finish
 * later than the call that starts them, so awaitCompletion turns a callback into a value and
 * waitUntil waits for a state.
 */
#include "app/Meeting/MeetingNativeLiveKitEngine.h"
#include "livekit/synthetic/SyntheticCaptureDevices.h"
#include "tests/app/Meeting/MeetingNativeEngineRecorder.h"
#include "tests/fixtures/JsPeer.h"
#include "tests/fixtures/RoomServerProcess.h"
#include "tests/fixtures/Wait.h"
#include "tests/app/DevServerSession.h"

#include <QTest>
#include <gtest/gtest.h>

#include <mutex>

namespace {

using namespace MeetingNative;
using Engine = MeetingNativeLiveKitEngine;
using Phase = Engine::Phase;
using Recorder = qv::test::MeetingNativeEngineRecorder;
using qv::test::awaitCompletion;
using qv::test::DevServerSession;
using qv::test::JsPeer;
using qv::test::RoomServerProcess;
using qv::test::waitUntil;
using Json = qv::json::Json;
// Result type of the meeting API calls; the engine and room calls answer with qv::Result instead.
template <class T> using R = MeetingNativeApi::Result<T>;

const QString kMeetingNo = QStringLiteral("123456789");
// Tokens signed in these tests must name the room the dev server's join answer leads to, which is
// the meeting number behind "meeting-". With another name the peers would be in a room of their
// own and the engines would never list them.
const QString kRoom = QStringLiteral("meeting-123456789");
constexpr auto kWait = std::chrono::seconds(30);

// Counts the frames a remote video track delivers and keeps the newest width and chroma (U at
// the top left), which tells the synthetic cameras apart: front U 68, back U 121.
struct FrameCounter final : livekit::VideoRenderer {
    // Holds the lock for the whole update, so that a reader on another thread sees count, width
    // and chroma of the same frame.
    void renderFrame(const qv::VideoFrame &frame) override
    {
        std::lock_guard guard(lock);
        ++frames;
        width = frame.width();
        // In I420 plane 1 is the U plane, and in NV12 it holds U and V in turn with U first, so
        // byte 0 is the top left U sample in both. A frame in another format, or with an empty
        // plane, leaves u as it was while the count and the width still move on.
        if (frame.format() == qv::PixelFormat::I420 && !frame.plane(1).empty())
            u = frame.plane(1)[0];
        else if (frame.format() == qv::PixelFormat::NV12 && !frame.plane(1).empty())
            u = frame.plane(1)[0];
    }
    // Gives -1 until a frame with readable chroma has come, so a check for a low U must also ask
    // for 0 or more.
    int newestU() const
    {
        std::lock_guard guard(lock);
        return u;
    }
    int seen() const
    {
        std::lock_guard guard(lock);
        return frames;
    }
    // Gives 0 until the first frame, so "narrower than 640" alone would already hold with no
    // picture at all.
    int newestWidth() const
    {
        std::lock_guard guard(lock);
        return width;
    }
    // Mutable because the const getters lock it too.
    mutable std::mutex lock;
    int frames = 0;
    int width = 0;
    // Outside the 0 to 255 of a chroma byte, so that "no frame yet" differs from each real sample.
    int u = -1;
};

// The host and a member of demo meeting 123456789, joined through the dev server's answers, each
// with an engine on the local room server.
class MeetingNativeEngineRoomTest : public ::testing::Test {
protected:
    // The order counts: the dev server takes the room server's URL as a start argument, and the
    // devices must be installed before a test turns a camera on. A failed ASSERT here makes gtest
    // skip the test body but still run TearDown.
    void SetUp() override
    {
        ASSERT_TRUE(roomServer.running()) << roomServer.output().toStdString();
        session.emplace(DevServerSession::liveKitArguments(roomServer.url()));
        ASSERT_TRUE(session->listening()) << session->server.output().toStdString();
        devices = std::make_shared<livekit::SyntheticCaptureDevices>(qv::QtScheduler::shared());
        livekit::setCaptureDevices(devices);
    }
    // The devices are set through a free function and not on an engine, so they would outlast this
    // fixture; clearing them keeps one test's devices out of the next.
    void TearDown() override { livekit::setCaptureDevices(nullptr); }

    // Makes a new join on each call but logs a phone in only the first time, which lets the
    // disconnect cases take seat after seat for one account. A failed join records a failure and
    // returns an empty JoinData; connect() looks at livekit before using it, so the caller's
    // ASSERT on connect() ends the test.
    JoinData joinAs(const QString &phone)
    {
        // A login code is given once a minute: each account logs in once.
        if (!accounts.contains(phone))
            accounts[phone] = session->login(phone);
        const QString account = accounts[phone];
        const auto joined =
            awaitCompletion<R<JoinData>>([&](auto d) { session->api->join(kMeetingNo, QString(), account, d); });
        EXPECT_TRUE(joined && joined->ok() && joined->value().livekit);
        return joined && joined->ok() ? joined->value() : JoinData {};
    }
    // False stands for three things: the seat has no livekit part, no answer came within kWait, or
    // the answer was an error. Static, as it needs nothing of the fixture.
    static bool connect(Engine &engine, const JoinData &joined)
    {
        if (!joined.livekit)
            return false;
        const auto done = awaitCompletion<qv::Result<void>>(
            [&](auto d) { engine.connect(joined.livekit->url, joined.livekit->token, d); }, kWait);
        return done && done->ok();
    }
    // Writes the room name into the body, replacing a "room" the caller may have set, so callers
    // give only the other members; DeleteRoom passes an empty body and the room is all it sends.
    // Returns the value callers compare with 200.
    int post(const QString &path, Json body)
    {
        body["room"] = kRoom.toStdString();
        return roomServer.post(path, body);
    }

    // Declared first and so destroyed last, after the dev server that was started with its URL.
    RoomServerProcess roomServer;
    // Optional because it can be built only once SetUp has a running room server to take the URL
    // from.
    std::optional<DevServerSession> session;
    std::shared_ptr<livekit::SyntheticCaptureDevices> devices;
    std::map<QString, QString> accounts; // login tokens by phone
};

// The host makes one change after another, and each is looked for twice where it matters: in the
// member's list, which shows how the engine reads it, and in the peer's raw events, which show
// what was sent.
TEST_F(MeetingNativeEngineRoomTest, RoleCameraHandAndChatReachTheOthers)
{
    const JoinData hostSeat = joinAs(DevServerSession::kPhone);
    const JoinData memberSeat = joinAs(DevServerSession::kMemberPhone);
    Engine host, member;
    // Built before connect() so that the first lists are recorded, and declared after the engines
    // they refer to so that they are destroyed before them.
    Recorder hostLog(host), memberLog(member);
    ASSERT_TRUE(connect(host, hostSeat)) << roomServer.output().toStdString();
    ASSERT_TRUE(connect(member, memberSeat));
    // The peer joins before the host changes anything. Joining later, it could find the metadata
    // already in place and get no metadataChanged event to wait for.
    JsPeer peer;
    ASSERT_TRUE(peer.start()) << peer.diagnostics().toStdString();
    ASSERT_TRUE(peer.joinAndWait(roomServer.url(), roomServer.joinToken(kRoom, "js-peer")))
        << peer.diagnostics().toStdString();

    const QString hostIdentity = hostSeat.room->identity;
    const QString memberIdentity = memberSeat.room->identity;
    // Takes any record of the member. Once one has come, the host has a list to look into and
    // latest() has something to point at, which the unguarded reads below rely on.
    ASSERT_TRUE(hostLog.waitForRecord(
        memberIdentity, [](const auto &) { return true; }, kWait));
    // An engine's list starts with its own participant, whatever the role: the host's with the
    // host, the member's with the member.
    EXPECT_TRUE(hostLog.lists.back().front().isLocal);
    EXPECT_EQ(hostLog.lists.back().front().identity, hostIdentity);
    EXPECT_EQ(hostLog.latest(memberIdentity)->uid(), memberSeat.uid);
    EXPECT_EQ(hostLog.latest(memberIdentity)->userId(), memberSeat.userId);
    EXPECT_EQ(memberLog.lists.back().front().identity, memberIdentity);

    // No camera is turned on in this test. camOn and the time reach the others only as the
    // metadata written here, and the list has to take them from there.
    host.publishLocalMetadata(QStringLiteral("host"), true, false, 1700000000123);
    const auto raised = awaitCompletion<qv::Result<void>>([&](auto d) { host.setHand(true, d); }, kWait);
    ASSERT_TRUE(raised && raised->ok());
    // The metadata and the hand are written by separate calls and may arrive one by one, so the
    // wait asks for one record that has them all; checking right after the first change could see
    // half of it.
    ASSERT_TRUE(memberLog.waitForRecord(
        hostIdentity,
        [](const MeetingNativeParticipant &p) {
            return p.camOn() && p.handRaised() && p.metadata.value("role", "") == "host" &&
                   p.metadata.value("hand", false);
        },
        kWait));
    EXPECT_EQ(memberLog.latest(hostIdentity)->cameraOnAt(), 1700000000123);

    // Compared as a whole, so a missing or additional member fails too. userId and isHost are not
    // arguments of publishLocalMetadata, and the published object must hold them all the same.
    const Json expected = {{"userId", hostSeat.userId}, {"role", "host"}, {"isHost", true},
                           {"isAdmin", false},          {"camOn", true},  {"standby", false},
                           {"camAt", 1700000000123},    {"hand", true}};
    // Several metadataChanged events may come for the host. One without the hand is not equal to
    // the expected object and is passed over, and text that does not parse counts as no match.
    const auto metadata = peer.waitFor([&](const JsPeer::Event &e) {
        if (!JsPeer::is("metadataChanged", {{"identity", hostIdentity.toStdString()}})(e))
            return false;
        const auto parsed = qv::json::parse(e.value("metadata", ""));
        return parsed && *parsed == expected;
    });
    EXPECT_TRUE(metadata) << peer.diagnostics().toStdString();
    // The hand travels a second way, as a participant attribute with the text "1", next to the
    // boolean in the metadata.
    const auto hand = peer.waitFor([&](const JsPeer::Event &e) {
        return JsPeer::is("attributesChanged", {{"identity", hostIdentity.toStdString()}})(e) &&
               e["attributes"].value("hand", "") == "1";
    });
    EXPECT_TRUE(hand);

    // One sendChat call puts two data messages on the wire, an envelope on "qv-room" and the bare
    // chat object on "chat"; both must come before their contents are compared.
    ASSERT_TRUE(host.sendChat(QString::number(hostSeat.uid), QStringLiteral("主持人"), QStringLiteral("大家好")));
    const auto envelope = peer.waitFor(JsPeer::is("data", {{"topic", "qv-room"}}));
    const auto legacy = peer.waitFor(JsPeer::is("data", {{"topic", "chat"}}));
    ASSERT_TRUE(envelope && legacy);
    const Json chat = {{"type", "chat"}, {"uid", std::to_string(hostSeat.uid)}, {"name", "主持人"}, {"text", "大家好"}};
    EXPECT_EQ(qv::json::parse(JsPeer::payloadOf(*legacy)).value(), chat);
    // The envelope carries the very object of the legacy message under "data", with the sender's
    // uid as text in "by". The size of 6 pins the envelope's shape, so a member added to it has to
    // be added here as well.
    const Json sent = qv::json::parse(JsPeer::payloadOf(*envelope)).value();
    EXPECT_EQ(sent["data"], chat);
    EXPECT_EQ(sent["by"], std::to_string(hostSeat.uid));
    EXPECT_EQ(sent["kind"], "meeting");
    EXPECT_EQ(sent.size(), 6u);
    const auto events = peer.events();
    // Position of the first data event on a topic. A topic that never came would give the number
    // of events, but the ASSERT above has already seen both.
    const auto indexOf = [&](const std::string &topic) {
        return std::ranges::find_if(events,
                                    [&](const auto &e) {
                                        return JsPeer::is("data", {{"topic", topic}})(e);
                                    }) -
               events.begin();
    };
    EXPECT_LT(indexOf("qv-room"), indexOf("chat")) << "the envelope goes first";
}

// A connection can end in two ways for the owner: as a forced disconnect with its reason, or as an
// error text. Each case checks that exactly one of them is told, and once.
TEST_F(MeetingNativeEngineRoomTest, ForcedDisconnectsLostConnectionsAndRefusals)
{
    struct Case {
        const char *label;
        std::function<void(const QString &identity, const QString &token)> end;
        // Empty means the end is not a forced one, and the loop then expects a single error and no
        // forced report.
        std::optional<ForcedDisconnect> forced;
    };
    // Lives outside the cases because the second engine must stay connected while the first one's
    // log is read. The loop resets it at the end of each pass, so that it is gone before the next
    // case takes the same account into the room.
    std::unique_ptr<Engine> duplicate;
    // Each case ends the connection from outside the engine under test, so the engine learns of it
    // only through the room.
    const std::vector<Case> cases = {
        {"removed",
         [&](const QString &identity, const QString &) {
             post("/twirp/livekit.RoomService/RemoveParticipant", {{"identity", identity.toStdString()}});
         },
         ForcedDisconnect::removedByHost},
        {"deleted", [&](const QString &, const QString &) { post("/twirp/livekit.RoomService/DeleteRoom", {}); },
         ForcedDisconnect::roomDeleted},
        {"duplicate",
         [&](const QString &identity, const QString &) {
             duplicate = std::make_unique<Engine>();
             const auto done = awaitCompletion<qv::Result<void>>(
                 [&](auto d) { duplicate->connect(roomServer.url(), roomServer.joinToken(kRoom, identity), d); },
                 kWait);
             EXPECT_TRUE(done && done->ok());
         },
         ForcedDisconnect::duplicateIdentity},
        {"server shut down",
         [&](const QString &identity, const QString &) {
             post("/__test/disconnect", {{"identity", identity.toStdString()}, {"reason", "SERVER_SHUTDOWN"}});
         },
         std::nullopt},
    };
    for (const Case &c : cases) {
        const JoinData seat = joinAs(DevServerSession::kPhone);
        Engine engine;
        Recorder log(engine);
        ASSERT_TRUE(connect(engine, seat)) << c.label;
        c.end(seat.room->identity, seat.livekit->token);
        // Waits for either kind of report, so a report of the wrong kind fails the checks below at
        // once and not after the full 30 seconds.
        ASSERT_TRUE(waitUntil([&] { return !log.forced.empty() || !log.errors.isEmpty(); }, kWait)) << c.label;
        // That nothing else is reported can only be seen after some quiet time. qWait keeps the
        // event loop running, so a second report would still be delivered in these 300 ms; a plain
        // sleep would hold it back.
        QTest::qWait(300);
        if (c.forced) {
            // Equality with a list of one also rejects the same reason told twice.
            EXPECT_EQ(log.forced, std::vector<ForcedDisconnect> {*c.forced}) << c.label;
            EXPECT_TRUE(log.errors.isEmpty()) << c.label << ": " << log.errors.join(", ").toStdString();
        } else {
            EXPECT_TRUE(log.forced.empty()) << c.label;
            // Must be an ASSERT, since front() below needs an element.
            ASSERT_EQ(log.errors.size(), 1) << c.label;
            EXPECT_TRUE(log.errors.front().startsWith("连接已断开:")) << log.errors.front().toStdString();
        }
        EXPECT_EQ(log.phases.back(), Phase::disconnected) << c.label;
        duplicate.reset();
    }

    // A dropped socket: reconnecting, connected and a fresh list.
    const JoinData seat = joinAs(DevServerSession::kPhone);
    Engine engine;
    Recorder log(engine);
    ASSERT_TRUE(connect(engine, seat));
    // The connect has already produced lists, so a fresh one is recognised by a count above this
    // value.
    const std::size_t lists = log.lists.size();
    ASSERT_EQ(post("/__test/dropSocket", {{"identity", seat.room->identity.toStdString()}}), 200);
    // Searches the whole history and not the newest phase, because the engine may be connected
    // again before the condition is looked at.
    ASSERT_TRUE(
        waitUntil([&] { return std::ranges::find(log.phases, Phase::reconnecting) != log.phases.end(); }, kWait));
    // Sound only after the wait above: before the drop is noticed the newest phase is still the
    // connected of the first connect.
    ASSERT_TRUE(waitUntil([&] { return log.phases.back() == Phase::connected && log.lists.size() > lists; }, kWait));
    EXPECT_TRUE(log.errors.isEmpty());

    // A refused token: the connect failure, told to the owner and to the caller.
    Engine refused;
    // The token is signed with a secret the server does not use while the URL stays right, so the
    // refusal is due to the token and not to an unreachable server.
    Recorder refusedLog(refused);
    const auto done = awaitCompletion<qv::Result<void>>(
        [&](auto d) {
            refused.connect(roomServer.url(), RoomServerProcess::signToken({{"sub", "x"}}, "not-the-secret"), d);
        },
        kWait);
    // Tells an answer with an error from no answer within kWait, which would leave done empty.
    ASSERT_TRUE(done && !done->ok());
    ASSERT_TRUE(waitUntil([&] { return !refusedLog.errors.isEmpty(); }, kWait));
    EXPECT_TRUE(refusedLog.errors.front().startsWith("音视频连接失败:")) << refusedLog.errors.front().toStdString();
    EXPECT_EQ(refusedLog.phases.back(), Phase::disconnected);
    EXPECT_FALSE(session->server.output().contains(seat.livekit->token)) << "no log line carries a token";
}

// Drops two subscriptions by hand and gets them back in two ways: the camera by an explicit call,
// the screen share by another participant's joining. The camera taken again is then used to watch
// the change to a smaller layer.
TEST_F(MeetingNativeEngineRoomTest, SubscriptionsAreTakenAgainAndTheLowLayerComes)
{
    const JoinData seat = joinAs(DevServerSession::kMemberPhone);
    Engine viewer;
    Recorder log(viewer);
    ASSERT_TRUE(connect(viewer, seat));
    JsPeer peer;
    ASSERT_TRUE(peer.start()) << peer.diagnostics().toStdString();
    ASSERT_TRUE(peer.joinAndWait(roomServer.url(), roomServer.joinToken(kRoom, "js-peer")));
    // The 640 is what the full picture is recognised by further down; low quality must then give a
    // narrower one.
    ASSERT_TRUE(peer.publishCameraAndWait({640, 480, 30, "vp8", true})) << peer.diagnostics().toStdString();

    // A bare room and not an Engine, since only its screen track is of interest. It is kept to the
    // end of the test so that the share stays published.
    const auto sharer = livekit::Room::create();
    ASSERT_TRUE(
        (awaitCompletion<qv::Result<void>>(
             [&](auto d) { sharer->connect(roomServer.url(), roomServer.joinToken(kRoom, "sharer"), std::nullopt, d); },
             kWait))
            ->ok());
    const auto screen = livekit::LocalVideoTrack::createScreenShareTrack(
        "screen", {livekit::ScreenCaptureSource::Kind::Display, 1, "Synthetic display", QRect(0, 0, 1920, 1080)},
        {{640, 360}, 15});
    ASSERT_TRUE((awaitCompletion<qv::Result<std::shared_ptr<livekit::LocalTrackPublication>>>(
                     [&](auto d) { sharer->localParticipant()->publishVideoTrack(screen, std::nullopt, d); }, kWait))
                    ->ok());

    // Looks the publication up anew at each call, so the waits see the room's present state. Gives
    // null when the participant is not there or has no track from that source.
    const auto publication = [&](const QString &identity, livekit::TrackSource source) {
        const auto participant = viewer.room()->remoteParticipant(identity);
        if (participant)
            for (const auto &p : participant->remoteTrackPublications())
                if (p->source() == source)
                    return p;
        return std::shared_ptr<livekit::RemoteTrackPublication>();
    };
    const auto subscribed = [&](const QString &identity, livekit::TrackSource source) {
        const auto p = publication(identity, source);
        return p && p->isSubscribed();
    };
    // Both must be subscribed before they are dropped; otherwise "no track in the list" below
    // would hold for a track that was never taken.
    ASSERT_TRUE(waitUntil([&] { return subscribed("js-peer", livekit::TrackSource::Camera); }, kWait));
    ASSERT_TRUE(waitUntil([&] { return subscribed("sharer", livekit::TrackSource::ScreenShareVideo); }, kWait));

    // One at a time: each is dropped, gone from the list, then taken again.
    publication("js-peer", livekit::TrackSource::Camera)->setSubscribed(false);
    // Once the list has lost the track, the old subscription is known to be over, and the wait
    // after ensureCameraSubscribed can only be met by a new one.
    ASSERT_TRUE(log.waitForRecord(
        "js-peer", [](const auto &p) { return !p.cameraTrack; }, kWait));
    viewer.ensureCameraSubscribed("js-peer");
    ASSERT_TRUE(waitUntil([&] { return subscribed("js-peer", livekit::TrackSource::Camera); }, kWait));

    publication("sharer", livekit::TrackSource::ScreenShareVideo)->setSubscribed(false);
    ASSERT_TRUE(log.waitForRecord(
        "sharer", [](const auto &p) { return !p.screenTrack; }, kWait));
    // The share subscription is taken again when someone joins.
    const auto late = livekit::Room::create();
    // Nothing is asked of the viewer here: the joining of a participant with no part in the share
    // is the whole trigger.
    ASSERT_TRUE(
        (awaitCompletion<qv::Result<void>>(
             [&](auto d) { late->connect(roomServer.url(), roomServer.joinToken(kRoom, "late"), std::nullopt, d); },
             kWait))
            ->ok());
    ASSERT_TRUE(waitUntil([&] { return subscribed("sharer", livekit::TrackSource::ScreenShareVideo); }, kWait));

    const auto counter = std::make_shared<FrameCounter>();
    // A publication can count as subscribed before its track has arrived, so the track gets a wait
    // of its own before the renderer is added to it.
    ASSERT_TRUE(
        waitUntil([&] { return publication("js-peer", livekit::TrackSource::Camera)->track() != nullptr; }, kWait));
    std::dynamic_pointer_cast<livekit::VideoTrack>(publication("js-peer", livekit::TrackSource::Camera)->track())
        ->addRenderer(counter);
    // The full width must be seen first. A stream that began with a narrow picture would otherwise
    // pass as the answer to the request for low quality.
    ASSERT_TRUE(waitUntil([&] { return counter->newestWidth() == 640; }, kWait)) << counter->newestWidth();
    viewer.setRemoteVideoQuality("js-peer", livekit::VideoQuality::Low);
    EXPECT_TRUE(waitUntil([&] { return counter->newestWidth() > 0 && counter->newestWidth() < 640; }, kWait))
        << counter->newestWidth();
}

// Takes the microphone away on the server during the call and checks that the engine refuses
// before it publishes.
TEST_F(MeetingNativeEngineRoomTest, AMicrophoneTheServerForbidsIsNotPublished)
{
    const JoinData seat = joinAs(DevServerSession::kMemberPhone);
    Engine engine;
    ASSERT_TRUE(connect(engine, seat));
    EXPECT_TRUE(engine.canPublishMic());
    // Publishing in general stays allowed; only the list of sources, now just CAMERA, leaves the
    // microphone out. The engine therefore has to look at the sources and not at canPublish alone.
    ASSERT_EQ(post("/twirp/livekit.RoomService/UpdateParticipant", {{"identity", seat.room->identity.toStdString()},
                                                                    {"permission",
                                                                     {{"canSubscribe", true},
                                                                      {"canPublish", true},
                                                                      {"canPublishData", true},
                                                                      {"canUpdateMetadata", true},
                                                                      {"canPublishSources", {"CAMERA"}}}}}),
              200);
    // The new permission reaches the engine through the room, not with the answer to the post, so
    // it is waited for.
    ASSERT_TRUE(waitUntil([&] { return !engine.canPublishMic(); }, kWait));
    const auto on = awaitCompletion<qv::Result<bool>>([&](auto d) { engine.setMicrophone(true, d); }, kWait);
    // A forbidden microphone is not an error: the call succeeds, and its value says that the
    // microphone is off.
    ASSERT_TRUE(on && on->ok());
    EXPECT_FALSE(on->value());
    EXPECT_FALSE(engine.room()->localParticipant()->trackPublication(livekit::TrackSource::Microphone));
}

// Checks each switch at both ends: which device the host's capturer uses, and which picture the
// member decodes.
TEST_F(MeetingNativeEngineRoomTest, SwitchCameraMovesThePublishedCamera)
{
    const JoinData hostSeat = joinAs(DevServerSession::kPhone);
    const JoinData memberSeat = joinAs(DevServerSession::kMemberPhone);
    Engine host, member;
    Recorder memberLog(member);
    ASSERT_TRUE(connect(host, hostSeat));
    ASSERT_TRUE(connect(member, memberSeat));
    const auto on = awaitCompletion<qv::Result<void>>([&](auto d) { host.setCamera(true, d); }, kWait);
    ASSERT_TRUE(on && on->ok() && host.localCameraTrack());
    // Reads the capturer again on each call. Without a camera capturer or a current device it
    // gives an empty string, which matches neither camera name.
    const auto device = [&] {
        const auto capturer = std::dynamic_pointer_cast<livekit::CameraCapturer>(host.localCameraTrack()->capturer());
        const auto current = capturer ? capturer->device() : std::nullopt;
        return current ? current->deviceId : QString();
    };
    const QString hostIdentity = hostSeat.room->identity;
    ASSERT_TRUE(memberLog.waitForRecord(
        hostIdentity, [](const auto &p) { return p.cameraTrack != nullptr; }, kWait));
    // Added once, to the track the member has before the first switch, and not moved afterwards.
    // Back camera pictures arriving here show that the same published track goes on with another
    // source.
    const auto counter = std::make_shared<FrameCounter>();
    memberLog.latest(hostIdentity)->cameraTrack->addRenderer(counter);
    // 95 lies about midway between the front's 68 and the back's 121, which leaves room on both
    // sides for coding loss. Both checks are std::function because two different lambda types
    // could not be the two branches of the conditional below.
    const std::function<bool()> showsFront = [&] { return counter->newestU() >= 0 && counter->newestU() < 95; };
    const std::function<bool()> showsBack = [&] { return counter->newestU() >= 95; };
    EXPECT_EQ(device(), "synthetic-front");
    ASSERT_TRUE(waitUntil(showsFront, kWait)) << counter->newestU();
    // The camera starts at the front, so three switches cover both directions and the way back
    // again.
    for (const QString expected : {"synthetic-back", "synthetic-front", "synthetic-back"}) {
        // The callback of switchCamera carries no result, so a true is supplied for
        // awaitCompletion to return; the assertion is about being called back in time.
        ASSERT_TRUE(awaitCompletion<bool>([&](auto done) { host.switchCamera([done] { done(true); }); }, kWait));
        EXPECT_EQ(device(), expected);
        EXPECT_TRUE(waitUntil(expected == u"synthetic-back" ? showsBack : showsFront, kWait))
            << "the other side decodes " << expected.toStdString() << ", U " << counter->newestU();
    }
}

} // namespace

// The peer's camera mute, unmute and unpublish and a server-side rename each reach the list; the
// peer hears the rename too.
TEST_F(MeetingNativeEngineRoomTest, ThePeersCameraAndNameReachTheList)
{
    const JoinData seat = joinAs(DevServerSession::kMemberPhone);
    Engine viewer;
    Recorder log(viewer);
    ASSERT_TRUE(connect(viewer, seat));
    JsPeer peer;
    ASSERT_TRUE(peer.start()) << peer.diagnostics().toStdString();
    ASSERT_TRUE(peer.joinAndWait(roomServer.url(), roomServer.joinToken(kRoom, "js-peer")));
    EXPECT_FALSE(peer.muteCamera()) << "no camera yet";
    ASSERT_TRUE(peer.publishCameraAndWait({320, 240, 15, "vp8", false})) << peer.diagnostics().toStdString();
    // Each step waits until the list shows it before the next is asked for. Mute and unmute sent
    // together could otherwise pass between two lists unseen.
    ASSERT_TRUE(log.waitForRecord(
        "js-peer", [](const auto &p) { return p.hasCameraPublication && !p.cameraMuted; }, kWait));
    ASSERT_TRUE(peer.muteCamera());
    ASSERT_TRUE(log.waitForRecord(
        "js-peer", [](const auto &p) { return p.cameraMuted; }, kWait));
    ASSERT_TRUE(peer.unmuteCamera());
    ASSERT_TRUE(log.waitForRecord(
        "js-peer", [](const auto &p) { return !p.cameraMuted; }, kWait));
    ASSERT_TRUE(peer.unpublishCamera());
    ASSERT_TRUE(log.waitForRecord(
        "js-peer", [](const auto &p) { return !p.hasCameraPublication; }, kWait));

    // Only the identity and the new name are sent, and the server passes the name on to the viewer
    // and to the renamed peer itself.
    ASSERT_EQ(post("/twirp/livekit.RoomService/UpdateParticipant", {{"identity", "js-peer"}, {"name", "小林"}}), 200);
    ASSERT_TRUE(log.waitForRecord(
        "js-peer", [](const auto &p) { return p.name == u"小林"; }, kWait));
    EXPECT_TRUE(peer.waitFor(JsPeer::is("nameChanged", {{"identity", "js-peer"}, {"name", "小林"}})))
        << peer.diagnostics().toStdString();
}

// A metadata publication asked for right after a hand change: the hand's write, coming after it,
// keeps the role and camera members, and the publication keeps the hand.
TEST_F(MeetingNativeEngineRoomTest, OverlappingMetadataWritesKeepEachOthersMembers)
{
    const JoinData hostSeat = joinAs(DevServerSession::kPhone);
    const JoinData memberSeat = joinAs(DevServerSession::kMemberPhone);
    Engine host, member;
    Recorder memberLog(member);
    ASSERT_TRUE(connect(host, hostSeat));
    ASSERT_TRUE(connect(member, memberSeat));
    const QString hostIdentity = hostSeat.room->identity;
    // The values alternate, so each pass has to change what the last one left: true gives a raised
    // hand, camOn true and time 42, false gives a lowered hand, camOn false and time 0. Eight
    // passes give the overlap several chances to lose a member.
    for (const bool raised : {true, false, true, false, true, false, true, false}) {
        // Shared with the callback, which may still run after a failed wait has left the loop
        // body.
        const auto handDone = std::make_shared<bool>(false);
        host.setHand(raised, [handDone](qv::Result<void>) { *handDone = true; });
        host.publishLocalMetadata(QStringLiteral("host"), raised, false, raised ? 42 : 0);
        ASSERT_TRUE(waitUntil([&] { return *handDone; }, kWait));
        // The fallback for "hand" is the opposite of what is expected, so a missing member fails
        // in both directions and does not pass as false.
        const auto settled = [&](const MeetingNativeParticipant &p) {
            return p.metadata.value("role", "") == "host" && p.metadata.value("hand", !raised) == raised &&
                   p.camOn() == raised;
        };
        // A member lost to the other write would not come back by waiting longer, so the limit is
        // short; with kWait, eight failing passes could take four minutes.
        EXPECT_TRUE(memberLog.waitForRecord(hostIdentity, settled, std::chrono::seconds(3)))
            << memberLog.latest(hostIdentity)->metadata.dump();
    }
}
