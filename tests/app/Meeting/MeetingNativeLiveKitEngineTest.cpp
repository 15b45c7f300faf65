/*
 * Drives the engine against an in-process hub with synthetic cameras and checks what it reports. A
 * test joins one or more engines with tokens issued by the fixture's hub, changes something
 * through the engine or from the hub's side, and waits for a recorder's log or the engine's state
 * to follow. Effects that cross the hub arrive asynchronously, so they are polled with a time
 * limit. Where nothing further may happen, the test waits a short quiet time and then checks the
 * exact count.
 */
#include "app/Meeting/MeetingNativeLiveKitEngine.h"

#include "livekit/hub/Hub.h"
#include "livekit/synthetic/SyntheticCaptureDevices.h"
#include "sdk/VirtualBackgroundProcessors.h"
#include "tests/app/Meeting/MeetingNativeEngineRecorder.h"
#include "tests/fixtures/Wait.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

using Engine = MeetingNativeLiveKitEngine;
using Phase = Engine::Phase;
using Recorder = qv::test::MeetingNativeEngineRecorder;
using MeetingNative::ForcedDisconnect;
using qv::test::awaitCompletion;
using qv::test::waitUntil;
using Json = qv::json::Json;

// Upper limit for one wait.
constexpr auto kWait = std::chrono::seconds(10);

// A processor that only marks which option made it.
struct MarkerProcessor final : livekit::VideoProcessor {
    explicit MarkerProcessor(QString made)
        : made(std::move(made))
    {}
    // Frames pass through unchanged, as the tests look only at which maker was used.
    qv::VideoFrame process(const qv::VideoFrame &frame) override { return frame; }
    const QString made;
};

// A null processor or one of another type gives an empty string, so a comparison fails in an
// ordinary way instead of crashing.
QString markOf(const std::shared_ptr<livekit::VideoProcessor> &processor)
{
    const auto marker = std::dynamic_pointer_cast<MarkerProcessor>(processor);
    return marker ? marker->made : QString();
}

// Gives each test a hub and a set of capture devices of its own. The devices and the background
// makers are installed globally, so both have to be removed again after the test.
class MeetingNativeLiveKitEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The counter gives every test in this process a new hub name, from "engine-1" on, so no
        // participants carry over from an earlier test.
        static int next = 0;
        hub_ = livekit::Hub::create(QStringLiteral("engine-%1").arg(++next)).value();
        devices_ = std::make_shared<livekit::SyntheticCaptureDevices>(qv::QtScheduler::shared());
        livekit::setCaptureDevices(devices_);
    }
    void TearDown() override
    {
        // A maker can capture a test's local variables by reference, as the blur maker of the
        // camera test does, so it must not stay installed once the test has returned.
        VirtualBackgroundProcessors::installBlurMaker(nullptr);
        VirtualBackgroundProcessors::installBrandMaker(nullptr);
        VirtualBackgroundProcessors::installAssetLoader(nullptr);
        livekit::setCaptureDevices(nullptr);
    }

    QString token(const QString &identity, const QString &name = {}, const QString &metadata = {},
                  livekit::ParticipantPermissions permissions = {})
    {
        return hub_->issueToken({identity, name, metadata, {}, permissions}).value();
    }
    // Two layers of outcome: an empty optional means that done was not called in time, while a
    // result inside may still hold an error. Callers check both.
    static std::optional<qv::Result<void>> connect(Engine &engine, const QString &url, const QString &token)
    {
        return awaitCompletion<qv::Result<void>>([&](auto done) { engine.connect(url, token, done); }, kWait);
    }
    // The short form for tests that only need a successful join; failures and timeouts both give
    // false.
    bool join(Engine &engine, const QString &identity, const QString &name = {}, const QString &metadata = {})
    {
        const auto joined = connect(engine, hub_->url(), token(identity, name, metadata));
        return joined && joined->ok();
    }
    // Also requires the local track to be there, so a caller that asserts this can dereference
    // localCameraTrack() right away.
    static bool cameraOn(Engine &engine)
    {
        const auto done = awaitCompletion<qv::Result<void>>([&](auto d) { engine.setCamera(true, d); }, kWait);
        return done && done->ok() && engine.localCameraTrack();
    }

    std::shared_ptr<livekit::Hub> hub_;
    std::shared_ptr<livekit::SyntheticCaptureDevices> devices_;
};

