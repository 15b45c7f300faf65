// What every backend of the room client library must do alike. The suite runs once per backend
// in the parameter list at the bottom; a backend that passes here and misbehaves elsewhere means
// a test is missing here.
#include "livekit/RemoteAudioTrack.h"
#include "livekit/RemoteVideoTrack.h"
#include "tests/fixtures/ScopedEnvironment.h"
#include "tests/livekit/RoomBackendFixture.h"

#include <QCameraDevice>
#include <QColor>
#include <QMediaDevices>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

namespace livekit::test {
namespace {

using namespace std::chrono_literals;

using PublicationResult = qv::Result<std::shared_ptr<LocalTrackPublication>>;

// Adds the calls the tests share. The helpers that start an asynchronous call block until its
// completion arrives and return its result; when none comes in time, await answers with an Unknown
// error, so a test sees a failed result and does not hang.
class RoomConformanceTest : public RoomBackendFixture {
protected:
    // Without `capture` the room's default capture options apply, and the publish options are left
    // to the room's defaults too. A successful result may hold a null publication, when there is
    // no camera to turn on, so a test that needs one checks the value as well.
    PublicationResult enableCamera(Client &client, bool enabled, std::optional<CameraCaptureOptions> capture = {})
    {
        return await<std::shared_ptr<LocalTrackPublication>>(
            [&](auto done) { client.local().setCameraEnabled(enabled, capture, std::nullopt, done); });
    }
    PublicationResult enableMicrophone(Client &client, bool enabled)
    {
        return await<std::shared_ptr<LocalTrackPublication>>(
            [&](auto done) { client.local().setMicrophoneEnabled(enabled, std::nullopt, std::nullopt, done); });
    }
    // The first two members of `options` are the destination identities and the topic. An empty
    // list of identities means everyone else in the room.
    qv::Result<void> send(Client &client, const QByteArray &data, DataPublishOptions options)
    {
        return await<void>([&](auto done) { client.local().publishData(data, options, done); });
    }
    // The publication `subscriber` sees of `publisher`'s track named `name`.
    std::shared_ptr<RemoteTrackPublication> remote(const Client &subscriber, const QString &publisher,
                                                   const QString &name)
    {
        // Null when the participant is not known to the subscriber, and also when it has no track
        // of that name. Tests wait for the matching log line first, so that they can use the
        // result directly.
        const auto participant = subscriber.room->remoteParticipant(publisher);
        if (!participant)
            return nullptr;
        for (const auto &publication : participant->remoteTrackPublications())
            if (publication->name() == name)
                return publication;
        return nullptr;
    }
    std::shared_ptr<RemoteVideoTrack> remoteVideo(const Client &subscriber, const QString &publisher,
                                                  const QString &name)
    {
        const auto publication = remote(subscriber, publisher, name);
        // Casting a null track gives null again, so this is null for a publication that is not
        // subscribed yet, and for one whose track is not video.
        return publication ? std::dynamic_pointer_cast<RemoteVideoTrack>(publication->track()) : nullptr;
    }
    void advance(std::chrono::milliseconds span) { time_.advance(span); }
    // The synthetic captures run on virtual time, while a backend that carries frames over the
    // network needs real time too: the clock moves one frame interval per real one until
    // `condition` holds.
    bool captureUntil(const std::function<bool()> &condition)
    {
        // Starting from now means the clock first moves after one full interval of real time.
        auto last = std::chrono::steady_clock::now();
        return qv::test::waitUntil(
            [&] {
                // Asked before the clock moves, so a condition that already holds costs no virtual
                // time.
                if (condition())
                    return true;
                // At most one interval passes per poll. After a stall of 100 ms the virtual clock
                // moves 33 ms and not 99, because `last` restarts from now; the captures therefore
                // do not burst to catch up.
                if (const auto now = std::chrono::steady_clock::now(); now - last >= kFrameInterval) {
                    last = now;
                    advance(kFrameInterval);
                }
                return false;
            },
            kPatience);
    }
    // About 30 frames a second: 1000 / 33 is a little over 30.
    static constexpr std::chrono::milliseconds kFrameInterval {33};
};

// Keeps the order of the list, which the tests compare as well as its members.
QStringList identities(const std::vector<std::shared_ptr<RemoteParticipant>> &participants)
{
    QStringList names;
    for (const auto &participant : participants)
        names << participant->identity();
    return names;
}

// Compares the first plane only, which is enough to tell whether a picture moved. Planes of
// different length count as different, since both ends are given to std::equal, and nothing is
// read past the shorter one.
bool samePixels(const qv::VideoFrame &a, const qv::VideoFrame &b)
{
    const auto left = a.plane(0);
    const auto right = b.plane(0);
    return std::equal(left.begin(), left.end(), right.begin(), right.end());
}

// The timestamp is in microseconds and is passed on as given, so a caller that sends several
// frames has to make it grow.
qv::VideoFrame solidFrame(int width, int height, QColor colour, std::int64_t timestampUs = 0)
{
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(colour);
    return qv::VideoFrame::fromImage(image, timestampUs);
}

// --- Connecting and leaving -------------------------------------------------------------------

TEST_P(RoomConformanceTest, JoiningListsThosePresentAndAnnouncesLaterJoiners)
{
    const auto clients = joinRooms(3);
    Client &alice = *clients[0];
    Client &carol = *clients[2];

    EXPECT_EQ(identities(carol.room->remoteParticipants()), (QStringList {"alice", "bob"}));
    // joinRooms waited for the participant lists and not for the delegate, so the event needs a
    // wait of its own before the lines are compared.
    ASSERT_TRUE(alice.log->waitFor("joined carol"));
    EXPECT_EQ(alice.log->linesStartingWith("joined"), (QStringList {"joined bob", "joined carol"}));
    EXPECT_TRUE(carol.log->linesStartingWith("joined").isEmpty()) << "those present are listed, not announced";
    // Just the first two lines: others, such as connection quality, may follow at a time the test
    // does not control.
    EXPECT_EQ(carol.log->lines().mid(0, 2),
              (QStringList {"state Connecting<-Disconnected", "state Connected<-Connecting"}));

    EXPECT_EQ(carol.room->connectionState(), ConnectionState::Connected);
    EXPECT_FALSE(carol.room->sid().isEmpty());
    EXPECT_EQ(carol.local().identity(), "carol");
    // join gives each participant its identity in upper case as its name.
    EXPECT_EQ(carol.local().name(), "CAROL");
    EXPECT_FALSE(carol.local().sid().isEmpty());
    const auto bob = carol.room->remoteParticipant("bob");
    ASSERT_TRUE(bob);
    EXPECT_EQ(bob->name(), "BOB");
    EXPECT_TRUE(bob->joinedAtMs().has_value());
    // Sids tell participants of one room apart, so bob's and carol's must differ.
    EXPECT_NE(bob->sid(), carol.local().sid());
}

TEST_P(RoomConformanceTest, GrantedIdentityComesWithTheRoom)
{
    Client &first = join("alice");
    // A name outside ASCII and metadata with quotes in it show that the token carries text
    // unchanged, and the attribute shows that a map arrives with its keys.
    const Grant grant {"teacher-7", "王老师", R"({"userId":7})", {{"hand", "0"}}, {}};
    Client &second = joinWith(grant);

    // No wait is needed on the joining side: the local participant is filled in by the time
    // connect completes. The first client has to wait for the event.
    EXPECT_EQ(second.local().metadata(), grant.metadata);
    EXPECT_EQ(second.local().attributes(), grant.attributes);
    ASSERT_TRUE(first.log->waitFor("joined teacher-7"));
    const auto seen = first.room->remoteParticipant("teacher-7");
    EXPECT_EQ(seen->name(), "王老师");
    EXPECT_EQ(seen->metadata(), grant.metadata);
    EXPECT_EQ(seen->attributes(), grant.attributes);
}

TEST_P(RoomConformanceTest, InvalidUrlFailsBeforeAnythingChanges)
{
    // Empty, blank, without a scheme, with a foreign scheme, and with a scheme but no host. The
    // last two are well formed, yet plain ws and http to such a host are refused as well.
    for (const QString url : {"", "   ", "not a url", "ftp://host/room", "hub://", "wss://", "ws://rooms.example.com",
                              "http://rooms.example.com/room"}) {
        Client &client = unconnected();
        const auto result = await<void>([&](auto done) { client.room->connect(url, "token", std::nullopt, done); });
        ASSERT_FALSE(result.ok()) << url.toStdString();
        EXPECT_EQ(errorCode(result.error()), ErrorCode::InvalidUrl) << url.toStdString();
        // An empty log means that not even Connecting was reported. A join the server refuses does
        // report it, as the next test shows.
        EXPECT_TRUE(client.log->lines().isEmpty()) << url.toStdString();
        EXPECT_EQ(client.room->connectionState(), ConnectionState::Disconnected);
    }
}

TEST_P(RoomConformanceTest, RefusedJoinReportsTheFailureAndTheRoomCanTryAgain)
{
    Client &alice = join("alice");
    // The preparation is a function and not a ready token because it also arms the backend:
    // failNextJoin has to apply to the connect right after it, and not to another case's join.
    struct Case {
        const char *what;
        std::function<QString()> prepare; // returns the token to use
        ErrorCode expected;
    };
    const std::vector<Case> cases {
        {"server refuses",
         [&] {
             backend_->failNextJoin(ErrorCode::JoinFailure);
             return backend_->token({"bob"});
         },
         ErrorCode::JoinFailure},
        {"unknown token", [] { return QStringLiteral("not-a-token"); }, ErrorCode::Unauthorized},
    };
    for (const auto &c : cases) {
        Client &client = unconnected();
        // Run just before the connect, so that the armed refusal meets this join.
        const QString token = c.prepare();
        const auto result =
            await<void>([&](auto done) { client.room->connect(backend_->url(), token, std::nullopt, done); });
        ASSERT_FALSE(result.ok()) << c.what;
        EXPECT_EQ(errorCode(result.error()), c.expected) << c.what;
        // The failure event comes after the state is back at Disconnected, so a handler that
        // reacts to it may connect again straight away.
        EXPECT_EQ(client.log->lines(), (QStringList {"state Connecting<-Disconnected", "state Disconnected<-Connecting",
                                                     "failed " + codeName(c.expected)}))
            << c.what;

        // The same room object is used again with a fresh token. The refusal was used up by the
        // first attempt, so this join must succeed in both cases.
        const QString good = backend_->token({"bob"});
        EXPECT_TRUE(
            await<void>([&](auto done) { client.room->connect(backend_->url(), good, std::nullopt, done); }).ok());
        ASSERT_TRUE(alice.log->waitFor("joined bob"));
        EXPECT_TRUE(await<void>([&](auto done) { client.room->disconnect(done); }).ok());
        ASSERT_TRUE(alice.log->waitFor("left bob"));
        // The next pass uses the name bob again. Clearing makes its waits look for its own events,
        // not for the ones of this pass.
        alice.log->clear();
    }
}

TEST_P(RoomConformanceTest, DisconnectWhileConnectingCancelsTheJoin)
{
    Client &alice = join("alice");
    // Held before bob connects, so that his join is still waiting when he disconnects.
    backend_->holdJoins();
    Client &bob = unconnected();
    // Shared with the completion, which may still run after a failed assertion has left this
    // function.
    const auto joined = std::make_shared<std::optional<qv::Result<void>>>();
    bob.room->connect(backend_->url(), backend_->token({"bob"}), std::nullopt,
                      [joined](qv::Result<void> result) { *joined = result; });
    ASSERT_TRUE(bob.log->waitFor("state Connecting<-Disconnected"));

    EXPECT_TRUE(await<void>([&](auto done) { bob.room->disconnect(done); }).ok());
    // Two completions are due: the disconnect succeeds, and the connect it interrupted is answered
    // too, with Cancelled. Neither caller is left waiting.
    ASSERT_TRUE(qv::test::waitUntil([&] { return joined->has_value(); }, kPatience));
    EXPECT_EQ(errorCode((*joined)->error()), ErrorCode::Cancelled);
    // There is no Disconnecting line here. A room that has not connected goes from Connecting
    // straight back to Disconnected.
    EXPECT_EQ(bob.log->lines(), (QStringList {"state Connecting<-Disconnected", "state Disconnected<-Connecting",
                                              "disconnected Cancelled"}));

    backend_->releaseJoins();
    // Carol's join marks a point after the release. A join of bob that still went through was
    // asked for before hers, so alice would be expected to hear of him too.
    join("carol");
    ASSERT_TRUE(alice.log->waitFor("joined carol"));
    EXPECT_FALSE(alice.log->contains("joined bob")) << "a cancelled join never enters the room";
    EXPECT_EQ(bob.room->connectionState(), ConnectionState::Disconnected);
}

TEST_P(RoomConformanceTest, LeavingUnpublishesThenAnnouncesTheDeparture)
{
    const auto clients = joinRooms(2);
    Client &alice = *clients[0];
    Client &bob = *clients[1];
    const auto camera = enableCamera(bob, true);
    ASSERT_TRUE(camera.ok());
    const auto track = std::static_pointer_cast<LocalVideoTrack>(camera.value()->track());
    // Alice must hold the track before bob leaves, or there would be no unsubscribed line to
    // expect from her below.
    ASSERT_TRUE(alice.log->waitFor("subscribed bob camera"));
    alice.log->clear();
    bob.log->clear();

    EXPECT_TRUE(await<void>([&](auto done) { bob.room->disconnect(done); }).ok());
    // Leaving on purpose passes through Disconnecting and ends with the reason none, unlike a
    // connection the server ends.
    EXPECT_EQ(bob.log->lines(), (QStringList {"state Disconnecting<-Connected", "state Disconnected<-Disconnecting",
                                              "disconnected none"}));
    EXPECT_TRUE(bob.room->remoteParticipants().empty());
    EXPECT_TRUE(bob.local().trackPublications().empty());
    EXPECT_FALSE(track->isStarted()) << "the room's own camera stops with the connection";
    ASSERT_TRUE(alice.log->waitFor("left bob"));
    // The track goes before its participant, so a handler that cleans up a track can still count
    // on its owner being there.
    EXPECT_EQ(alice.log->lines(), (QStringList {"unsubscribed bob camera", "unpublished bob camera", "left bob"}));
    EXPECT_TRUE(alice.room->remoteParticipants().empty());

    // The same room can join again, as a new participant.
    const QString firstSid = bob.local().sid();
    // The token is issued anew, but the room object, its log and its identity are the same as
    // before.
    ASSERT_TRUE(await<void>([&](auto done) {
                    bob.room->connect(backend_->url(), backend_->token({"bob"}), std::nullopt, done);
                }).ok());
    ASSERT_TRUE(alice.log->waitFor("joined bob"));
    // The sid taken above was read after bob had left, so it is that of the ended connection.
    EXPECT_NE(bob.local().sid(), firstSid);
    EXPECT_EQ(identities(bob.room->remoteParticipants()), (QStringList {"alice"}));
}

// A room connects again once it has left, as fully as the first time; a connect while it is
// connecting or connected is refused and changes nothing.
TEST_P(RoomConformanceTest, ARoomConnectsAgainAfterLeavingButNotWhileConnected)
{
    const auto clients = joinRooms(2);
    Client &alice = *clients[0];
    Client &bob = *clients[1];
    ASSERT_TRUE(enableCamera(alice, true).ok());
    ASSERT_TRUE(bob.log->waitFor("subscribed alice camera"));
    const QString firstSid = alice.local().sid();
    alice.log->clear();
    bob.log->clear();

    // The second connect has a good address and token, so it can be refused only for the state of
    // the room.
    const auto twice = await<void>(
        [&](auto done) { alice.room->connect(backend_->url(), backend_->token({"alice"}), std::nullopt, done); });
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(errorCode(twice.error()), ErrorCode::AlreadyConnected);
    EXPECT_EQ(alice.room->connectionState(), ConnectionState::Connected);
    // An unchanged sid and the one publication show that the running session was not replaced
    // behind the error.
    EXPECT_EQ(alice.local().sid(), firstSid);
    EXPECT_EQ(alice.local().localTrackPublications().size(), 1u);
    // The message serves as a fence: had the refused connect made alice leave or join again, bob
    // would have an event besides this line.
    EXPECT_TRUE(send(alice, "still here", {{}, QStringLiteral("t"), true}).ok());
    ASSERT_TRUE(bob.log->waitFor("data alice t still here"));
    EXPECT_EQ(bob.log->lines(), (QStringList {"data alice t still here"})) << "the others saw nothing else";
    EXPECT_TRUE(alice.log->lines().isEmpty());

    // While connecting too; the first connect goes on.
    backend_->holdJoins();
    Client &carol = unconnected();
    // Shared with the completion of the first connect, which stays open while the second one is
    // tried.
    auto first = std::make_shared<std::optional<qv::Result<void>>>();
    carol.room->connect(backend_->url(), backend_->token({"carol"}), std::nullopt,
                        [first](qv::Result<void> result) { *first = std::move(result); });
    ASSERT_TRUE(carol.log->waitFor("state Connecting<-Disconnected"));
    const auto during = await<void>(
        [&](auto done) { carol.room->connect(backend_->url(), backend_->token({"carol"}), std::nullopt, done); });
    // This answer comes while joins are still held, so the refusal does not depend on the server.
    EXPECT_EQ(errorCode(during.error()), ErrorCode::AlreadyConnected);
    backend_->releaseJoins();
    ASSERT_TRUE(qv::test::waitUntil([&] { return first->has_value(); }, kPatience));
    EXPECT_TRUE(first->value().ok());
    // One run through the states: the refused connect neither restarted the first one nor ended
    // it.
    EXPECT_EQ(carol.log->linesStartingWith("state"),
              (QStringList {"state Connecting<-Disconnected", "state Connected<-Connecting"}));
    EXPECT_TRUE(carol.log->linesStartingWith("failed").isEmpty());
    ASSERT_TRUE(alice.log->waitFor("joined carol"));
    ASSERT_TRUE(bob.log->waitFor("joined carol"));
    // Both logs start empty again, since the part below waits for another "joined alice" and
    // compares whole lists.
    alice.log->clear();
    bob.log->clear();

    // Left, the room joins again as a new participant that meets everyone and is met by them.
    ASSERT_TRUE(await<void>([&](auto done) { alice.room->disconnect(done); }).ok());
    ASSERT_TRUE(bob.log->waitFor("left alice"));
    alice.log->clear();
    ASSERT_TRUE(await<void>([&](auto done) {
                    alice.room->connect(backend_->url(), backend_->token({"alice"}), std::nullopt, done);
                }).ok());
    // Bob and carol are already in the room and so do not appear here; a joiner finds those
    // present in its list.
    EXPECT_EQ(alice.log->lines(), (QStringList {"state Connecting<-Disconnected", "state Connected<-Connecting"}));
    EXPECT_NE(alice.local().sid(), firstSid);
    EXPECT_EQ(identities(alice.room->remoteParticipants()), (QStringList {"bob", "carol"}));
    EXPECT_TRUE(alice.local().localTrackPublications().empty()) << "the old camera left with the old connection";
    ASSERT_TRUE(bob.log->waitFor("joined alice"));
    // Comparing sids makes sure that bob holds the new participant and not a leftover of the old
    // one.
    EXPECT_EQ(bob.room->remoteParticipant("alice")->sid(), alice.local().sid());

    // Data is sent in both directions, because a connection might work in one of them only.
    EXPECT_TRUE(send(alice, "back", {{}, QStringLiteral("t"), true}).ok());
    ASSERT_TRUE(bob.log->waitFor("data alice t back"));
    EXPECT_TRUE(send(bob, "welcome", {{}, QStringLiteral("t"), true}).ok());
    ASSERT_TRUE(alice.log->waitFor("data bob t welcome"));
    const auto camera = enableCamera(alice, true);
    ASSERT_TRUE(camera.ok());
    ASSERT_TRUE(camera.value());
    // Checked without a wait: the local event has been delivered by the time the completion
    // reports the publication.
    EXPECT_TRUE(alice.log->contains("local-published camera"));
    ASSERT_TRUE(bob.log->waitFor("published alice camera"));
    // Both sides must know the track by the same sid, which is what server-side commands such as
    // unpublishTrack go by.
    EXPECT_EQ(remote(bob, "alice", "camera")->sid(), camera.value()->sid());
}

TEST_P(RoomConformanceTest, LateJoinerReceivesTheTracksAlreadyPublished)
{
    Client &alice = join("alice");
    ASSERT_TRUE(enableCamera(alice, true).ok());
    // Carol joins after the camera is on, so its track reaches her with the state of the room.
    Client &carol = join("carol");

    ASSERT_TRUE(carol.log->waitFor("subscribed alice camera"));
    EXPECT_TRUE(carol.log->linesStartingWith("published").isEmpty()) << "present tracks are listed, not announced";
    // The size a camera has when the room options name none.
    EXPECT_EQ(remote(carol, "alice", "camera")->dimensions(), (VideoDimensions {1280, 720}));
    auto received = std::make_shared<FrameRecorder>();
    remoteVideo(carol, "alice", "camera")->addRenderer(received);
    // The synthetic camera runs on virtual time, so no frame would come from waiting alone.
    EXPECT_TRUE(captureUntil([&] { return received->count() > 0; }));
}

TEST_P(RoomConformanceTest, ServerEndsAConnectionWithItsReason)
{
    Client &alice = join("alice");
    // Each pass uses a fresh client under the same identity, which also shows that an ended
    // connection does not block the next join.
    for (const ErrorCode reason : {ErrorCode::ParticipantRemoved, ErrorCode::ServerShutdown, ErrorCode::NetworkLost}) {
        Client &bob = join("bob");
        ASSERT_TRUE(alice.log->waitFor("joined bob"));
        backend_->disconnect("bob", reason);

        ASSERT_TRUE(bob.log->waitFor("disconnected " + codeName(reason)));
        // One ending gives one event, whatever else is torn down with it.
        EXPECT_EQ(bob.log->linesStartingWith("disconnected").size(), 1);
        // Straight from Connected: the room did not ask to leave, so there is no Disconnecting.
        // NetworkLost ends the room here as well, because the connection was not interrupted
        // first.
        EXPECT_TRUE(bob.log->contains("state Disconnected<-Connected"));
        EXPECT_EQ(bob.room->connectionState(), ConnectionState::Disconnected);
        ASSERT_TRUE(alice.log->waitFor("left bob"));
        alice.log->clear();
    }

    Client &carol = join("carol");
    // Comes last, since it ends every connection in the room, alice's included.
    backend_->deleteRoom();
    ASSERT_TRUE(alice.log->waitFor("disconnected RoomDeleted"));
    ASSERT_TRUE(carol.log->waitFor("disconnected RoomDeleted"));
}

TEST_P(RoomConformanceTest, SameIdentityJoiningElsewhereEndsTheEarlierConnection)
{
    const auto clients = joinRooms(2);
    Client &firstAlice = *clients[0];
    Client &bob = *clients[1];
    bob.log->clear();

    // A new room with the identity of one that is still connected. The newcomer wins and the older
    // connection gets the reason.
    Client &secondAlice = join("alice");
    ASSERT_TRUE(firstAlice.log->waitFor("disconnected DuplicateIdentity"));
    EXPECT_EQ(secondAlice.room->connectionState(), ConnectionState::Connected);
    ASSERT_TRUE(bob.log->waitFor("joined alice"));
    // The old alice leaves before the new one joins, so bob at no time has two participants of one
    // identity.
    EXPECT_EQ(bob.log->lines(), (QStringList {"left alice", "joined alice"}));
    EXPECT_EQ(bob.room->remoteParticipant("alice")->sid(), secondAlice.local().sid());
}

TEST_P(RoomConformanceTest, InterruptedConnectionResumesOrJoinsAfresh)
{
    const auto clients = joinRooms(2);
    Client &alice = *clients[0];
    Client &bob = *clients[1];
    bob.log->clear();

    backend_->interrupt("bob");
    ASSERT_TRUE(bob.log->waitFor("reconnecting"));
    // Compared at this point because the next step adds lines of its own.
    EXPECT_EQ(bob.log->lines(), (QStringList {"state Reconnecting<-Connected", "reconnecting"}));
    // A send while reconnecting is refused with an error the caller can act on.
    EXPECT_EQ(errorCode(send(bob, "while away", {}).error()), ErrorCode::NotConnected);

    backend_->resume("bob");
    ASSERT_TRUE(bob.log->waitFor("reconnected"));
    // The first two lines are those of the interruption, checked above.
    EXPECT_EQ(bob.log->lines().mid(2), (QStringList {"state Connected<-Reconnecting", "reconnected"}));
    EXPECT_TRUE(send(bob, "back", {{}, QStringLiteral("t"), true}).ok());
    ASSERT_TRUE(alice.log->waitFor("data bob t back"));
    // A resumed session keeps its participant, so to the others nothing happened.
    EXPECT_FALSE(alice.log->contains("left bob"));

    // The server forgets bob while he is away: his resume finds no session, so he joins again.
    bob.log->clear();
    alice.log->clear();
    backend_->interrupt("bob");
    backend_->disconnect("bob", ErrorCode::NetworkLost);
    ASSERT_TRUE(bob.log->waitFor("reconnected"));
    // Bob's own log is the same as after a resume. The difference shows on alice's side alone,
    // where he leaves and joins.
    EXPECT_EQ(bob.log->lines(), (QStringList {"state Reconnecting<-Connected", "reconnecting",
                                              "state Connected<-Reconnecting", "reconnected"}));
    ASSERT_TRUE(alice.log->waitFor("joined bob"));
    EXPECT_EQ(alice.log->lines(), (QStringList {"left bob", "joined bob"}));
    // The fresh session has to carry data like the resumed one did.
    EXPECT_TRUE(send(bob, "again", {{}, QStringLiteral("t"), true}).ok());
    ASSERT_TRUE(alice.log->waitFor("data bob t again"));
}

TEST_P(RoomConformanceTest, FullReconnectJoinsAfreshAndBringsTheRoomUpToDate)
{
    const auto clients = joinRooms(3);
    Client &alice = *clients[0];
    Client &bob = *clients[1];
    const auto camera = enableCamera(alice, true);
    ASSERT_TRUE(camera.ok());
    // The token of alice has no metadata, so this value can reach the fresh session only if the
    // room sends it again.
    ASSERT_TRUE(await<void>([&](auto done) { alice.local().setMetadata(QStringLiteral("desk 4"), done); }).ok());
    ASSERT_TRUE(bob.log->waitFor("published alice camera"));
    ASSERT_TRUE(bob.log->waitFor("metadata alice desk 4"));
    const QString firstSid = alice.local().sid();
    // Both sids are kept to show later that the session and the publication are new ones.
    const QString firstCameraSid = camera.value()->sid();
    alice.log->clear();
    bob.log->clear();

    // While alice is away carol leaves and dave arrives.
    backend_->holdJoins();
    Client &dave = unconnected();
    // Dave's join is held just like alice's coming one, and both are let go together. Nothing
    // waits for his completion; he is judged by what alice sees.
    dave.room->connect(backend_->url(), backend_->token({"dave", "DAVE", {}, {}, {}}), std::nullopt, {});
    backend_->forceReconnect("alice");
    // Alice has to be away before carol is removed. Otherwise she would hear of it over the old
    // session, and the test would not show that the rejoin corrects her list.
    ASSERT_TRUE(alice.log->waitFor("reconnecting"));
    backend_->disconnect("carol", ErrorCode::ParticipantRemoved);
    // Once bob has heard of it, the server has dealt with the removal, so the session alice gets
    // after the release starts without carol.
    ASSERT_TRUE(bob.log->waitFor("left carol"));
    backend_->releaseJoins();

    ASSERT_TRUE(alice.log->waitFor("reconnected"));
    const QStringList lines = alice.log->lines();
    EXPECT_EQ(lines.mid(0, 2), (QStringList {"state Reconnecting<-Connected", "reconnecting"}));
    ASSERT_TRUE(lines.contains("left carol"));
    // The departure she missed is reported before she is told that she is back, so a handler of
    // reconnected finds a list that is up to date.
    EXPECT_LT(lines.indexOf("left carol"), lines.indexOf("reconnected"));
    // Dave and alice were released together and either may get in first, so his arrival has no
    // fixed place in her log.
    EXPECT_TRUE(alice.log->waitFor("joined dave"));
    EXPECT_FALSE(alice.log->contains("left bob"));
    EXPECT_TRUE(alice.log->linesStartingWith("disconnected").isEmpty());
    EXPECT_EQ(alice.room->connectionState(), ConnectionState::Connected);
    EXPECT_EQ(alice.local().identity(), "alice");
    EXPECT_NE(alice.local().sid(), firstSid);
    // Two are left: bob, and dave in carol's place. The count is polled because dave may arrive
    // after alice.
    ASSERT_TRUE(qv::test::waitUntil([&] { return alice.room->remoteParticipants().size() == 2; }, kPatience));
    EXPECT_TRUE(alice.room->remoteParticipant("bob"));
    EXPECT_TRUE(alice.room->remoteParticipant("dave"));

    // The camera is announced to the fresh session, which gives it a new sid.
    EXPECT_EQ(alice.log->linesStartingWith("local-"),
              (QStringList {"local-unpublished camera", "local-published camera"}));
    const auto publications = alice.local().localTrackPublications();
    ASSERT_EQ(publications.size(), 1u);
    EXPECT_EQ(publications.front()->name(), "camera");
    EXPECT_NE(publications.front()->sid(), firstCameraSid);
    // The same track object is published again, so renderers and the capture behind it need not be
    // set up anew.
    EXPECT_EQ(publications.front()->track(), camera.value()->track());

    // The others meet the fresh session with its camera and metadata.
    ASSERT_TRUE(bob.log->waitFor("joined alice"));
    // A missing line has the index -1, which would pass this comparison; the check that follows
    // makes sure it is there.
    EXPECT_LT(bob.log->lines().indexOf("left alice"), bob.log->lines().indexOf("joined alice"));
    EXPECT_TRUE(bob.log->contains("left alice"));
    ASSERT_TRUE(bob.log->waitFor("published alice camera"));
    const auto seen = remote(bob, "alice", "camera");
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->sid(), publications.front()->sid());
    // The metadata is sent again after the join, so bob may meet the fresh alice before she has
    // it.
    EXPECT_TRUE(qv::test::waitUntil(
        [&] { return bob.room->remoteParticipant("alice")->metadata() == QStringLiteral("desk 4"); }, kPatience));
    EXPECT_EQ(bob.room->remoteParticipant("alice")->sid(), alice.local().sid());

