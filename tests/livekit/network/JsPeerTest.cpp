/*
 * Puts two script-driven peers in one room of a local server and checks the events they report.
 * Both tests follow one path: a peer joins with a URL and token taken from the server, one side is
 * given a command, and the test waits until the matching event shows up, often on the other side.
 * Events come back as JSON objects whose fields are then compared with what was sent. The steps
 * build on each other, so a failed join or a missing first event ends the test, while later checks
 * only record a failure.
 */
#include "tests/fixtures/JsPeer.h"

#include "tests/fixtures/RoomServerProcess.h"

#include <gtest/gtest.h>

namespace {

using qv::test::JsPeer;
using qv::test::RoomServerProcess;

// Two browser peers through the local room server: the fixture that later faces the C++ client.
class JsPeerTest : public ::testing::Test {
protected:
    // A failed assertion here keeps the test body from running, so the tests may take the server
    // and both peers as started.
    void SetUp() override
    {
        ASSERT_TRUE(server.running()) << server.output().toStdString();
        ASSERT_TRUE(alice.start()) << alice.diagnostics().toStdString();
        ASSERT_TRUE(bob.start()) << bob.diagnostics().toStdString();
    }

    // Members are destroyed in reverse order, so both peers are gone before the server they talk
    // to.
    RoomServerProcess server;
    JsPeer alice;
    JsPeer bob;
};

TEST_F(JsPeerTest, TwoPeersExchangeDataAndByteStreamsAndSeeEachOtherGo)
{
    const auto aliceJoined =
        alice.joinAndWait(server.url(), server.joinToken(QStringLiteral("js-room"), QStringLiteral("alice")),
                          {QStringLiteral("qv-screen-audio")});
    ASSERT_TRUE(aliceJoined) << alice.diagnostics().toStdString();
    EXPECT_EQ(aliceJoined->value("identity", ""), "alice");
    EXPECT_TRUE(aliceJoined->value("sid", "").starts_with("PA_"));
    ASSERT_TRUE(bob.joinAndWait(server.url(), server.joinToken(QStringLiteral("js-room"), QStringLiteral("bob"))))
        << bob.diagnostics().toStdString();
    ASSERT_TRUE(alice.waitFor(JsPeer::is("participantConnected", {{"identity", "bob"}})));

    // Binary payloads survive the trip byte for byte, with sender, topic and kind.
    const QByteArray message = QByteArray("\x00\x01\xff{\"type\":\"chat\"}", 18);
    // The length 18 is 3 raw bytes plus the 15 characters of the JSON text. It has to be given,
    // because the first byte is zero and a length found by scanning would be 0.
    bob.publishData(message, QStringLiteral("qv-room"), true, {QStringLiteral("alice")});
    const auto data = alice.waitFor(JsPeer::is("data", {{"from", "bob"}, {"topic", "qv-room"}}));
    ASSERT_TRUE(data) << alice.diagnostics().toStdString();
    EXPECT_EQ(JsPeer::payloadOf(*data), message);
    // The default is the opposite of the expected value, so an event without the field fails as
    // well.
    EXPECT_EQ(data->value("reliable", false), true);

    // A byte stream larger than one data packet arrives whole.
    QByteArray audio(100 * 1024, '\0');
    // The pattern repeats after 251 bytes (0, 31, 62 and so on), which no power of two is a
    // multiple of, so blocks of such a size that are swapped or repeated do not compare equal.
    for (qsizetype i = 0; i < audio.size(); ++i)
        audio[i] = char(i * 31 % 251);
    bob.sendBytes(QStringLiteral("qv-screen-audio"), QStringLiteral("alice"), audio);
    const auto bytes = alice.waitFor(JsPeer::is("bytes", {{"from", "bob"}, {"topic", "qv-screen-audio"}}));
    ASSERT_TRUE(bytes) << alice.diagnostics().toStdString();
    EXPECT_EQ(JsPeer::payloadOf(*bytes), audio);

    // A command the script cannot run is answered with an error, and the peer stays usable.
    bob.send({{"cmd", "publishData"}, {"topic", "x"}});
    EXPECT_TRUE(bob.waitFor(JsPeer::is("error", {{"cmd", "publishData"}})));
    bob.leave();
    EXPECT_TRUE(bob.waitFor(JsPeer::is("left")));
    // Both ends are checked: bob reports that he has left, and alice is told that he is gone.
    EXPECT_TRUE(alice.waitFor(JsPeer::is("participantDisconnected", {{"identity", "bob"}})));

    // The business side removes alice: her peer reports the disconnect with the server's reason.
    ASSERT_EQ(server.post(QStringLiteral("/twirp/livekit.RoomService/RemoveParticipant"),
                          {{"room", "js-room"}, {"identity", "alice"}}),
              200);
    const auto gone = alice.waitFor(JsPeer::is("disconnected"));
    ASSERT_TRUE(gone) << alice.diagnostics().toStdString();
    EXPECT_EQ(gone->value("reason", -1), 4) << "PARTICIPANT_REMOVED";
}

// The camera commands and track events the interop tests rely on.
TEST_F(JsPeerTest, APublishedCameraIsSeenDecodedAndWithdrawn)
{
    ASSERT_TRUE(alice.joinAndWait(server.url(), server.joinToken(QStringLiteral("js-video"), QStringLiteral("alice"))))
        << alice.diagnostics().toStdString();
    const auto bobJoined =
        bob.joinAndWait(server.url(), server.joinToken(QStringLiteral("js-video"), QStringLiteral("bob")));
    ASSERT_TRUE(bobJoined) << bob.diagnostics().toStdString();
    EXPECT_LE(bobJoined->value("startedAt", 0.0), bobJoined->value("joinedAt", 0.0));

    EXPECT_FALSE(alice.publishCameraAndWait({.width = 8})) << "a size out of range is refused";
    // Accepted right after the refused request, so a refusal must leave alice able to publish.
    const auto published = alice.publishCameraAndWait({.width = 640, .height = 360, .fps = 30, .simulcast = false});
    ASSERT_TRUE(published) << alice.diagnostics().toStdString();
    EXPECT_EQ(published->value("name", ""), "camera");
    const std::string sid = published->value("sid", "");
    EXPECT_TRUE(sid.starts_with("TR_"));

    // One set of fields serves three waits. The sid comes from alice's own publish answer, which
    // ties bob's subscribe, unpublish and unsubscribe events to that very track.
    const JsPeer::Event track {
        {"from", "alice"}, {"sid", sid}, {"name", "camera"}, {"kind", "video"}, {"source", "camera"}};
    EXPECT_TRUE(bob.waitFor(JsPeer::is("trackSubscribed", track))) << bob.diagnostics().toStdString();
    const auto video = bob.waitForVideo("alice", "camera", 20, 640, 360);
    ASSERT_TRUE(video) << bob.diagnostics().toStdString();
    EXPECT_EQ(video->value("sid", ""), sid);
    EXPECT_GE(video->value("firstFrameAt", 0.0), bobJoined->value("joinedAt", 0.0));

    // No unpublish command is given: leaving alone has to withdraw the track.
    alice.leave();
    EXPECT_TRUE(bob.waitFor(JsPeer::is("trackUnpublished", track)));
    EXPECT_TRUE(bob.waitFor(JsPeer::is("trackUnsubscribed", track)));
    EXPECT_TRUE(bob.waitFor(JsPeer::is("participantDisconnected", {{"identity", "alice"}})));
}

} // namespace