TEST_F(MeetingNativeLiveKitEngineTest, ConnectsAndListsTheLocalParticipantFirst)
{
    // The recorders are attached before joining, as the first phase to check is already reported
    // during the connect.
    Engine host, member;
    Recorder hostLog(host), memberLog(member);
    // The user id comes from the token's metadata and is separate from the identity "1001".
    ASSERT_TRUE(join(host, "1001", "主持人", R"({"userId":7})"));
    EXPECT_EQ(hostLog.phases.front(), Phase::connecting);
    EXPECT_EQ(hostLog.phases.back(), Phase::connected);
    EXPECT_EQ(host.phase(), Phase::connected);
    EXPECT_EQ(host.localIdentity(), "1001");
    ASSERT_FALSE(hostLog.lists.empty());
    ASSERT_EQ(hostLog.lists.back().size(), 1u);
    EXPECT_TRUE(hostLog.lists.back()[0].isLocal);
    EXPECT_EQ(hostLog.lists.back()[0].userId(), 7);
    // Joining itself reports a connection quality, so later tests compare against a count taken
    // after the join.
    EXPECT_FALSE(hostLog.poorQuality.empty());

    ASSERT_TRUE(join(member, "1002", "  \n"));
    ASSERT_TRUE(waitUntil([&] { return !hostLog.joined.isEmpty(); }, kWait));
    EXPECT_EQ(hostLog.joined, QStringList {"1002"}) << "a blank name gives the identity";
    // The local participant comes first in its own list although 1001 was in the room earlier. The
    // number 1001 returned by uid() matches the identity, as this token carries no metadata.
    const auto &list = memberLog.lists.back();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[0].isLocal);
    EXPECT_EQ(list[0].identity, "1002");
    EXPECT_EQ(list[1].uid(), 1001);
    EXPECT_FALSE(list[1].isLocal);

    // Service participants are listed but not announced.
    const auto recorder = livekit::Room::create();
    ASSERT_TRUE(
        (awaitCompletion<qv::Result<void>>(
             [&](auto done) { recorder->connect(hub_->url(), token("recorder-1"), std::nullopt, done); }, kWait))
            ->ok());
    // Once the record is in the list, the host has certainly seen this join, so the unchanged
    // joined log below means no announcement rather than one still on its way.
    ASSERT_TRUE(hostLog.waitForRecord("recorder-1", [](const auto &) { return true; }));
    EXPECT_EQ(hostLog.joined, QStringList {"1002"});
}

TEST_F(MeetingNativeLiveKitEngineTest, AnUnusableUrlFailsBeforeAnythingMoves)
{
    // Blank texts, a text without a scheme and urls that lack a scheme or a host are all refused
    // before the engine creates a room or leaves idle.
    for (const QString url : {"", "   \n", "not a url", "hub:/", "://nothing", "hub://"}) {
        Engine engine;
        Recorder log(engine);
        const auto done = connect(engine, url, token("1001"));
        ASSERT_TRUE(done && !done->ok()) << url.toStdString();
        EXPECT_EQ(livekit::errorCode(done->error()), livekit::ErrorCode::InvalidUrl) << url.toStdString();
        EXPECT_TRUE(log.phases.empty()) << url.toStdString();
        EXPECT_EQ(engine.phase(), Phase::idle);
        EXPECT_FALSE(engine.room());
    }
    Engine engine;
    const auto done = connect(engine, " \t" + hub_->url() + "\n ", token("1001"));
    EXPECT_TRUE(done && done->ok()) << "surrounding blanks and line breaks are trimmed";
}

TEST_F(MeetingNativeLiveKitEngineTest, ARefusedJoinReportsDisconnectedAndTheConnectFailure)
{
    Engine engine;
    Recorder log(engine);
    // Makes the hub refuse the coming join with this error; its message has to appear again in the
    // text reported to the owner.
    hub_->failNextJoin(livekit::makeError(livekit::ErrorCode::Unauthorized, "token refused"));
    const auto done = connect(engine, hub_->url(), token("1001"));
    ASSERT_TRUE(done && !done->ok());
    EXPECT_EQ(livekit::errorCode(done->error()), livekit::ErrorCode::Unauthorized);
    EXPECT_EQ(log.phases.back(), Phase::disconnected);
    EXPECT_FALSE(engine.room());
    // The error callback may come later than the completion, so it is waited for, while the
    // disconnected phase must already be there.
    ASSERT_TRUE(waitUntil([&] { return !log.errors.isEmpty(); }, kWait));
    EXPECT_EQ(log.errors, QStringList {"音视频连接失败:token refused"});
}