    // Messages both ways show that the fresh session also has working transport, beyond a correct
    // participant list.
    EXPECT_TRUE(send(alice, "after", {{}, QStringLiteral("t"), true}).ok());
    ASSERT_TRUE(bob.log->waitFor("data alice t after"));
    EXPECT_TRUE(send(bob, "welcome back", {{}, QStringLiteral("t"), true}).ok());
    ASSERT_TRUE(alice.log->waitFor("data bob t welcome back"));
}

TEST_P(RoomConformanceTest, FullReconnectTheServerRefusesEndsTheRoom)
{
    const auto clients = joinRooms(2);
    Client &alice = *clients[0];
    Client &bob = *clients[1];
    bob.log->clear();

    // Armed before the reconnect is asked for; the other way round the fresh join might slip
    // through.
    backend_->failNextJoin(ErrorCode::JoinFailure);
    backend_->forceReconnect("bob");
    ASSERT_TRUE(bob.log->waitFor("disconnected NetworkLost"));
    // No "failed" line and no JoinFailure: those belong to a connect call. A session that cannot
    // be restored ends as lost.
    EXPECT_EQ(bob.log->lines(), (QStringList {"state Reconnecting<-Connected", "reconnecting",
                                              "state Disconnected<-Reconnecting", "disconnected NetworkLost"}));
    EXPECT_TRUE(bob.room->remoteParticipants().empty());
    // The refusal concerns bob's session alone.
    EXPECT_EQ(alice.room->connectionState(), ConnectionState::Connected);
}

// --- Tracks -----------------------------------------------------------------------------------

TEST_P(RoomConformanceTest, CameraIsPublishedWithTheRoomDefaultsAndItsFramesReachSubscribers)
{
    RoomOptions options;
    // No device and no position are named, so any camera will do. 640x480 differs from the
    // 1280x720 used without options, which shows that these are the values applied.
    options.defaultCameraCaptureOptions = {std::nullopt, CameraPosition::Unspecified, {640, 480}, 30};
    options.defaultVideoPublishOptions.encoding = VideoEncoding {800000, 30};
    // A second, smaller layer, so that bob could receive either 320x240 or the full 640x480.
    options.defaultVideoPublishOptions.simulcastLayers = {{{320, 240}, {150000, 15}}};
    options.defaultVideoPublishOptions.degradationPreference = DegradationPreference::MaintainFramerate;
    // Only alice gets the options; what bob sees of them has to come through the server.
    Client &alice = join("alice", options);
    Client &bob = join("bob");

    const auto camera = enableCamera(alice, true);
    ASSERT_TRUE(camera.ok()) << camera.error().message.toStdString();
    const auto publication = camera.value();
    EXPECT_EQ(publication->name(), "camera");
    EXPECT_EQ(publication->source(), TrackSource::Camera);
    // The publication reports the options really used, which are the room's since enableCamera
    // passes none.
    EXPECT_EQ(publication->videoPublishOptions(), options.defaultVideoPublishOptions);
    EXPECT_EQ(publication->dimensions(), (VideoDimensions {640, 480}));
    const auto track = std::static_pointer_cast<LocalVideoTrack>(publication->track());
    const auto capturer = std::dynamic_pointer_cast<CameraCapturer>(track->capturer());
    // Checked because a failed cast gives null, and the options are read from it next.
    ASSERT_TRUE(capturer);
    EXPECT_EQ(capturer->options(), options.defaultCameraCaptureOptions);
    EXPECT_TRUE(alice.log->contains("local-published camera"));

    ASSERT_TRUE(bob.log->waitFor("subscribed alice camera"));
    EXPECT_EQ(bob.log->linesStartingWith("published"), (QStringList {"published alice camera"}));
    const auto seen = remote(bob, "alice", "camera");
    EXPECT_EQ(seen->dimensions(), (VideoDimensions {640, 480}));
    EXPECT_EQ(seen->source(), TrackSource::Camera);
    const auto received = remoteVideo(bob, "alice", "camera");
    ASSERT_TRUE(received);
    // Both ends use the sid the server gave the publication.
    EXPECT_EQ(received->sid(), publication->sid());

    auto preview = std::make_shared<FrameRecorder>();
    auto remoteView = std::make_shared<FrameRecorder>();
    track->addRenderer(preview);
    received->addRenderer(remoteView);
    // Frames come at 30 a second, so 100 ms of virtual time hold three of them, and the preview
    // has them when the call returns.
    advance(100ms);
    EXPECT_GE(preview->count(), 3) << "the local preview gets every frame as it is captured";
    // Waits for the width and not just for a frame, as the 320x240 layer may arrive first.
    ASSERT_TRUE(captureUntil([&] { return remoteView->lastSize().width == 640; })) << "the top layer, as bob asks";
    const qv::VideoFrame first = remoteView->last();
    EXPECT_EQ(first.height(), 480);

    // Counting from here makes the wait end on a frame newer than `first`, so the two can be
    // compared.
    const int before = remoteView->count();
    ASSERT_TRUE(captureUntil([&] { return remoteView->count() > before; }));
    EXPECT_FALSE(samePixels(first, remoteView->last())) << "the synthetic camera moves";
    EXPECT_GT(remoteView->last().timestampUs(), first.timestampUs());
}

// Lists the cameras of `listed`, none of which opens, as a camera another program holds.
class UnopenableCameras final : public CaptureDevices {
public:
    explicit UnopenableCameras(std::shared_ptr<CaptureDevices> listed)
        : listed_(std::move(listed))
    {}

