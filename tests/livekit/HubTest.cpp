#include "livekit/hub/Hub.h"

#include "livekit/Room.h"
#include "tests/fixtures/VirtualTime.h"
#include "tests/livekit/EventLog.h"
#include "tests/livekit/RoomBackendFixture.h"

#include <gtest/gtest.h>

namespace livekit::test {
namespace {

TEST(HubTest, NamesAreCheckedAndUniqueWhileAlive)
{
    // An empty name, an upper-case letter, a space, a dot and a slash are each refused; "class-42"
    // below shows that lower case, digits and a hyphen pass.
    for (const QString name : {"", "Upper", "with space", "dot.name", "slash/name"}) {
        const auto hub = Hub::create(name);
        ASSERT_FALSE(hub.ok()) << name.toStdString();
        EXPECT_EQ(errorCode(hub.error()), ErrorCode::InvalidArgument);
    }
    {
        // This handle keeps the hub alive to the end of the block. Looking the hub up must not
        // extend its life, or the name would still be taken after the brace.
        const auto hub = Hub::create("class-42").value();
        EXPECT_EQ(hub->url(), "hub://class-42");
        EXPECT_EQ(Hub::find("class-42"), hub);
        EXPECT_EQ(errorCode(Hub::create("class-42").error()), ErrorCode::InvalidState);
    }
    EXPECT_FALSE(Hub::find("class-42")) << "a destroyed hub is no longer found";
    EXPECT_TRUE(Hub::create("class-42").ok());
}

TEST(HubTest, TokensNeedAnIdentityAndFaultsAParticipant)
{
    const auto hub = Hub::create("tokens").value();
    EXPECT_EQ(errorCode(hub->issueToken({}).error()), ErrorCode::InvalidArgument);
    EXPECT_TRUE(hub->issueToken({"alice"}).ok());
    // Nobody has joined this hub, so all seven calls, made while the list is built, must report
    // NotFound instead of quietly succeeding.
    for (const auto &result :
         {hub->interrupt("ghost"), hub->resume("ghost"), hub->disconnect("ghost", ErrorCode::ParticipantRemoved),
          hub->setConnectionQuality("ghost", ConnectionQuality::Poor), hub->setActiveSpeakers({"ghost"}),
          hub->setPermissions("ghost", {}), hub->unpublishTrack("ghost", "TR_1")})
        EXPECT_EQ(errorCode(result.error()), ErrorCode::NotFound);
}

// The URL alone chooses the backend; a server that cannot be reached fails as a connect.
TEST(HubTest, TheUrlChoosesTheBackend)
{
    struct Case {
        QString url;
        ErrorCode expected;
    };
    // The first URL names a hub that was not created; the second uses the reserved .invalid
    // domain, which does not resolve. Both paths must end in the same code.
    for (const auto &c : {Case {"hub://nobody-here", ErrorCode::ServerUnreachable},
                          Case {"wss://rooms.example.invalid", ErrorCode::ServerUnreachable}}) {
        // Declared before the room, which is given a raw pointer to it, so the log is destroyed
        // after the room.
        EventLog log;
        const auto room = Room::create({}, &log);
        const auto result = await<void>([&](auto done) { room->connect(c.url, "token", std::nullopt, done); });
        ASSERT_FALSE(result.ok()) << c.url.toStdString();
        EXPECT_EQ(errorCode(result.error()), c.expected) << c.url.toStdString();
        // Waits instead of reading at once, so the check does not depend on whether the callback
        // or the delegate is told first.
        EXPECT_TRUE(log.waitFor("failed " + codeName(c.expected)));
        EXPECT_EQ(room->connectionState(), ConnectionState::Disconnected);
    }
}

TEST(HubTest, RecordsTheQualityEachSubscriberAskedFor)
{
    const auto hub = Hub::create("quality").value();
    EventLog aliceLog, bobLog;
    const auto alice = Room::create({}, &aliceLog);
    const auto bob = Room::create({}, &bobLog);
    ASSERT_TRUE(await<void>([&](auto done) {
                    alice->connect(hub->url(), hub->issueToken({"alice"}).value(), std::nullopt, done);
                }).ok());
    ASSERT_TRUE(await<void>([&](auto done) {
                    bob->connect(hub->url(), hub->issueToken({"bob"}).value(), std::nullopt, done);
                }).ok());
    EXPECT_EQ(hub->participantIdentities(), (std::vector<QString> {"alice", "bob"}));

    const auto track = LocalVideoTrack::createBufferTrack("camera", TrackSource::Camera, {640, 480}, 30);
    const auto published = await<std::shared_ptr<LocalTrackPublication>>(
        [&](auto done) { alice->localParticipant()->publishVideoTrack(track, std::nullopt, done); });
    ASSERT_TRUE(published.ok());
    // Bob must know the publication before front() is called below; on an empty list that call
    // would be undefined.
    ASSERT_TRUE(bobLog.waitFor("subscribed alice camera"));
    const QString sid = published.value()->sid();
    // Subscribing alone records no quality; the entry appears once bob asks for one.
    EXPECT_FALSE(hub->requestedQuality("bob", sid));
    const auto publication = bob->remoteParticipant("alice")->remoteTrackPublications().front();
    ASSERT_TRUE(await<void>([&](auto done) { publication->setVideoQuality(VideoQuality::Low, done); }).ok());
    EXPECT_EQ(hub->requestedQuality("bob", sid), VideoQuality::Low);
}

// A fresh join that meets network failures is tried four times, 0.5 s, 1 s and 2 s apart on the
// room's scheduler; the last failure ends the room with NetworkLost, a success reconnects it.
TEST(HubTest, RejoinsBackOffOnTheRoomsSchedulerAndGiveUpAfterFourRetries)
{
    using namespace std::chrono_literals;
    struct Case {
        const char *what;
        int failures;
        QStringList ending;
    };
    // The number counts the immediate rejoin as well as the retries. With 5, that try and all four
    // retries fail; with 4, the fourth retry gets through.
    for (const Case &c : {Case {"every try fails", 5, {"state Disconnected<-Reconnecting", "disconnected NetworkLost"}},
                          Case {"the last retry joins", 4, {"state Connected<-Reconnecting", "reconnected"}}}) {
        SCOPED_TRACE(c.what);
        qv::test::VirtualTime time;
        const auto hub = Hub::create("rejoin", time).value();
        EventLog log;
        const auto room = Room::create({}, &log, time);
        ASSERT_TRUE(await<void>([&](auto done) {
                        room->connect(hub->url(), hub->issueToken({"bob"}).value(), std::nullopt, done);
                    }).ok());
        // Drops the lines of the first join, so the full comparison at the end starts at
        // Reconnecting.
        log.clear();

        const auto unreachable = makeError(ErrorCode::ServerUnreachable, QStringLiteral("no route"));
        // Armed before the reconnect is forced, because the first rejoin is not held back by a
        // delay and would otherwise succeed.
        hub->failNextJoin(unreachable);
        ASSERT_TRUE(hub->forceReconnect("bob").ok());
        ASSERT_TRUE(log.waitFor("reconnecting"));
        const std::vector<std::chrono::milliseconds> delays {500ms, 1000ms, 2000ms, 4000ms};
        for (std::size_t i = 0; i < delays.size(); ++i) {
            // One pending task means the last try has failed and the next is scheduled. Advancing
            // sooner would move the clock before the timer is set, and the delay would then run
            // from the wrong moment.
            ASSERT_TRUE(qv::test::waitUntil([&] { return time.pendingTasks() == 1; }, kPatience))
                << "the next try waits on the room's scheduler: " << i;
            // One failure is armed already, so 5 failures need four more, at i = 0 to 3. For 4
            // failures the arming stops after i = 2 and the try at i = 3 joins.
            if (int(i) + 1 < c.failures)
                hub->failNextJoin(unreachable);
            // Stops 1 ms short to prove the delay is not shorter, then takes the last step. The
            // first round is 499 ms plus 1 ms.
            time.advance(delays[i] - 1ms);
            EXPECT_EQ(room->connectionState(), ConnectionState::Reconnecting) << i;
            EXPECT_TRUE(hub->participantIdentities().empty()) << "no try before its time: " << i;
            time.advance(1ms);
        }
        // Waiting for the final line means the earlier ones are in place when the whole log is
        // compared.
        ASSERT_TRUE(log.waitFor(c.ending.back()));
        EXPECT_EQ(log.lines(), QStringList({"state Reconnecting<-Connected", "reconnecting"}) + c.ending);
        EXPECT_EQ(time.pendingTasks(), 0u);
    }
}

// A first join whose media connections failed after the server took it is tried once more, 0.5 s
// later on the room's scheduler; a refusal, an unreachable server or a second failure ends it.
TEST(HubTest, AFirstJoinWhoseMediaFailedIsTriedOnceMore)
{
    using namespace std::chrono_literals;
    struct Case {
        const char *what;
        std::vector<ErrorCode> failures;
        bool joins;
    };
    // Every case starts with this line. The retry adds none of its own, so the room appears to
    // stay in Connecting throughout.
    const QStringList joining {"state Connecting<-Disconnected"};
    for (const Case &c : {Case {"a peer connection failed", {ErrorCode::NetworkLost}, true},
                          Case {"the peer connections timed out", {ErrorCode::ConnectionTimeout}, true},
                          Case {"both tries fail", {ErrorCode::NetworkLost, ErrorCode::ConnectionTimeout}, false},
                          Case {"the server refuses", {ErrorCode::JoinFailure}, false},
                          Case {"the server is unreachable", {ErrorCode::ServerUnreachable}, false}}) {
        SCOPED_TRACE(c.what);
        qv::test::VirtualTime time;
        const auto hub = Hub::create("first-join", time).value();
        EventLog log;
        const auto room = Room::create({}, &log, time);
        hub->failNextJoin(makeError(c.failures.front(), QStringLiteral("failed")));
        // The callback shares ownership of the slot, so a late call still writes to live memory if
        // an assertion has left the test early. An empty optional means the callback has not run.
        const auto joined = std::make_shared<std::optional<qv::Result<void>>>();
        room->connect(hub->url(), hub->issueToken({"bob"}).value(), std::nullopt,
                      [joined](qv::Result<void> result) { *joined = std::move(result); });
        // Just these two codes lead to a second try. The other cases skip the block below and must
        // finish without the clock moving.
        const bool retried =
            c.failures.front() == ErrorCode::NetworkLost || c.failures.front() == ErrorCode::ConnectionTimeout;
        if (retried) {
            ASSERT_TRUE(qv::test::waitUntil([&] { return time.pendingTasks() == 1; }, kPatience));
            EXPECT_FALSE(*joined) << "the caller waits for the second try";
            EXPECT_EQ(log.lines(), joining);
            // The first failure was used up by the first join, so the second try needs its own;
            // without one it succeeds.
            if (c.failures.size() > 1)
                hub->failNextJoin(makeError(c.failures.back(), QStringLiteral("failed again")));
            time.advance(499ms);
            EXPECT_TRUE(hub->participantIdentities().empty()) << "no try before its time";
            time.advance(1ms);
        }
        ASSERT_TRUE(qv::test::waitUntil([&] { return joined->has_value(); }, kPatience));
        EXPECT_EQ((*joined)->ok(), c.joins);
        if (c.joins) {
            EXPECT_EQ(log.lines(), joining + QStringList("state Connected<-Connecting"));
        } else {
            // The caller gets the error of the last try: NetworkLost followed by ConnectionTimeout
            // reports ConnectionTimeout. With a single failure, front and back are the same.
            EXPECT_EQ(errorCode((*joined)->error()), c.failures.back());
            const QStringList failed {"state Disconnected<-Connecting", "failed " + codeName(c.failures.back())};
            EXPECT_EQ(log.lines(), joining + failed);
        }
        EXPECT_EQ(time.pendingTasks(), 0u);
    }
}

} // namespace
} // namespace livekit::test