TEST_F(MeetingNativeLiveKitEngineTest, EachForcedDisconnectIsReportedOnceAndNeverAsAnError)
{
    struct Case {
        std::optional<livekit::ErrorCode> reason; // none: the room is deleted
        ForcedDisconnect expected;
    };
    // The first element names Case because the loop cannot deduce a type from braces alone. Each
    // round uses a new engine, so one report per engine is what gets counted.
    for (const Case c : {Case {livekit::ErrorCode::ParticipantRemoved, ForcedDisconnect::removedByHost},
                         {livekit::ErrorCode::DuplicateIdentity, ForcedDisconnect::duplicateIdentity},
                         {std::nullopt, ForcedDisconnect::roomDeleted}}) {
        Engine engine;
        Recorder log(engine);
        ASSERT_TRUE(join(engine, "1001"));
        if (c.reason)
            ASSERT_TRUE(hub_->disconnect("1001", *c.reason).ok());
        else
            hub_->deleteRoom();
        ASSERT_TRUE(waitUntil([&] { return !log.forced.empty(); }, kWait));
        // The quiet time lets a second report or a late error arrive; without it the exact
        // comparison could pass too early.
        QTest::qWait(200);
        EXPECT_EQ(log.forced, std::vector<ForcedDisconnect> {c.expected});
        EXPECT_TRUE(log.errors.isEmpty()) << log.errors.join(", ").toStdString();
        EXPECT_EQ(log.phases.back(), Phase::disconnected);
    }
}

TEST_F(MeetingNativeLiveKitEngineTest, ALostConnectionIsOneErrorAndALeaveNone)
{
    Engine engine;
    Recorder log(engine);
    ASSERT_TRUE(join(engine, "1001"));
    // A server shutdown is not one of the three forced reasons, so it has to come out as a
    // connection error instead.
    ASSERT_TRUE(hub_->disconnect("1001", livekit::ErrorCode::ServerShutdown).ok());
    ASSERT_TRUE(waitUntil([&] { return !log.errors.isEmpty(); }, kWait));
    EXPECT_EQ(log.errors.size(), 1);
    EXPECT_TRUE(log.errors.front().startsWith("连接已断开:")) << log.errors.front().toStdString();
    EXPECT_TRUE(log.forced.empty());

    Engine leaving;
    Recorder leaveLog(leaving);
    ASSERT_TRUE(join(leaving, "1002"));
    // Leaving on purpose: the room is already gone when the completion runs, and the quiet time
    // below shows that no error follows.
    ASSERT_TRUE(awaitCompletion<bool>([&](auto done) { leaving.disconnect([done] { done(true); }); }, kWait));
    EXPECT_FALSE(leaving.room());
    EXPECT_FALSE(leaving.localCameraTrack());
    EXPECT_EQ(leaveLog.phases.back(), Phase::disconnected);
    QTest::qWait(200);
    EXPECT_TRUE(leaveLog.errors.isEmpty());
    EXPECT_EQ(leaveLog.phases.back(), Phase::disconnected);

    // Disconnecting an engine that never joined still completes, and reports the disconnected
    // phase exactly once.
    Engine never;
    Recorder neverLog(never);
    ASSERT_TRUE(awaitCompletion<bool>([&](auto done) { never.disconnect([done] { done(true); }); }, kWait));
    EXPECT_EQ(neverLog.phases, std::vector<Phase> {Phase::disconnected});
}

TEST_F(MeetingNativeLiveKitEngineTest, ADroppedSignalGivesReconnectingConnectedAndAFreshList)
{
    Engine engine;
    Recorder log(engine);
    ASSERT_TRUE(join(engine, "1001"));
    // Counted before the interruption, so that growth afterwards can only come from the reconnect.
    const std::size_t lists = log.lists.size();
    ASSERT_TRUE(hub_->interrupt("1001").ok());
    ASSERT_TRUE(waitUntil([&] { return log.phases.back() == Phase::reconnecting; }, kWait));
    ASSERT_TRUE(hub_->resume("1001").ok());
    ASSERT_TRUE(waitUntil([&] { return log.phases.back() == Phase::connected; }, kWait));
    // Checked without another wait: the new list must be in the log by the time the connected
    // phase has been seen.
    EXPECT_GT(log.lists.size(), lists);
    EXPECT_TRUE(log.errors.isEmpty());
}