    std::vector<CameraDevice> cameras() override { return listed_->cameras(); }
    qv::Result<std::unique_ptr<VideoSource>> openCamera(const CameraDevice &device,
                                                        const CameraCaptureOptions &) override
    {
        return makeError(ErrorCode::DeviceUnavailable, QStringLiteral("the camera %1 is busy").arg(device.name));
    }
    // Screens pass through to the wrapped devices, so opening a camera is the one thing that
    // fails.
    qv::Result<std::vector<ScreenCaptureSource>> screenSources(ScreenCaptureSource::Kind kind,
                                                               bool includeCurrentApplication) override
    {
        return listed_->screenSources(kind, includeCurrentApplication);
    }
    qv::Result<std::unique_ptr<VideoSource>> openScreen(const ScreenCaptureSource &source,
                                                        const ScreenShareCaptureOptions &options) override
    {
        return listed_->openScreen(source, options);
    }

private:
    const std::shared_ptr<CaptureDevices> listed_;
};

// The cameras a room finds when no test installs any: the machine's, which here are none.
TEST_P(RoomConformanceTest, WithoutACameraTurningItOnPublishesNothing)
{
    if (!QMediaDevices::videoInputs().isEmpty())
        GTEST_SKIP() << "this machine has a camera";
    Client &alice = join("alice");
    Client &bob = join("bob");
    // Bob must know alice before she sends, as his log names the sender of the data and his view
    // of her tracks is read below.
    ASSERT_TRUE(waitForParticipants(bob, 1));
    // Synthetic cameras only on exactly "1".
    for (const std::optional<std::string> &value :
         {std::optional<std::string>(), std::optional<std::string>("0"), std::optional<std::string>("true")}) {
        // Set before the devices are reset, so that the default devices see this pass's value. The
        // variable is put back at the end of the pass.
        const qv::test::ScopedEnvironment synthetic("QUORVANE_SYNTHETIC_CAMERAS", value);
        setCaptureDevices(nullptr);
        const std::string label = value.value_or("unset");
        EXPECT_TRUE(CameraCapturer::captureDevices().empty()) << label;

        const auto camera = enableCamera(alice, true);
        // Having no camera is not an error: the call succeeds and its publication is null.
        ASSERT_TRUE(camera.ok()) << label << ": " << camera.error().message.toStdString();
        EXPECT_FALSE(camera.value()) << label;
        EXPECT_TRUE(alice.local().localTrackPublications().empty()) << label;
        EXPECT_FALSE(alice.log->contains("local-published camera")) << label;
        // Anything published before the data would have reached bob before it.
        EXPECT_TRUE(send(alice, "after", {{}, QStringLiteral("t"), true}).ok());
        ASSERT_TRUE(bob.log->waitFor("data alice t after"));
        EXPECT_TRUE(bob.room->remoteParticipant("alice")->remoteTrackPublications().empty()) << label;
        EXPECT_TRUE(bob.log->linesStartingWith("published").isEmpty()) << label;
        // Every pass sends the same text, so an old line left here would satisfy the next wait at
        // once.
        bob.log->clear();
    }
    EXPECT_EQ(alice.room->connectionState(), ConnectionState::Connected);

    // A camera that is listed but does not open is a fault.
    devices_->setCameras({{"broken", "Broken camera", CameraPosition::Front}});
    // The wrapper lists what the synthetic devices list, here the one camera set above.
    setCaptureDevices(std::make_shared<UnopenableCameras>(devices_));
    const auto broken = enableCamera(alice, true);
    // An error this time, and not success with a null publication, so an application can tell a
    // busy camera from none at all.
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(errorCode(broken.error()), ErrorCode::DeviceUnavailable);
    EXPECT_TRUE(alice.local().localTrackPublications().empty());
}

TEST_P(RoomConformanceTest, SyntheticCamerasOnRequestPublishMovingFrames)
{
    const qv::test::ScopedEnvironment synthetic("QUORVANE_SYNTHETIC_CAMERAS", "1");
    // Taking the installed devices away makes the room choose its own, which the variable set
    // above turns into synthetic ones.
    setCaptureDevices(nullptr);
    QStringList ids;
    for (const auto &camera : CameraCapturer::captureDevices())
        ids << camera.deviceId;
    EXPECT_EQ(ids, (QStringList {"synthetic-front", "synthetic-back"}));

    Client &alice = join("alice");
    Client &bob = join("bob");
    const auto camera = enableCamera(alice, true);
    ASSERT_TRUE(camera.ok()) << camera.error().message.toStdString();
    ASSERT_TRUE(camera.value());
    ASSERT_TRUE(bob.log->waitFor("subscribed alice camera"));
    const auto received = remoteVideo(bob, "alice", "camera");
    ASSERT_TRUE(received);
    auto view = std::make_shared<FrameRecorder>();
    received->addRenderer(view);
    // These cameras keep real time: frames come without the test moving the clock.
    ASSERT_TRUE(view->waitForFrames(1));
    const qv::VideoFrame first = view->last();
    // Polls until a frame differs from the first one, so two equal frames in a row do not fail the
    // test.
    ASSERT_TRUE(qv::test::waitUntil([&] { return !samePixels(first, view->last()); }, kPatience)) << "the frames move";
}

TEST_P(RoomConformanceTest, MutingReachesEveryoneAndStopsTheFrames)
{
    Client &alice = join("alice");
    Client &bob = join("bob");
    const auto camera = enableCamera(alice, true).value();
    const auto track = std::static_pointer_cast<LocalVideoTrack>(camera->track());
    ASSERT_TRUE(bob.log->waitFor("subscribed alice camera"));
    // Attached before the camera is turned off, while the virtual clock has not moved since the
    // publish.
    auto preview = std::make_shared<FrameRecorder>();
    track->addRenderer(preview);

    const auto off = enableCamera(alice, false);
    ASSERT_TRUE(off.ok());
    // The same object comes back, so an application can keep its publication across off and on.
    EXPECT_EQ(off.value(), camera) << "turning the camera off mutes its publication";
    EXPECT_TRUE(camera->isMuted());
    EXPECT_FALSE(track->isStarted()) << "a muted camera does not capture";
    // The last field of these lines is the new state, 1 for muted and 0 for unmuted.
    EXPECT_TRUE(alice.log->contains("muted alice camera 1"));
    ASSERT_TRUE(bob.log->waitFor("muted alice camera 1"));
    EXPECT_TRUE(remote(bob, "alice", "camera")->isMuted());
    EXPECT_TRUE(remoteVideo(bob, "alice", "camera")->isMuted());
    advance(200ms);
    // No virtual time passed before the mute, so a frame counted here would have been captured
    // during the 200 ms after it.
    EXPECT_EQ(preview->count(), 0);

    auto received = std::make_shared<FrameRecorder>();
    // The subscriber's track stays in place while muted, and a renderer added now gets its frames
    // once the camera is back on.
    remoteVideo(bob, "alice", "camera")->addRenderer(received);
    EXPECT_EQ(enableCamera(alice, true).value(), camera);
    ASSERT_TRUE(bob.log->waitFor("muted alice camera 0"));
    // Frames after unmuting show that the capture was started again, not only the flag changed.
    EXPECT_TRUE(captureUntil([&] { return received->count() > 0; }));

    const auto microphone = enableMicrophone(alice, true);
    ASSERT_TRUE(microphone.ok());
    EXPECT_EQ(microphone.value()->source(), TrackSource::Microphone);
    EXPECT_EQ(microphone.value()->audioPublishOptions(), alice.room->options().defaultAudioPublishOptions);
    ASSERT_TRUE(bob.log->waitFor("subscribed alice microphone"));
    EXPECT_TRUE(enableMicrophone(alice, false).ok());
    ASSERT_TRUE(bob.log->waitFor("muted alice microphone 1"));
    const auto voice = std::static_pointer_cast<LocalAudioTrack>(microphone.value()->track());
    // Unmutes through the track and not through the participant. The publication and the other
    // side must follow either way.
    EXPECT_TRUE(await<void>([&](auto done) { voice->unmute(done); }).ok());
    ASSERT_TRUE(bob.log->waitFor("muted alice microphone 0"));
    EXPECT_FALSE(microphone.value()->isMuted());
}

TEST_P(RoomConformanceTest, RemoteAudioVolumeIsClamped)
{
    Client &alice = join("alice");
    Client &bob = join("bob");
    ASSERT_TRUE(enableMicrophone(alice, true).ok());
    ASSERT_TRUE(bob.log->waitFor("subscribed alice microphone"));
    const auto audio = std::dynamic_pointer_cast<RemoteAudioTrack>(remote(bob, "alice", "microphone")->track());
    ASSERT_TRUE(audio);
    EXPECT_EQ(audio->volume(), 1.0);
    // Pairs of the volume set and the volume kept: 7.0 comes down to 1.0 and -1.0 up to 0.0. NaN
    // compares false with every number, so bounds checks alone can let it through; here it must
    // end as silence.
    for (const auto &[given, kept] : std::vector<std::pair<double, double>> {
             {0.0, 0.0}, {0.4, 0.4}, {7.0, 1.0}, {-1.0, 0.0}, {std::nan(""), 0.0}}) {
        audio->setVolume(given);
        EXPECT_EQ(audio->volume(), kept) << given;
    }
}

TEST_P(RoomConformanceTest, CameraMovesToTheDeviceItsOptionsName)
{
    // One layer: simulcast layers are planned for the size published (1280x720 here), and a
    // 320x240 capture would reach a subscriber only through the lowest of them.
    RoomOptions options;
    options.defaultVideoPublishOptions.simulcast = false;
    Client &alice = join("alice", options);
    Client &bob = join("bob");
    const auto camera = enableCamera(alice, true).value();
    // The capturer is kept across the calls below, because moving to another device must change
    // this object and not replace it.
    const auto capturer = std::static_pointer_cast<CameraCapturer>(
        std::static_pointer_cast<LocalVideoTrack>(camera->track())->capturer());
    // With no device named, the front camera is chosen.
    EXPECT_EQ(capturer->device()->deviceId, "synthetic-front");

    // The device is named by its id, so the position is left open. The smaller size lets the test
    // recognise frames of the new camera.
    const CameraCaptureOptions back {QStringLiteral("synthetic-back"), CameraPosition::Unspecified, {320, 240}, 15};
    EXPECT_EQ(enableCamera(alice, true, back).value(), camera) << "the same publication moves";
    EXPECT_EQ(capturer->device()->deviceId, "synthetic-back");
    ASSERT_TRUE(bob.log->waitFor("subscribed alice camera"));
    auto received = std::make_shared<FrameRecorder>();
    remoteVideo(bob, "alice", "camera")->addRenderer(received);
    // A width of 320 can come only from the second set of options, so the subscriber really
    // receives the camera that was moved to.
    ASSERT_TRUE(captureUntil([&] { return received->lastSize().width == 320; }));

    // From the back camera this goes to the front one, without any options being given.
    EXPECT_TRUE(capturer->switchCameraPosition().ok());
    EXPECT_EQ(capturer->device()->position, CameraPosition::Front);
    const CameraCaptureOptions missing {QStringLiteral("no-such-camera"), CameraPosition::Unspecified, {320, 240}, 15};
    const auto failed = enableCamera(alice, true, missing);
    ASSERT_FALSE(failed.ok());
    // A device that was named and is not there is an error; the room does not settle for another
    // camera.
    EXPECT_EQ(errorCode(failed.error()), ErrorCode::DeviceUnavailable);
}

TEST_P(RoomConformanceTest, WithdrawnTracksLeaveTheirSubscribers)
{
    Client &alice = join("alice");
    Client &bob = join("bob");

    // A track fed by the caller, published with options of its own.
    const auto screen = LocalVideoTrack::createBufferTrack("screen", TrackSource::ScreenShareVideo, {320, 180}, 15);
    VideoPublishOptions options;
    options.name = QStringLiteral("screen");
    // Screen tracks have an encoding of their own, apart from the one for cameras.
    options.screenShareEncoding = VideoEncoding {3000000, 15};
    options.simulcast = false;
    options.preferredCodec = VideoCodec::H264;
    options.degradationPreference = DegradationPreference::MaintainResolution;
    const auto published = await<std::shared_ptr<LocalTrackPublication>>(
        [&](auto done) { alice.local().publishVideoTrack(screen, options, done); });
    ASSERT_TRUE(published.ok());
    // Options given with the call are kept whole and not merged with the room's defaults.
    EXPECT_EQ(published.value()->videoPublishOptions(), options);
    EXPECT_TRUE(screen->isStarted()) << "publishing starts the capture";
    const auto twice = await<std::shared_ptr<LocalTrackPublication>>(
        [&](auto done) { alice.local().publishVideoTrack(screen, options, done); });
    // A track can have one publication at a time, and the second attempt must leave the first as
    // it is.
    EXPECT_EQ(errorCode(twice.error()), ErrorCode::InvalidState);

    ASSERT_TRUE(bob.log->waitFor("subscribed alice screen"));
    EXPECT_EQ(remote(bob, "alice", "screen")->source(), TrackSource::ScreenShareVideo);
    auto received = std::make_shared<FrameRecorder>();
    remoteVideo(bob, "alice", "screen")->addRenderer(received);
    // The caller's frames, each newer than the last, until one arrives.
    std::int64_t stamp = 42;
    // Frames sent before the subscriber is ready may be lost, so the picture is sent on each poll
    // until one comes through.
    ASSERT_TRUE(qv::test::waitUntil(
        [&] {
            std::static_pointer_cast<BufferCapturer>(screen->capturer())->capture(solidFrame(320, 180, Qt::red, stamp));
            // In microseconds, so 33 ms apart: 42, 33042, 66042.
            stamp += 33'000;
            return received->count() > 0;
        },
        kPatience));
    // The centre is well away from the edges. The picture may have been encoded on its way, so the
    // colour is checked by thresholds and not as exactly 255 and 0.
    const QColor centre = received->last().toImage().pixelColor(160, 90);
    EXPECT_GT(centre.red(), 200) << "the caller's picture arrives";
    EXPECT_LT(centre.green(), 60);

    EXPECT_TRUE(await<void>([&](auto done) { alice.local().unpublish(published.value(), done); }).ok());
    EXPECT_TRUE(alice.log->contains("local-unpublished screen"));
    EXPECT_FALSE(screen->isStarted()) << "the room stops tracks it unpublishes";
    // The sid belonged to the publication and goes with it, which leaves the track as it was
    // before it was published.
    EXPECT_TRUE(screen->sid().isEmpty());
    ASSERT_TRUE(bob.log->waitFor("unpublished alice screen"));
    // Starts at the unsubscribed line, since what came before it differs from run to run. The
    // track is taken away before its publication.
    EXPECT_EQ(bob.log->lines().mid(bob.log->lines().indexOf("unsubscribed alice screen")),
              (QStringList {"unsubscribed alice screen", "unpublished alice screen"}));

    // The server may withdraw a track too; the camera can be turned on again afterwards.
    const auto camera = enableCamera(alice, true).value();
    ASSERT_TRUE(bob.log->waitFor("subscribed alice camera"));
    // Withdrawn from outside: alice made no call, so she learns of it by the event alone.
    backend_->unpublishTrack("alice", camera->sid());
    ASSERT_TRUE(alice.log->waitFor("local-unpublished camera"));
    ASSERT_TRUE(bob.log->waitFor("unpublished alice camera"));
    EXPECT_TRUE(alice.local().trackPublications().empty());
    const auto again = enableCamera(alice, true);
    ASSERT_TRUE(again.ok());
    // A new publication with a new sid, where a camera that was only muted would return the old
    // one.
    EXPECT_NE(again.value()->sid(), camera->sid());
}

TEST_P(RoomConformanceTest, ScreenShareCapturesTheChosenSource)
{
    Client &alice = join("alice");
    Client &bob = join("bob");
    const auto windows = ScreenCapturer::sources(ScreenCaptureSource::Kind::Window, true);
    ASSERT_TRUE(windows.ok());
    // Fatal, because the first window is taken next.
    ASSERT_FALSE(windows.value().empty());
    // A copy, which is still usable after the list of windows is emptied below.
    const ScreenCaptureSource window = windows.value().front();

    ScreenShareCaptureOptions capture;
    capture.dimensions = {1280, 720};
    capture.fps = 15;
    capture.includeCurrentApplication = true;
    // Set to values unlike the defaults, so that the comparison of options below would notice a
    // member left behind.
    capture.excludedWindowIds = {7, 9};
    const auto track = LocalVideoTrack::createScreenShareTrack("screen", window, capture);
    const auto capturer = std::dynamic_pointer_cast<ScreenCapturer>(track->capturer());
    // Null here would mean that the track was not given a screen capturer.
    ASSERT_TRUE(capturer);
    EXPECT_EQ(capturer->source(), window);
    EXPECT_EQ(capturer->options(), capture);
    EXPECT_FALSE(track->reportsStatistics());
    ASSERT_TRUE(await<std::shared_ptr<LocalTrackPublication>>([&](auto done) {
                    alice.local().publishVideoTrack(track, std::nullopt, done);
                }).ok());
    ASSERT_TRUE(bob.log->waitFor("subscribed alice screen"));
    auto received = std::make_shared<FrameRecorder>();
    remoteVideo(bob, "alice", "screen")->addRenderer(received);
    // The capture size was asked for as 1280x720, and this is its full width arriving at the
    // subscriber.
    ASSERT_TRUE(captureUntil([&] { return received->lastSize().width == 1280; }));

    // The window disappears between being chosen and being shared.
    devices_->setWindows({});
    // Creating the track still works, because the source is opened at publishing; that is where
    // the error appears.
    const auto closed = LocalVideoTrack::createScreenShareTrack("screen-2", window, capture);
    const auto failed = await<std::shared_ptr<LocalTrackPublication>>(
        [&](auto done) { alice.local().publishVideoTrack(closed, std::nullopt, done); });
    ASSERT_FALSE(failed.ok()) << "a window that went away cannot be shared";
    EXPECT_EQ(errorCode(failed.error()), ErrorCode::NotFound);
}

TEST_P(RoomConformanceTest, SubscriptionCanBeChosenByHand)
{
    Client &alice = join("alice");
    ConnectOptions manual;
    manual.autoSubscribe = false;
    // Only carol turns automatic subscription off. Alice keeps the default, which is to subscribe.
    Client &carol = join("carol", {}, manual);
    ASSERT_TRUE(enableCamera(alice, true).ok());
    // Waits for the announcement, as a subscription will not follow by itself.
    ASSERT_TRUE(carol.log->waitFor("published alice camera"));
    const auto publication = remote(carol, "alice", "camera");
    EXPECT_FALSE(publication->isSubscribed());
    // Without a subscription there is a publication with its name and sid, but no track to render.
    EXPECT_FALSE(publication->track());

    EXPECT_TRUE(await<void>([&](auto done) { publication->setSubscribed(true, done); }).ok());
    // The completion tells that the request was taken; the event tells that the track is there, so
    // the track is used only after it.
    ASSERT_TRUE(carol.log->waitFor("subscribed alice camera"));
    EXPECT_TRUE(publication->isSubscribed());
    auto received = std::make_shared<FrameRecorder>();
    std::static_pointer_cast<RemoteVideoTrack>(publication->track())->addRenderer(received);
    EXPECT_TRUE(captureUntil([&] { return received->count() > 0; }));

    // High is what a subscription starts with, so the change to Low is visible.
    EXPECT_EQ(publication->videoQuality(), VideoQuality::High);
    EXPECT_TRUE(await<void>([&](auto done) { publication->setVideoQuality(VideoQuality::Low, done); }).ok());
    EXPECT_EQ(publication->videoQuality(), VideoQuality::Low);

    EXPECT_TRUE(await<void>([&](auto done) { publication->setSubscribed(false, done); }).ok());
    ASSERT_TRUE(carol.log->waitFor("unsubscribed alice camera"));
    // The publication outlives its track and can be subscribed to again later.
    EXPECT_FALSE(publication->track());
    // One line in all, the one asked for: nothing was subscribed automatically at the start.
    EXPECT_EQ(carol.log->linesStartingWith("subscribed").size(), 1);
}

// A subscription changed by hand after the signal connection was interrupted and resumed still
// brings the track: the resumed session negotiates like the first one.
TEST_P(RoomConformanceTest, SubscriptionChosenAfterAResumedConnection)
{
    Client &alice = join("alice");
    ConnectOptions manual;
    manual.autoSubscribe = false;
    Client &carol = join("carol", {}, manual);
    ASSERT_TRUE(enableCamera(alice, true).ok());
    ASSERT_TRUE(carol.log->waitFor("published alice camera"));
    const auto publication = remote(carol, "alice", "camera");
    EXPECT_TRUE(await<void>([&](auto done) { publication->setSubscribed(true, done); }).ok());
    ASSERT_TRUE(carol.log->waitFor("subscribed alice camera"));
    // Unsubscribing before the interruption makes the resumed session negotiate the track anew,
    // and not merely carry on with one that was running.
    EXPECT_TRUE(await<void>([&](auto done) { publication->setSubscribed(false, done); }).ok());
    ASSERT_TRUE(carol.log->waitFor("unsubscribed alice camera"));

    // The log already holds a "subscribed" line from the first round, which would end the last
    // wait too early.
    carol.log->clear();
    backend_->interrupt("carol");
    ASSERT_TRUE(carol.log->waitFor("reconnecting"));
    backend_->resume("carol");
    ASSERT_TRUE(carol.log->waitFor("reconnected"));

    // Uses the publication object from before the interruption, which a resumed session keeps
    // valid.
    EXPECT_TRUE(await<void>([&](auto done) { publication->setSubscribed(true, done); }).ok());
    ASSERT_TRUE(carol.log->waitFor("subscribed alice camera"));
    auto received = std::make_shared<FrameRecorder>();
    std::static_pointer_cast<RemoteVideoTrack>(publication->track())->addRenderer(received);
    // The event alone could come from signalling. A frame shows that the media flows too.
    EXPECT_TRUE(captureUntil([&] { return received->count() > 0; }));
}

TEST_P(RoomConformanceTest, AdaptiveStreamReceivesTheLayerTheRenderersShow)
{
    RoomOptions publisherOptions;
    publisherOptions.defaultCameraCaptureOptions.dimensions = {1280, 720};
    // Together with the full 1280x720 this gives three layers: 320x180 for Low, 640x360 for Medium
    // and the full size for High.
    publisherOptions.defaultVideoPublishOptions.simulcastLayers = {{{640, 360}, {500000, 30}},
                                                                   {{320, 180}, {150000, 15}}};
    Client &alice = join("alice", publisherOptions);
    RoomOptions adaptive;
    adaptive.adaptiveStream = true;
    Client &bob = join("bob", adaptive);
    // Carol has the default options and serves as the comparison at the end.
    Client &carol = join("carol");
    ASSERT_TRUE(enableCamera(alice, true).ok());
    ASSERT_TRUE(bob.log->waitFor("subscribed alice camera"));
    ASSERT_TRUE(carol.log->waitFor("subscribed alice camera"));
    const auto publication = remote(bob, "alice", "camera");
    const auto track = remoteVideo(bob, "alice", "camera");

    // Without a renderer there is no size to choose by, so the best layer stays selected.
    EXPECT_EQ(publication->videoQuality(), VideoQuality::High) << "nothing shows it yet";
    struct Case {
        VideoDimensions shown;
        VideoQuality expected;
    };
    // The smallest layer that covers the view is chosen. 320x180 fits Low exactly, 600x300 needs
    // 640x360 and so Medium, and 1920x1080 is larger than every layer and gets the largest.
    for (const auto &c : {Case {{320, 180}, VideoQuality::Low}, Case {{600, 300}, VideoQuality::Medium},
                          Case {{1280, 720}, VideoQuality::High}, Case {{1920, 1080}, VideoQuality::High}}) {
        auto view = std::make_shared<FrameRecorder>(c.shown);
        track->addRenderer(view);
        // Read without a wait, since adding a renderer settles the quality at once on this side.
        EXPECT_EQ(publication->videoQuality(), c.expected) << c.shown.width;
        // Removed again so that the next size is judged alone.
        track->removeRenderer(view);
    }
    auto watcher = std::make_shared<FrameRecorder>(); // asks for nothing
    track->addRenderer(watcher);
    // A renderer that names no size counts like none at all, so the quality is back at High after
    // the last case.
    EXPECT_EQ(publication->videoQuality(), VideoQuality::High);

    auto small = std::make_shared<FrameRecorder>(VideoDimensions {320, 180});
    remoteVideo(carol, "alice", "camera")->addRenderer(small);
    EXPECT_EQ(remote(carol, "alice", "camera")->videoQuality(), VideoQuality::High) << "carol has no adaptive stream";
}

TEST_P(RoomConformanceTest, PublishingNeedsPermission)
{
    Grant limited {"alice", "Alice", {}, {}, {}};
    // The list names the sources that are allowed, so leaving out the microphone forbids it.
    limited.permissions.canPublishSources = {TrackSource::Camera};
    limited.permissions.canPublishData = false;
    limited.permissions.canUpdateMetadata = false;
    Client &alice = joinWith(limited);
    // The permissions come with the token, and the participant knows them before it tries
    // anything.
    EXPECT_EQ(alice.local().permissions(), limited.permissions);

    // The allowed source first, to show that the refusals below are not a general failure to
    // publish.
    EXPECT_TRUE(enableCamera(alice, true).ok());
    const auto microphone = enableMicrophone(alice, true);
    EXPECT_EQ(errorCode(microphone.error()), ErrorCode::PermissionDenied);
    EXPECT_EQ(errorCode(send(alice, "x", {}).error()), ErrorCode::PermissionDenied);
    const auto metadata = await<void>([&](auto done) { alice.local().setMetadata("{}", done); });
    EXPECT_EQ(errorCode(metadata.error()), ErrorCode::PermissionDenied);
    // A refused change must not be visible locally either; the value is still the one from the
    // token.
    EXPECT_TRUE(alice.local().metadata().isEmpty());
    const auto name = await<void>([&](auto done) { alice.local().setName("Eve", done); });
    // The name falls under the same permission as the metadata.
    EXPECT_EQ(errorCode(name.error()), ErrorCode::PermissionDenied);
    EXPECT_EQ(alice.local().name(), "Alice");
}

// --- Data and byte streams --------------------------------------------------------------------

TEST_P(RoomConformanceTest, DataReachesEveryoneOrTheNamedIdentities)
{
    const auto clients = joinRooms(3);
    Client &alice = *clients[0];
    Client &bob = *clients[1];
    Client &carol = *clients[2];

    EXPECT_TRUE(send(alice, "hello", {{}, QStringLiteral("qv-room"), true}).ok());
    // Sent between two messages for everyone, so that its absence from bob's log shows between
    // lines he did receive.
    EXPECT_TRUE(send(alice, "psst", {{QStringLiteral("carol")}, QStringLiteral("chat"), true}).ok());
    EXPECT_TRUE(send(alice, "bye", {{}, QStringLiteral("classroom"), false}).ok());
    ASSERT_TRUE(bob.log->waitFor("data alice classroom bye"));
    ASSERT_TRUE(carol.log->waitFor("data alice classroom bye"));
    // Bob has no chat line, since that message named carol alone. The two others are in the order
    // they were sent.
    EXPECT_EQ(bob.log->linesStartingWith("data"),
              (QStringList {"data alice qv-room hello", "data alice classroom bye"}));
    EXPECT_EQ(carol.log->linesStartingWith("data"),
              (QStringList {"data alice qv-room hello", "data alice chat psst", "data alice classroom bye"}));
    EXPECT_TRUE(alice.log->linesStartingWith("data").isEmpty()) << "a sender does not hear itself";

    // Sent by the server and not by a participant, so there is no sender to leave out and alice
    // gets it too. The log shows such data with <server> in the place of an identity.
    backend_->sendServerData("notice", "classroom", {});
    ASSERT_TRUE(alice.log->waitFor("data <server> classroom notice"));
    ASSERT_TRUE(bob.log->waitFor("data <server> classroom notice"));
}

// A participant that may not subscribe (a recorder of data, say) is still in the room: data
// reaches it both ways, and it is seen to come and go. LiveKit makes its publisher connection the
// primary one.
TEST_P(RoomConformanceTest, OneThatMayNotSubscribeExchangesDataAndIsSeenToLeave)
{
    Client &alice = join("alice");
    ParticipantPermissions listenOnly;
    listenOnly.canSubscribe = false;
    // Joined with the restricted permissions in its token, so the restriction applies from the
    // start of the session.
    Client &recorder = joinWith({QStringLiteral("recorder"), QStringLiteral("Recorder"), {}, {}, listenOnly});
    ASSERT_TRUE(alice.log->waitFor("joined recorder"));
    // Being unable to subscribe to tracks does not hide the other participants.
    EXPECT_EQ(identities(recorder.room->remoteParticipants()), (QStringList {"alice"}));

    EXPECT_TRUE(send(alice, "to the recorder", {{}, QStringLiteral("t"), true}).ok());
    ASSERT_TRUE(recorder.log->waitFor("data alice t to the recorder"));
    // The last option is false here and true above, so the two directions also try both of its
    // values.
    EXPECT_TRUE(send(recorder, "from the recorder", {{}, QStringLiteral("t"), false}).ok());
    ASSERT_TRUE(alice.log->waitFor("data recorder t from the recorder"));

    ASSERT_TRUE(await<void>([&](auto done) { recorder.room->disconnect(done); }).ok());
    ASSERT_TRUE(alice.log->waitFor("left recorder"));
}

// Turns the callbacks of a byte stream into lines of text that tests compare as a list. The
// callbacks may run on another thread than the test, so the lines are reached only under the lock.
class StreamRecorder final : public ByteStreamHandler {
public:
    void onByteStreamOpened(const ByteStreamInfo &info, const QString &sender) override
    {
        // All four values are put in by one call, so a percent sign inside one of them is not
        // taken for a place to fill. A stream without a name shows as a dash.
        add(QStringLiteral("open %1 %2 %3 %4").arg(info.topic, sender, info.mimeType, info.name.value_or("-")));
    }
    void onByteStreamChunk(const QString &, const QByteArray &chunk) override
    {
        // The chunk is read as UTF-8, which suits the short texts these tests send as bytes.
        add(QStringLiteral("chunk ") + QString::fromUtf8(chunk));
    }
    void onByteStreamClosed(const QString &, const std::optional<QString> &reason) override
    {
        // A normal close has no reason and shows as "none", so it differs from a close with an
        // empty one.
        add(QStringLiteral("close ") + reason.value_or(QStringLiteral("none")));
    }
    QStringList lines() const
    {
        // The list is copied while the lock is held, so the caller can read it while more lines
        // come in.
        std::lock_guard guard(lock_);
        return lines_;
    }

private:
    void add(const QString &line)
    {
        std::lock_guard guard(lock_);
        lines_ << line;
    }
    mutable std::mutex lock_;
    QStringList lines_;
};

TEST_P(RoomConformanceTest, ByteStreamReachesOnlyItsDestination)
{
    const auto clients = joinRooms(3);
    Client &alice = *clients[0];
    Client &bob = *clients[1];
    Client &carol = *clients[2];
    auto bobStreams = std::make_shared<StreamRecorder>();
    auto carolStreams = std::make_shared<StreamRecorder>();
    ASSERT_TRUE(bob.room->registerByteStreamHandler("qv-screen-audio", bobStreams).ok());
    ASSERT_TRUE(carol.room->registerByteStreamHandler("qv-screen-audio", carolStreams).ok());
    // A topic has one handler per room. The second is turned away and the first stays, as bob's
    // recorder shows further down.
    EXPECT_EQ(errorCode(bob.room->registerByteStreamHandler("qv-screen-audio", carolStreams).error()),
              ErrorCode::InvalidState);

    StreamByteOptions options;
    options.topic = QStringLiteral("qv-screen-audio");
    options.destinationIdentities = {QStringLiteral("bob")};
    const auto opened =
        await<std::shared_ptr<ByteStreamWriter>>([&](auto done) { alice.local().streamBytes(options, done); });
    ASSERT_TRUE(opened.ok());
    const auto writer = opened.value();
    // The type a stream has when the options name none.
    EXPECT_EQ(writer->info().mimeType, "application/octet-stream");
    EXPECT_FALSE(writer->info().id.isEmpty());
    EXPECT_TRUE(await<void>([&](auto done) { writer->write("pcm-1", done); }).ok());
    EXPECT_TRUE(await<void>([&](auto done) { writer->write("pcm-2", done); }).ok());
    EXPECT_TRUE(await<void>([&](auto done) { writer->close(std::nullopt, done); }).ok());
    // A closed writer refuses more data with an error instead of opening the stream again.
    EXPECT_EQ(errorCode(await<void>([&](auto done) { writer->write("late", done); }).error()), ErrorCode::InvalidState);

    // Four lines: the opening, two chunks and the close.
    ASSERT_TRUE(qv::test::waitUntil([&] { return bobStreams->lines().size() == 4; }, kPatience));
    EXPECT_EQ(bobStreams->lines(), (QStringList {"open qv-screen-audio alice application/octet-stream -", "chunk pcm-1",
                                                 "chunk pcm-2", "close none"}));
    // Data after the stream travels the same way; once carol has it, the stream would have come first.
    EXPECT_TRUE(send(alice, "fence", {{QStringLiteral("carol")}, QStringLiteral("f"), true}).ok());
    ASSERT_TRUE(carol.log->waitFor("data alice f fence"));
    // Carol has a handler for this very topic, so an empty list means the stream was not sent to
    // her, not that it was ignored.
    EXPECT_TRUE(carolStreams->lines().isEmpty());

    // A stream without a topic could not be matched to a handler, so it is refused before it
    // opens.
    StreamByteOptions untitled;
    EXPECT_EQ(errorCode(await<std::shared_ptr<ByteStreamWriter>>([&](auto done) {
                            alice.local().streamBytes(untitled, done);
                        }).error()),
              ErrorCode::InvalidArgument);

    // A writer dropped while open closes its stream; a handler that was removed hears nothing.
    bob.room->unregisterByteStreamHandler("qv-screen-audio");
    // With no destinations left the stream goes to everyone, so bob would hear it if his handler
    // were still registered.
    options.destinationIdentities.clear();
    options.name = QStringLiteral("second");
    {
        // The result holds the test's reference to the writer, and the end of this block drops it
        // without a close.
        const auto dropped =
            await<std::shared_ptr<ByteStreamWriter>>([&](auto done) { alice.local().streamBytes(options, done); });
        ASSERT_TRUE(dropped.ok());
    }
    ASSERT_TRUE(qv::test::waitUntil([&] { return carolStreams->lines().size() == 2; }, kPatience));
    // An opening and a close with nothing between them, as nothing was written. The reason is
    // none, just as after an orderly close.
    EXPECT_EQ(carolStreams->lines(),
              (QStringList {"open qv-screen-audio alice application/octet-stream second", "close none"}));
    // Still the four lines of the first stream.
    EXPECT_EQ(bobStreams->lines().size(), 4);
}

// --- Participant state ------------------------------------------------------------------------

TEST_P(RoomConformanceTest, MetadataAndAttributesReachEveryoneIncludingTheirOwner)
{
    const auto clients = joinRooms(2);
    Client &alice = *clients[0];
    Client &bob = *clients[1];
    const QString metadata = QStringLiteral(R"({"role":"host","camOn":true})");

    EXPECT_TRUE(await<void>([&](auto done) { alice.local().setMetadata(metadata, done); }).ok());
    // The owner gets the event too, so an application can update its view in one place for itself
    // and others.
    ASSERT_TRUE(alice.log->waitFor("metadata alice " + metadata));
    ASSERT_TRUE(bob.log->waitFor("metadata alice " + metadata));
    EXPECT_EQ(bob.room->remoteParticipant("alice")->metadata(), metadata);

    EXPECT_TRUE(await<void>([&](auto done) {
                    alice.local().setAttributes({{"hand", "1"}, {"seat", "3"}}, done);
                }).ok());
    ASSERT_TRUE(bob.log->waitFor("attributes alice hand=1,seat=3"));
    // An empty value removes the key. The event still names it as changed, "hand=", while the
    // attributes that remain are {seat: 3}; seat was not mentioned and so is kept.
    EXPECT_TRUE(await<void>([&](auto done) { alice.local().setAttributes({{"hand", ""}}, done); }).ok());
    ASSERT_TRUE(bob.log->waitFor("attributes alice hand="));
    EXPECT_EQ(bob.room->remoteParticipant("alice")->attributes(), (Attributes {{"seat", "3"}}));
    ASSERT_TRUE(alice.log->waitFor("attributes alice hand="));
    EXPECT_EQ(alice.local().attributes(), (Attributes {{"seat", "3"}}));
}

TEST_P(RoomConformanceTest, ANewNameReachesEveryoneIncludingItsOwnerAndOutlivesAFreshJoin)
{
    const auto clients = joinRooms(2);
    Client &alice = *clients[0];
    Client &bob = *clients[1];

    // A name other than the token's, and outside ASCII, so it can be recognised after the fresh
    // join.
    EXPECT_TRUE(await<void>([&](auto done) { alice.local().setName(QStringLiteral("新名字"), done); }).ok());
    ASSERT_TRUE(alice.log->waitFor("name alice 新名字"));
    ASSERT_TRUE(bob.log->waitFor("name alice 新名字"));
    EXPECT_EQ(alice.local().name(), "新名字");
    EXPECT_EQ(bob.room->remoteParticipant("alice")->name(), "新名字");

    // The fresh session starts with the token's name; the room puts the chosen one back.
    bob.log->clear();
    backend_->forceReconnect("alice");
    ASSERT_TRUE(alice.log->waitFor("reconnected"));
    ASSERT_TRUE(bob.log->waitFor("joined alice"));
    // Bob may first see the name from the token, so the wait is for the chosen one. The
    // participant is looked up on each poll because the fresh join brings a new one, and it is
    // checked for null as it may be gone for a moment.
    EXPECT_TRUE(qv::test::waitUntil(
        [&] {
            const auto seen = bob.room->remoteParticipant("alice");
            return seen && seen->name() == QStringLiteral("新名字");
        },
        kPatience));
    // Alice's own name goes back to the token's as well and is waited for in the same way.
    EXPECT_TRUE(qv::test::waitUntil([&] { return alice.local().name() == QStringLiteral("新名字"); }, kPatience));
}

TEST_P(RoomConformanceTest, SpeakersAndQualityReachEveryone)
{
    const auto clients = joinRooms(2);
    Client &alice = *clients[0];
    Client &bob = *clients[1];

    // Bob is put first although alice joined first, so the checks can tell the server's order from
    // the order of joining.
    backend_->setActiveSpeakers({"bob", "alice"});
    ASSERT_TRUE(alice.log->waitFor("speakers bob,alice"));
    ASSERT_TRUE(bob.log->waitFor("speakers bob,alice"));
    EXPECT_TRUE(alice.local().isSpeaking());
    EXPECT_TRUE(alice.room->remoteParticipant("bob")->isSpeaking());
    // Fatal, since the first speaker is read next.
    ASSERT_EQ(alice.room->activeSpeakers().size(), 2);
    EXPECT_EQ(alice.room->activeSpeakers().front()->identity(), "bob");

    backend_->setActiveSpeakers({});
    // The line for an empty list is the prefix with nothing after it: silence is reported as a
    // change of its own.
    ASSERT_TRUE(alice.log->waitFor("speakers "));
    EXPECT_FALSE(alice.local().isSpeaking());
    EXPECT_TRUE(alice.room->activeSpeakers().empty());

    // Not necessarily Unknown still: the room server refreshes every member's quality on its own
    // clock, which a slow run reaches before this point.
    EXPECT_NE(alice.local().connectionQuality(), ConnectionQuality::Poor);
    // Poor is a value alice does not have yet, as just checked, so the events below are due to
    // this call.
    backend_->setConnectionQuality("alice", ConnectionQuality::Poor);
    ASSERT_TRUE(alice.log->waitFor("quality alice Poor"));
    ASSERT_TRUE(bob.log->waitFor("quality alice Poor"));
    EXPECT_EQ(alice.local().connectionQuality(), ConnectionQuality::Poor);
    EXPECT_EQ(bob.room->remoteParticipant("alice")->connectionQuality(), ConnectionQuality::Poor);
}

TEST_P(RoomConformanceTest, PermissionChangesAreReported)
{
    const auto clients = joinRooms(2);
    Client &alice = *clients[0];
    Client &bob = *clients[1];
    ParticipantPermissions listenOnly;
    // The list replaces the one before it. It leaves the microphone out, which is what the refusal
    // below is about.
    listenOnly.canPublishSources = {TrackSource::Camera, TrackSource::ScreenShareVideo};

    backend_->setPermissions("alice", listenOnly);
    ASSERT_TRUE(alice.log->waitFor("permissions alice"));
    ASSERT_TRUE(bob.log->waitFor("permissions alice"));
    // The local copy is already the new one when the event has arrived, so a handler can read it
    // there.
    EXPECT_EQ(alice.local().permissions(), listenOnly);
    EXPECT_FALSE(alice.local().permissions().allowsPublishing(TrackSource::Microphone));
    // The new permissions are enforced as well as reported: a publish allowed a moment ago is now
    // denied.
    EXPECT_EQ(errorCode(enableMicrophone(alice, true).error()), ErrorCode::PermissionDenied);
}

// --- The delegate -----------------------------------------------------------------------------

TEST_P(RoomConformanceTest, EventsRunOnTheRoomThreadsInTheServersOrder)
{
    // Bob joins first and watches, so that alice's whole visit is in his log as events.
    Client &bob = join("bob");
    Client &alice = join("alice");
    const auto camera = enableCamera(alice, true).value();
    // Over the network the subscription completes when the media arrives, which a mute signalled
    // right after the publish may overtake: the order under test is the server's, so mute after it.
    ASSERT_TRUE(bob.log->waitFor("subscribed alice camera"));
    // Each step is awaited before the next one starts, so the order of the events below is fixed
    // by the calls.
    EXPECT_TRUE(enableCamera(alice, false).ok());
    EXPECT_TRUE(await<void>([&](auto done) { alice.local().setMetadata("m", done); }).ok());
    EXPECT_TRUE(await<void>([&](auto done) { alice.room->disconnect(done); }).ok());

    ASSERT_TRUE(bob.log->waitFor("left alice"));
    // Connection quality comes every few seconds, whenever the test happens to be slow.
    const auto withoutQuality = [](QStringList lines) {
        // Taken out of a copy of the lines, so the log itself stays whole.
        lines.removeIf([](const QString &line) { return line.startsWith(QLatin1String("quality ")); });
        return lines;
    };
    // The first two lines are bob's own connecting. The rest is alice's visit, with her track
    // going before she does.
    EXPECT_EQ(
        withoutQuality(bob.log->lines().mid(2)),
        (QStringList {"joined alice", "published alice camera", "subscribed alice camera", "muted alice camera 1",
                      "metadata alice m", "unsubscribed alice camera", "unpublished alice camera", "left alice"}));
    EXPECT_EQ(withoutQuality(alice.log->lines()),
              (QStringList {"state Connecting<-Disconnected", "state Connected<-Connecting", "local-published camera",
                            "muted alice camera 1", "metadata alice m", "state Disconnecting<-Connected",
                            "state Disconnected<-Disconnecting", "disconnected none"}));
    // Counted by the log at its callbacks; zero means that none of them ran outside the room's own
    // thread.
    EXPECT_EQ(bob.log->offThreadCalls(), 0);
    EXPECT_EQ(alice.log->offThreadCalls(), 0);
}

// Counts data callbacks and notices one that is still running once the delegate was removed.
class SlowDelegate final : public RoomDelegate {
public:
    void onDataReceived(Room &, const QByteArray &, const std::shared_ptr<RemoteParticipant> &,
                        const QString &) override
    {
        // Counted at the start of the callback, while the removal is looked at only at its end.
        ++calls;
        // volatile makes the compiler keep the loop, which gives the callback a length that a
        // removal can fall into. The sum reaches 199,990,000, which fits an int of 32 bits.
        volatile int work = 0;
        for (int i = 0; i < 20000; ++i)
            work = work + i;
        // Looked at after the work, so that a callback which began before the removal and
        // outlasted it is caught too.
        if (removed)
            ++lateCalls;
    }
    // Atomic, like the two below, because the callbacks and the test use them from different
    // threads.
    std::atomic<int> calls {0};
    std::atomic<int> lateCalls {0};
    std::atomic<bool> removed {false};
};

TEST_P(RoomConformanceTest, NoCallbackRunsOnceTheDelegateIsRemoved)
{
    const auto clients = joinRooms(2);
    Client &alice = *clients[0];
    Client &bob = *clients[1];
    // Lives on the stack of the test, as a delegate may in an application. That is permitted only
    // if the room makes no call once it has been removed.
    SlowDelegate slow;
    bob.room->setDelegate(&slow);

    // Counted where a completion that comes after a failed wait (at the rooms' teardown) still counts.
    const auto sent = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < 300; ++i)
        alice.local().publishData("tick", DataPublishOptions {{}, QStringLiteral("t"), true},
                                  [sent](qv::Result<void>) { ++*sent; });
    // More than ten calls mean the burst is under way, so the removal falls among callbacks and
    // not before them.
    ASSERT_TRUE(qv::test::waitUntil([&] { return slow.calls > 10; }, kPatience));
    // Must not return while a callback is running. The flag is set directly after it, so one still
    // at work would find it set and be counted as late.
    bob.room->setDelegate(nullptr);
    slow.removed = true;
    // Read after the removal, when the count may no longer change.
    const int atRemoval = slow.calls;

    // Every send has to be answered, so no message of the burst is still waiting to be sent when
    // the fence follows.
    ASSERT_TRUE(qv::test::waitUntil([&] { return *sent == 300; }, kPatience));
    bob.room->setDelegate(bob.log.get());
    EXPECT_TRUE(send(alice, "fence", {{}, QStringLiteral("t"), true}).ok());
    // The fence was sent after the burst over the same path. Once it is here, the ticks before it
    // have had their chance to reach the removed delegate.
    ASSERT_TRUE(bob.log->waitFor("data alice t fence"));
    EXPECT_EQ(slow.lateCalls, 0);
    // Catches a late callback that started after the flag was set as well as one that was already
    // running.
    EXPECT_EQ(slow.calls, atRemoval);
}

// The factories are run from SetUp, so each test gets a backend of its own. The name becomes part
// of the test's name, which in gtest allows letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Backends, RoomConformanceTest,
    ::testing::Values(BackendFactory {"Hub", makeHubBackend}, BackendFactory {"Network", makeNetworkBackend},
                      BackendFactory {"NetworkPublisherPrimary", makePublisherPrimaryNetworkBackend}),
    [](const auto &info) { return info.param.name; });

} // namespace
} // namespace livekit::test