// A second connect leaves the first room: the old connection does not stay in the room under the
// same identity, and its late end neither reports a phase nor uses up the new one's single report.
TEST_F(MeetingNativeLiveKitEngineTest, ASecondConnectLeavesTheFirstRoom)
{
    Engine engine;
    Recorder log(engine);
    ASSERT_TRUE(join(engine, "1001"));
    // Holding the first room keeps it alive after the engine has let it go, so its state can still
    // be read and its address cannot be reused by the second room.
    const auto first = engine.room();
    ASSERT_TRUE(join(engine, "1001"));
    EXPECT_NE(engine.room(), first);
    ASSERT_TRUE(waitUntil([&] { return first->connectionState() == livekit::ConnectionState::Disconnected; }, kWait));
    // The same identity joins twice, so an old connection left behind would show here as a second
    // entry or as a removal by duplicate identity.
    EXPECT_EQ(hub_->participantIdentities(), std::vector<QString> {"1001"});
    QTest::qWait(200);
    EXPECT_TRUE(log.forced.empty()) << "the old room's end is no forced disconnect";
    EXPECT_TRUE(log.errors.isEmpty());
    EXPECT_EQ(log.phases.back(), Phase::connected);

    // A real removal now must still be reported, which shows that the end of the first room has
    // not silenced the engine.
    ASSERT_TRUE(hub_->disconnect("1001", livekit::ErrorCode::ParticipantRemoved).ok());
    ASSERT_TRUE(waitUntil([&] { return !log.forced.empty(); }, kWait));
    EXPECT_EQ(log.forced, std::vector<ForcedDisconnect> {ForcedDisconnect::removedByHost});
}

TEST_F(MeetingNativeLiveKitEngineTest, DataSpeakersAndLocalQuality)
{
    Engine host, member;
    Recorder hostLog(host), memberLog(member);
    ASSERT_TRUE(join(host, "1001"));
    ASSERT_TRUE(join(member, "1002"));
    // Data sent by the hub itself has no participant behind it, so the sender is empty.
    hub_->sendData("from the server", "qv-control");
    ASSERT_TRUE(waitUntil([&] { return !memberLog.dataOn("qv-control").empty(); }, kWait));
    EXPECT_EQ(memberLog.dataOn("qv-control").front().sender, "");
    EXPECT_EQ(memberLog.dataOn("qv-control").front().payload, "from the server");

    // The speakers are passed on in the order given; 1002 stays ahead of 1001 and nothing is
    // sorted.
    ASSERT_TRUE(hub_->setActiveSpeakers({"1002", "1001"}).ok());
    ASSERT_TRUE(waitUntil([&] { return !hostLog.speakers.empty(); }, kWait));
    EXPECT_EQ(hostLog.speakers.back(), (QStringList {"1002", "1001"}));

    // The remote participant's quality is changed first, so a callback for it would be counted
    // along with the local one. Exactly one more entry than before is expected.
    const std::size_t qualities = hostLog.poorQuality.size();
    ASSERT_TRUE(hub_->setConnectionQuality("1002", livekit::ConnectionQuality::Poor).ok());
    ASSERT_TRUE(hub_->setConnectionQuality("1001", livekit::ConnectionQuality::Poor).ok());
    ASSERT_TRUE(waitUntil([&] { return hostLog.poorQuality.size() > qualities; }, kWait));
    QTest::qWait(100);
    EXPECT_EQ(hostLog.poorQuality.size(), qualities + 1) << "a remote participant's quality calls nothing";
    EXPECT_TRUE(hostLog.poorQuality.back());
    // A lost connection is reported as well, but with false: the flag means "poor" and not "poor
    // or worse".
    ASSERT_TRUE(hub_->setConnectionQuality("1001", livekit::ConnectionQuality::Lost).ok());
    ASSERT_TRUE(waitUntil([&] { return hostLog.poorQuality.size() > qualities + 1; }, kWait));
    EXPECT_FALSE(hostLog.poorQuality.back()) << "only poor counts as poor";
}

TEST_F(MeetingNativeLiveKitEngineTest, TheMicrophoneFollowsThePublishPermission)
{
    Engine engine;
    // Without a room the request completes successfully with false, so callers must read the value
    // and not only ok().
    EXPECT_FALSE(awaitCompletion<qv::Result<bool>>([&](auto done) { engine.setMicrophone(true, done); })->value());
    // With no room to ask, the answer is the caller's own fallback. Passing false does not stick
    // either: canPublishMic() is still true afterwards.
    EXPECT_TRUE(engine.refreshMicPermission(true));
    EXPECT_FALSE(engine.refreshMicPermission(false)) << "the fallback without a room";
    EXPECT_TRUE(engine.canPublishMic());

    ASSERT_TRUE(join(engine, "1001"));
    // The value in the result is the state the microphone ends in, so switching on gives true and
    // switching off gives false.
    const auto on = awaitCompletion<qv::Result<bool>>([&](auto done) { engine.setMicrophone(true, done); }, kWait);
    ASSERT_TRUE(on && on->ok());
    EXPECT_TRUE(on->value());
    EXPECT_TRUE(engine.localAudioEnabled());
    const auto off = awaitCompletion<qv::Result<bool>>([&](auto done) { engine.setMicrophone(false, done); }, kWait);
    ASSERT_TRUE(off && off->ok());
    EXPECT_FALSE(off->value());

    // The microphone is allowed when publishing is allowed at all and the source list is either
    // empty, which means no restriction, or contains the microphone.
    struct Case {
        std::vector<livekit::TrackSource> sources;
        bool canPublish;
        bool allowed;
    };
    using S = livekit::TrackSource;
    for (const Case c : {Case {{S::Camera}, true, false},
                         {{S::Camera, S::ScreenShareVideo}, true, false},
                         {{}, false, false},
                         {{S::Camera, S::Microphone}, true, true},
                         {{}, true, true}}) {
        livekit::ParticipantPermissions permissions;
        permissions.canPublish = c.canPublish;
        permissions.canPublishSources = c.sources;
        ASSERT_TRUE(hub_->setPermissions("1001", permissions).ok());
        // The new permissions travel from the hub to the engine, so the change is not visible
        // right after setPermissions.
        ASSERT_TRUE(waitUntil([&] { return engine.canPublishMic() == c.allowed; }, kWait)) << c.sources.size();
    }
    livekit::ParticipantPermissions cameraOnly;
    cameraOnly.canPublishSources = {S::Camera};
    ASSERT_TRUE(hub_->setPermissions("1001", cameraOnly).ok());
    ASSERT_TRUE(waitUntil([&] { return !engine.canPublishMic(); }, kWait));
    // The earlier switching may have left a publication behind, so the refused attempt is judged
    // by an unchanged count and not by zero.
    const std::size_t published = engine.room()->localParticipant()->trackPublications().size();
    const auto refused = awaitCompletion<qv::Result<bool>>([&](auto done) { engine.setMicrophone(true, done); }, kWait);
    ASSERT_TRUE(refused && refused->ok());
    // A missing permission is a successful result holding false, just like the case without a
    // room.
    EXPECT_FALSE(refused->value());
    EXPECT_EQ(engine.room()->localParticipant()->trackPublications().size(), published);
}

TEST_F(MeetingNativeLiveKitEngineTest, TheCameraAndItsBackgroundProcessor)
{
    Engine engine;
    Recorder log(engine);
    std::vector<bool> trackWasBare; // whether the track had no processor when the next was made
    // Called when the engine needs a new blur. It notes whether the camera track had already lost
    // its old processor, which fixes the order of a change: remove the old one, make the new one,
    // attach it.
    VirtualBackgroundProcessors::installBlurMaker([&](VirtualBackgroundProcessors::BlurStrength strength) {
        trackWasBare.push_back(engine.localCameraTrack() && !engine.localCameraTrack()->processor());
        return std::make_shared<MarkerProcessor>(
            strength == VirtualBackgroundProcessors::BlurStrength::strong ? "blur-strong" : "blur-light");
    });
    ASSERT_TRUE(join(engine, "1001"));
    // The choice is made before there is a camera. The engine has to remember it and apply it when
    // the track appears, as the "blur-light" check below shows.
    engine.setVirtualBackground(MeetingNativeVirtualBackground::blurLight);
    EXPECT_TRUE(trackWasBare.empty()) << "no track yet";

    ASSERT_TRUE(cameraOn(engine));
    EXPECT_TRUE(engine.localCameraEnabled());
    EXPECT_EQ(markOf(engine.localCameraTrack()->processor()), "blur-light");
    ASSERT_FALSE(log.cameraTracks.empty());
    EXPECT_EQ(log.cameraTracks.back(), engine.localCameraTrack());
    ASSERT_TRUE(log.waitForRecord("1001", [](const auto &p) { return p.hasCameraPublication && !p.cameraMuted; }));

    // The new processor is checked without a wait, so the change has to be complete when the call
    // returns.
    engine.setVirtualBackground(MeetingNativeVirtualBackground::blurStrong);
    EXPECT_EQ(markOf(engine.localCameraTrack()->processor()), "blur-strong");
    // This background needs the brand maker. With none installed the track ends up bare; the
    // earlier strong blur must not stay on.
    engine.setVirtualBackground(MeetingNativeVirtualBackground::warmStudy);
    EXPECT_FALSE(engine.localCameraTrack()->processor()) << "no brand maker installed";
    engine.setVirtualBackground(MeetingNativeVirtualBackground::off);
    EXPECT_FALSE(engine.localCameraTrack()->processor());
    EXPECT_TRUE(std::ranges::all_of(trackWasBare, [](bool bare) { return bare; }));
    // At least two calls, one for the light and one for the strong blur, so the check above cannot
    // pass on an empty list.
    EXPECT_GE(trackWasBare.size(), 2u);

    // Switching off gives up the local track, and the owner is told so with a null track. The
    // publication is judged separately: its record turns to muted.
    const auto off = awaitCompletion<qv::Result<void>>([&](auto done) { engine.setCamera(false, done); }, kWait);
    ASSERT_TRUE(off && off->ok());
    EXPECT_FALSE(engine.localCameraTrack());
    EXPECT_FALSE(engine.localCameraEnabled());
    EXPECT_EQ(log.cameraTracks.back(), nullptr);
    ASSERT_TRUE(log.waitForRecord("1001", [](const auto &p) { return p.cameraMuted; }));
}

TEST_F(MeetingNativeLiveKitEngineTest, SwitchCameraCyclesTheListedCameras)
{
    Engine engine;
    Recorder log(engine);
    ASSERT_TRUE(join(engine, "1001"));
    ASSERT_TRUE(cameraOn(engine));
    // Reads the id of the device in use, or an empty string when the capturer is no camera or has
    // no device.
    const auto device = [&] {
        const auto capturer = std::dynamic_pointer_cast<livekit::CameraCapturer>(engine.localCameraTrack()->capturer());
        const auto current = capturer ? capturer->device() : std::nullopt;
        return current ? current->deviceId : QString();
    };
    EXPECT_EQ(device(), "synthetic-front");
    // With two cameras the switch wraps around: front to back, back to front, and to back again.
    for (const QString expected : {"synthetic-back", "synthetic-front", "synthetic-back"}) {
        ASSERT_TRUE(awaitCompletion<bool>([&](auto done) { engine.switchCamera([done] { done(true); }); }, kWait));
        EXPECT_EQ(device(), expected);
    }

    // The list changes while synthetic-back is still in use. The completion must run even though
    // there is nothing to switch to, or a waiting caller would hang.
    devices_->setCameras({{"solo", "Solo camera", livekit::CameraPosition::Front}});
    const std::size_t lists = log.lists.size();
    EXPECT_FALSE(Engine::hasMultipleCameras());
    ASSERT_TRUE(awaitCompletion<bool>([&](auto done) { engine.switchCamera([done] { done(true); }); }, kWait));
    EXPECT_EQ(log.lists.size(), lists) << "one camera: nothing to switch, no list";

    // The camera in use is still synthetic-back, which none of these entries match, so there is no
    // position to move on from; the switch then picks b and not a.
    devices_->setCameras({{"a", "A", livekit::CameraPosition::Front},
                          {"b", "B", livekit::CameraPosition::Back},
                          {"c", "C", livekit::CameraPosition::Back}});
    EXPECT_TRUE(Engine::hasMultipleCameras());
    ASSERT_TRUE(awaitCompletion<bool>([&](auto done) { engine.switchCamera([done] { done(true); }); }, kWait));
    EXPECT_EQ(device(), "b") << "a device that is not listed leads to the second one";
}

TEST_F(MeetingNativeLiveKitEngineTest, ChatGoesOutAsTheEnvelopeAndThenTheLegacyMessage)
{
    Engine host, member;
    Recorder memberLog(member);
    // Sending without a room is refused through the return value.
    EXPECT_FALSE(host.sendChat("7", "Host", "hi")) << "no room";
    ASSERT_TRUE(join(host, "1001"));
    ASSERT_TRUE(join(member, "1002"));
    ASSERT_TRUE(host.sendChat("7", "主持人", "a/b"));
    // The chat topic carries the second message of each pair, so once it is there the envelope
    // should be in the log as well.
    ASSERT_TRUE(waitUntil([&] { return memberLog.dataOn("chat").size() == 1; }, kWait));
    ASSERT_TRUE(host.sendChat("", "Anon", ""));
    ASSERT_TRUE(waitUntil([&] { return memberLog.dataOn("chat").size() == 2; }, kWait));
    // Two chats with two messages each: entries 0 and 1 belong to the first chat, 2 and 3 to the
    // second.
    ASSERT_EQ(memberLog.data.size(), 4u);
    EXPECT_EQ(memberLog.data[0].topic, "qv-room");
    EXPECT_EQ(memberLog.data[1].topic, "chat");
    EXPECT_EQ(memberLog.data[0].sender, "1001");

    const Json legacy = qv::json::parse(memberLog.data[1].payload).value();
    EXPECT_EQ(legacy, (Json {{"type", "chat"}, {"uid", "7"}, {"name", "主持人"}, {"text", "a/b"}}));
    // The envelope wraps the legacy message unchanged under "data", so both kinds of receivers get
    // the same text and name.
    const Json envelope = qv::json::parse(memberLog.data[0].payload).value();
    EXPECT_EQ(envelope["v"], 2);
    EXPECT_EQ(envelope["t"], "chat");
    EXPECT_EQ(envelope["kind"], "meeting");
    EXPECT_EQ(envelope["by"], "7");
    EXPECT_EQ(envelope["data"], legacy);
    EXPECT_TRUE(envelope["at"].is_number_integer());
    // Six members: v, t, kind, by, data and at. The count catches any extra one.
    EXPECT_EQ(envelope.size(), 6u);

    // The envelope of the chat with an empty uid leaves "by" out, while the legacy message inside
    // keeps its uid as an empty string.
    const Json anonymous = qv::json::parse(memberLog.data[2].payload).value();
    EXPECT_FALSE(anonymous.contains("by")) << "an empty uid sends no by";
    EXPECT_EQ(anonymous["data"]["uid"], "");
    EXPECT_EQ(anonymous["data"]["text"], "");
}

TEST_F(MeetingNativeLiveKitEngineTest, RoleCameraAndHandReachTheOthers)
{
    Engine host, member;
    Recorder memberLog(member);
    // This metadata comes with the token. Later publishing has to merge into it, so userId and
    // device must survive every update below.
    ASSERT_TRUE(join(host, "1001", "Host", R"({"userId":7,"device":"linux"})"));
    ASSERT_TRUE(join(member, "1002"));
    host.publishLocalMetadata("host", true, true, 1700000000123);
    ASSERT_TRUE(memberLog.waitForRecord("1001", [](const auto &p) { return p.camOn(); }));
    auto seen = *memberLog.latest("1001");
    // The whole object is compared, so a lost or an extra member fails. The role "host" also sets
    // isHost, and hand is false because it was not raised yet.
    EXPECT_EQ(seen.metadata, (Json {{"userId", 7},
                                    {"device", "linux"},
                                    {"role", "host"},
                                    {"isHost", true},
                                    {"isAdmin", false},
                                    {"camOn", true},
                                    {"standby", true},
                                    {"camAt", 1700000000123},
                                    {"hand", false}}));
    EXPECT_EQ(seen.userId(), 7);
    EXPECT_EQ(seen.cameraOnAt(), 1700000000123);

    const auto raised = awaitCompletion<qv::Result<void>>([&](auto done) { host.setHand(true, done); }, kWait);
    ASSERT_TRUE(raised && raised->ok());
    EXPECT_TRUE(host.localHandRaised());
    // The raised hand is sent both as an attribute and in the metadata. The two may arrive in
    // separate updates, so the check waits until both are there.
    ASSERT_TRUE(memberLog.waitForRecord("1001", [](const auto &p) {
        return p.attributes.count("hand") && p.attributes.at("hand") == "1" && p.metadata.value("hand", false);
    }));
    EXPECT_TRUE(memberLog.latest("1001")->handRaised());

    // An empty role becomes "participant". With the camera off, the standby flag and the time 55
    // passed here are dropped and go out as false and 0.
    host.publishLocalMetadata("", false, true, 55);
    ASSERT_TRUE(memberLog.waitForRecord("1001", [](const auto &p) { return !p.camOn(); }));
    seen = *memberLog.latest("1001");
    EXPECT_EQ(seen.metadata["role"], "participant");
    EXPECT_EQ(seen.metadata["isHost"], false);
    EXPECT_EQ(seen.metadata["standby"], false) << "no standby with the camera off";
    EXPECT_EQ(seen.metadata["camAt"], 0);
    EXPECT_EQ(seen.metadata["hand"], true) << "the confirmed hand";
    EXPECT_EQ(seen.metadata["device"], "linux");
}

TEST_F(MeetingNativeLiveKitEngineTest, RemoteSubscriptionsAreTakenAgain)
{
    Engine viewer;
    Recorder log(viewer);
    ASSERT_TRUE(join(viewer, "1002"));
    // The sharer is a plain room and not an engine, so the test can publish two cameras and a
    // screen under names it chooses.
    const auto sharer = livekit::Room::create();
    ASSERT_TRUE((awaitCompletion<qv::Result<void>>(
                     [&](auto done) { sharer->connect(hub_->url(), token("1001"), std::nullopt, done); }, kWait))
                    ->ok());
    // Publishes a buffer track and returns its publication, whose sid is the key for finding the
    // same track on the viewer's side and in the hub.
    const auto publish = [&](const QString &name, livekit::TrackSource source) {
        const auto track = livekit::LocalVideoTrack::createBufferTrack(name, source, {640, 480}, 15);
        return awaitCompletion<qv::Result<std::shared_ptr<livekit::LocalTrackPublication>>>(
                   [&](auto done) { sharer->localParticipant()->publishVideoTrack(track, std::nullopt, done); }, kWait)
            ->value();
    };
    const auto camera = publish("camera", livekit::TrackSource::Camera);
    const auto secondary = publish("camera-secondary", livekit::TrackSource::Camera);
    const auto screen = publish("screen", livekit::TrackSource::ScreenShareVideo);
    // Looks the publication up anew on each call and gives null when the viewer does not have it
    // yet. The participant 1001 must already be known to the viewer.
    const auto remote = [&](const QString &sid) {
        for (const auto &p : viewer.room()->remoteParticipant("1001")->remoteTrackPublications())
            if (p->sid() == sid)
                return p;
        return std::shared_ptr<livekit::RemoteTrackPublication>();
    };
    // The screen is published last, so the viewer has to catch up before the lookups further down
    // can be dereferenced.
    ASSERT_TRUE(waitUntil([&] { return remote(screen->sid()) && remote(screen->sid())->isSubscribed(); }, kWait));
    ASSERT_TRUE(log.waitForRecord("1001", [](const auto &p) { return p.cameraTrack && p.screenTrack; }));
    EXPECT_EQ(log.latest("1001")->cameraTrack, remote(camera->sid())->track()) << "the secondary camera is not it";

    // All three are dropped by hand, so any subscription that comes back afterwards is the
    // engine's doing.
    for (const auto &sid : {camera->sid(), secondary->sid(), screen->sid()})
        remote(sid)->setSubscribed(false);
    ASSERT_TRUE(waitUntil(
        [&] { return !remote(camera->sid())->isSubscribed() && !remote(screen->sid())->isSubscribed(); }, kWait));
    viewer.ensureCameraSubscribed("1001");
    // An identity that is not in the room must be ignored without harm.
    viewer.ensureCameraSubscribed("nobody");
    ASSERT_TRUE(waitUntil([&] { return remote(camera->sid())->isSubscribed(); }, kWait));
    // Leaves time for a wrong subscription of the second camera to show up.
    QTest::qWait(100);
    EXPECT_FALSE(remote(secondary->sid())->isSubscribed()) << "a second camera is left alone";

    // The share is taken again whenever the room comes back.
    ASSERT_TRUE(hub_->interrupt("1002").ok());
    ASSERT_TRUE(hub_->resume("1002").ok());
    ASSERT_TRUE(waitUntil([&] { return remote(screen->sid())->isSubscribed(); }, kWait));

    // The layer goes to both cameras of the participant, including the second one that is still
    // unsubscribed.
    viewer.setRemoteVideoQuality("1001", livekit::VideoQuality::Low);
    ASSERT_TRUE(
        waitUntil([&] { return hub_->requestedQuality("1002", camera->sid()) == livekit::VideoQuality::Low; }, kWait));
    EXPECT_TRUE(waitUntil(
        [&] { return hub_->requestedQuality("1002", secondary->sid()) == livekit::VideoQuality::Low; }, kWait))
        << "the second camera gets the same layer";
    // No quality was ever requested for the screen, so the hub has none recorded: the setting must
    // not reach a share.
    EXPECT_FALSE(hub_->requestedQuality("1002", screen->sid()));
}

} // namespace
