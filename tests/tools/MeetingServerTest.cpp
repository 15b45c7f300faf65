/*
 * Checks the socket meeting server from three sides: its signed tokens alone, the server running
 * in this process with clients joined to it, and its executable driven over HTTP. The token tests
 * sign and verify without a connection. The fixture's tests join Members a and b, then read the
 * clients' state, callbacks and recorded events to see what passed through the server. Effects
 * arrive asynchronously, so those tests act, wait with waitUntil for a visible result and then
 * assert. The last test starts a child process instead, reads both ports from its output and
 * compares HTTP statuses with what the two clients notice.
 */
#include "tools/meetingserver/MeetingServer.h"

#include "app/Meeting/Media/MeetingVideoEncoder.h"
#include "app/SocketMeeting/MeetingClient.h"
#include "app/SocketMeeting/MeetingVideoTile.h"
#include "livekit/CaptureDevices.h"
#include "platform/base/HttpClient.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/ScopedEnvironment.h"
#include "tests/fixtures/Wait.h"
#include "tests/tools/MeetingMember.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QImage>
#include <QMessageAuthenticationCode>
#include <QPainter>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

using qv::meetingserver::MeetingSeat;
using qv::meetingserver::MeetingServer;
using qv::test::waitUntil;
using namespace qv::test::meeting;

namespace {

// A server in this process and two members for it. The members are declared after the server, so
// they are destroyed first and their clients go while the server still exists. A failed listen()
// in SetUp is fatal, and gtest then skips the test's body.
class MeetingServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }
    // Waits for the rosters and not just for the joins: the first member's roster reaches 2 only
    // when news of the second has come back through the server. After this, each side knows the
    // other.
    void joinBoth()
    {
        a.join(server, 1001, QStringLiteral("甲"));
        b.join(server, 1002, QStringLiteral("乙"));
        ASSERT_TRUE(waitUntil(
            [&] { return a.joined && b.joined && a.client.roster().size() == 2 && b.client.roster().size() == 2; }));
    }

    MeetingServer server {kSecret};
    Member a, b;
};

} // namespace

// Admits one good seat, then breaks it in one respect at a time. The current time is read once and
// passed to the verifier, so expiry is compared with a fixed moment: now + 60 passes and now - 1
// does not, however slowly the test runs.
TEST(MeetingTokenTest, OnlyASignedUnexpiredSeatIsAdmitted)
{
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    const MeetingSeat seat {QStringLiteral("900001"), 1001, QStringLiteral("甲"), QStringLiteral("host"), now + 60};
    const QString good = qv::meetingserver::signMeetingToken(seat, kSecret);
    const auto verified = qv::meetingserver::verifyMeetingToken(good, kSecret, now);
    ASSERT_TRUE(verified);
    EXPECT_EQ(verified->uid, 1001u);
    EXPECT_EQ(verified->name, QStringLiteral("甲"));
    EXPECT_EQ(verified->role, QStringLiteral("host"));

    QString tampered = good;
    // The first dot ends the header, so + 3 is the third character of the body part. Swapping A
    // for B, and anything else for A, makes sure that the character changes; writing a fixed
    // letter could leave the token as it was.
    tampered[tampered.indexOf(u'.') + 3] = tampered[tampered.indexOf(u'.') + 3] == u'A' ? u'B' : u'A';
    // In order: another secret, an expiry in the past, uid 0, an empty meeting, a changed body,
    // the signature cut off, and no token at all. Entries two to four are signed with the right
    // secret, so they can be refused only for their claims.
    const QString refused[] = {
        qv::meetingserver::signMeetingToken(seat, "other-secret"),
        qv::meetingserver::signMeetingToken({seat.meeting, 1001, seat.name, seat.role, now - 1}, kSecret),
        qv::meetingserver::signMeetingToken({seat.meeting, 0, seat.name, seat.role, now + 60}, kSecret),
        qv::meetingserver::signMeetingToken({QString(), 1001, seat.name, seat.role, now + 60}, kSecret),
        tampered,
        good.section(u'.', 0, 1),
        QString(),
    };
    for (const auto &token : refused)
        EXPECT_FALSE(qv::meetingserver::verifyMeetingToken(token, kSecret, now)) << token.toStdString();
}

namespace {

constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

// A token over `claims` signed with kSecret, its body part spelled `body` (the signer's spelling
// by default) and its signature's text passed through `spell`.
QString signedClaims(const QByteArray &claims, const std::function<QByteArray(QByteArray)> &spell = {},
                     QByteArray::Base64Options body = kBase64Url)
{
    // The signature covers the encoded text of header and body, not the JSON beneath it. A body
    // spelled differently therefore still gets a signature that matches, and its refusal has to
    // come from a check on the spelling.
    const QByteArray input =
        QByteArray(R"({"alg":"HS256","typ":"JWT"})").toBase64(kBase64Url) + '.' + claims.toBase64(body);
    const QByteArray signature =
        QMessageAuthenticationCode::hash(input, kSecret, QCryptographicHash::Sha256).toBase64(kBase64Url);
    return QString::fromLatin1(input + '.' + (spell ? spell(signature) : signature));
}

} // namespace

// A token has one spelling, the signer's: unpadded base64url parts, uid and exp JSON integers.
TEST(MeetingTokenTest, OnlyTheSignersSpellingOfATokenIsAdmitted)
{
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    const QByteArray exp = QByteArray::number(now + 60);
    // Writes the JSON by hand, keys in alphabetical order and no spaces, because it must equal the
    // signer's text byte for byte. uid and expiry go in unquoted as given, which lets a case write
    // 7.5 or 7e0.
    const auto claims = [&](const QByteArray &uid, const QByteArray &expiry, const QByteArray &name = "n") {
        return R"({"exp":)" + expiry + R"(,"meeting":"900001","name":")" + name + R"(","role":"participant","uid":)" +
               uid + "}";
    };
    const QString honest = qv::meetingserver::signMeetingToken(
        {QStringLiteral("900001"), 7, QStringLiteral("n"), QStringLiteral("participant"), now + 60}, kSecret);
    // This comparison gives the later cases their meaning: once helper and signer agree on the
    // text, a refused variant differs from a good token only in what its case changed.
    EXPECT_EQ(signedClaims(claims("7", exp)), honest) << "the test signs as the signer does";
    for (const QChar c : {u'=', u'+', u'/'})
        EXPECT_FALSE(honest.contains(c));
    const auto seat = qv::meetingserver::verifyMeetingToken(honest, kSecret, now);
    ASSERT_TRUE(seat);
    EXPECT_EQ(seat->uid, 7u);

    // A signature whose text has the characters that the other alphabet spells differently.
    QByteArray name = "n";
    // Tries the names n, n0, n1 and so on, since each gives another signature. A signature with
    // neither - nor _ reads the same in both alphabets, so the +/ case below would present an
    // unchanged, valid token.
    for (int i = 0; !signedClaims(claims("7", exp, name)).section(u'.', 2).contains(QRegularExpression("[-_]")); ++i)
        name = "n" + QByteArray::number(i);
    const QByteArray named = claims("7", exp, name);
    ASSERT_TRUE(qv::meetingserver::verifyMeetingToken(signedClaims(named), kSecret, now));
    // Claims whose base64 ends in padding when written with it.
    QByteArray pad = "n";
    // Base64 turns 3 bytes into 4 characters, so only a length that is no multiple of 3 needs
    // padding. One x is enough: 90 bytes become 91, whose last group ends in two = signs.
    while (claims("7", exp, pad).size() % 3 == 0)
        pad += 'x';
    const QByteArray padded = claims("7", exp, pad);
    ASSERT_TRUE(qv::meetingserver::verifyMeetingToken(signedClaims(padded), kSecret, now));
    // The last of a signature's 43 characters carries 2 bits that no byte uses.
    const auto spareBits = [](QByteArray s) {
        const QByteArray alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
        // 43 characters hold 258 bits and the hash has 256, so the index of the signer's last
        // character is a multiple of 4. Flipping the lowest bit turns A (0) into B (1), for
        // example: a lenient decoder still yields the same 32 bytes.
        s.back() = alphabet[alphabet.indexOf(s.back()) ^ 1];
        return s;
    };

    // 7.0 and 7e0 equal 7 as numbers, so they are refused for their writing alone. The signature
    // cases build on `named` and the body case on `padded`, both admitted above in the signer's
    // spelling.
    const struct {
        const char *what;
        QString token;
    } refused[] = {
        {"uid 7.5", signedClaims(claims("7.5", exp))},
        {"uid 7.0", signedClaims(claims("7.0", exp))},
        {"uid 7e0", signedClaims(claims("7e0", exp))},
        {"exp with a fraction", signedClaims(claims("7", exp + ".0"))},
        {"signature padded", signedClaims(named, [](QByteArray s) { return s + '='; })},
        {"signature in the +/ alphabet",
         signedClaims(named, [](QByteArray s) { return s.replace('-', '+').replace('_', '/'); })},
        {"body padded", signedClaims(padded, {}, QByteArray::Base64UrlEncoding)},
        {"signature with spare bits set", signedClaims(named, spareBits)},
    };
    for (const auto &r : refused)
        EXPECT_FALSE(qv::meetingserver::verifyMeetingToken(r.token, kSecret, now)) << r.what;
}

// The token is signed with another secret. The refusal reaches the client as a close with a
// reason; comparing the whole vector also checks that there was exactly one.
TEST_F(MeetingServerTest, ABadTokenIsTurnedAway)
{
    a.join(server, 1001, QStringLiteral("甲"), "wrong-secret");
    ASSERT_TRUE(waitUntil([&] { return !a.closes.empty(); }));
    EXPECT_EQ(a.closes, std::vector<QString> {QStringLiteral("会议凭证无效")});
    EXPECT_FALSE(a.joined);
}

// Sends encoded pictures from A to B and closes the key frame loop by hand: B's tile asks,
// requestKeyframe goes through the server, A's onForceKey sets the flag on the encoder, and a
// picture encoded after that comes out as a key frame.
TEST_F(MeetingServerTest, CameraFramesDecodeAtTheOtherSideAndKeyRequestsReachTheSender)
{
    joinBoth();
    auto encoder = MeetingVideoEncoder::create(640, 480, 480'000, 15);
    encoder->onFrame = [&](const QByteArray &bytes, bool key, std::int64_t pts, const std::optional<QByteArray> &avcC) {
        a.client.sendVideoFrame(false, bytes, key, pts, 640, 480, avcC);
    };
    a.client.setCameraOn(true);
    // B must be subscribed to A's camera before the first picture is encoded. Decoding starts from
    // a key frame, and one sent earlier would not reach B.
    ASSERT_TRUE(waitUntil([&] { return b.client.subscribedCams().count(1001) == 1; }));

    MeetingVideoTile tile;
    int keyRequests = 0;
    tile.onNeedsKeyframe = [&] {
        ++keyRequests;
        b.client.requestKeyframe(1001, QStringLiteral("camera"));
    };
    a.client.onForceKey = [&](bool screen) {
        a.forcedKeys.push_back(screen);
        encoder->setForceKey();
    };
    b.client.onVideo = [&](const MeetingProtocol::VideoHeader &h) {
        b.videos.push_back(h);
        // The decoder description is kept with the track and not with the frame, so each frame
        // looks it up by uid and source. While the track is unknown, nullopt is passed in its
        // place.
        const auto track = b.client.tracks().find(MeetingTrack::key(h.uid, QStringLiteral("camera")));
        tile.push(h.payload, track == b.client.tracks().end() ? std::nullopt : track->second.descriptionData,
                  h.keyframe, h.timestampMs, h.width, h.height);
    };
    int index = 0;
    // Draws a yellow square that moves 10 pixels per call from x = 20 to x = 410 and then starts
    // over; being 80 wide, it stays inside the 640. The timestamp follows index, so it keeps
    // rising when the square jumps back.
    auto picture = [&] {
        QImage image(640, 480, QImage::Format_ARGB32);
        image.fill(QColor(30, 120, 200));
        QPainter(&image).fillRect(20 + (index % 40) * 10, 100, 80, 80, Qt::yellow);
        encoder->encode(qv::VideoFrame::fromImage(image, std::int64_t(index++) * 66'000));
    };
    // The pictures are fed from inside the predicate, so encoding goes on for as long as the tile
    // needs to show one.
    ASSERT_TRUE(waitUntil([&] {
        picture();
        return tile.status() == MeetingVideoTile::Showing;
    }));
    EXPECT_EQ(tile.picture().size(), QSize(640, 480));
    ASSERT_EQ(b.tracks.size(), 1u);
    EXPECT_EQ(b.tracks[0].uid, 1001u);
    EXPECT_EQ(b.tracks[0].width, 640);
    EXPECT_EQ(b.tracks[0].fps, 15);

    // A key frame lost on the way: the tile asks, the sender forces one, the picture comes back.
    tile.push(b.videos.back().payload, std::nullopt, false, 0, 640, 480); // a description change: waits for a key
    EXPECT_GT(keyRequests, 0);
    ASSERT_TRUE(waitUntil([&] { return !a.forcedKeys.empty(); }));
    EXPECT_EQ(a.forcedKeys.back(), false);
    // The count is taken first, so a key frame received earlier can't satisfy the wait. Pictures
    // have to flow again, because a forced key shows only when something is encoded.
    const auto shown = b.videos.size();
    ASSERT_TRUE(waitUntil([&] {
        picture();
        return b.videos.size() > shown && b.videos.back().keyframe;
    }));
}

// B waits until it sees A's share before trying its own; otherwise the two starts would race and
// B's might come first. The refusal must end B's share and leave A's running.
TEST_F(MeetingServerTest, ASecondSharerIsRefusedAndStops)
{
    joinBoth();
    a.client.sendScreenStart(1280, 720);
    ASSERT_TRUE(waitUntil([&] { return b.client.activeScreenUid() == std::optional<std::uint32_t>(1001); }));
    bool refused = false;
    b.client.onScreenRefused = [&] { refused = true; };
    b.client.sendScreenStart(1280, 720);
    ASSERT_TRUE(waitUntil([&] { return !b.errors.empty(); }));
    EXPECT_EQ(b.errors, std::vector<QString> {QStringLiteral("已有其他人在共享屏幕")});
    EXPECT_TRUE(refused);
    EXPECT_FALSE(b.client.isScreenOn());
    EXPECT_TRUE(a.client.isScreenOn());
}

// Both members send audio but only A makes a sound, so the power of each mix tells whose voice is
// in it. B's must be loud, and A's close to zero although A is the one speaking.
TEST_F(MeetingServerTest, TheMixCarriesOthersButNotTheOwnVoice)
{
    joinBoth();
    a.client.setMuted(false);
    b.client.setMuted(false);
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(b.client.roster().begin(), b.client.roster().end(), [](const auto &p) { return !p.muted; });
    }));
    // A speaks; B stays silent but unmuted (zero chunks).
    for (int i = 0; i < 25; ++i) {
        a.client.sendAudio(tone(i));
        b.client.sendAudio(QByteArray(640, '\0'));
        // The predicate never holds, so waitUntil lasts its whole limit and serves as a 20 ms
        // pause. The 25 rounds are thus spread over about half a second instead of going out in
        // one burst.
        waitUntil([] { return false; }, std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(waitUntil([&] { return b.audio.size() >= 10; }));
    EXPECT_GT(power(b.audio), 1e6);
    EXPECT_LT(power(a.audio), 1.0);
    EXPECT_EQ(b.audio.front().size(), 640);
}

TEST_F(MeetingServerTest, EndedAndDroppedConnectionsReachOnClosedOnce)
{
    joinBoth();
    server.dropConnection(QStringLiteral("900001"), 1002, true);
    // A's roster at 1 means that B is out of the meeting before endMeeting runs, so the end of the
    // meeting has no reason to add a second close at B.
    ASSERT_TRUE(waitUntil([&] { return !b.closes.empty() && a.client.roster().size() == 1; }));
    server.endMeeting(QStringLiteral("900001"));
    ASSERT_TRUE(waitUntil([&] { return !a.closes.empty() && !a.client.isConnected(); }));
    // Leaves 100 ms for a repeated close to arrive; read at once, the counts could miss it.
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(a.closes, std::vector<QString> {QStringLiteral("会议已结束")});
    EXPECT_EQ(b.closes.size(), 1u);
}

// Here startCamera does the capturing, encoding and sending, where the earlier camera test feeds
// an encoder of its own. The test supplies only B's receiving side.
TEST_F(MeetingServerTest, TheSyntheticCameraDecodesAtTheOtherSideUntilItStops)
{
    qv::test::ScopedEnvironment synthetic("QUORVANE_SYNTHETIC_CAMERAS", "1");
    livekit::setCaptureDevices(nullptr);
    joinBoth();
    MeetingVideoTile tile;
    tile.onNeedsKeyframe = [&] { b.client.requestKeyframe(1001, QStringLiteral("camera")); };
    b.client.onVideo = [&](const MeetingProtocol::VideoHeader &h) {
        b.videos.push_back(h);
        const auto track = b.client.tracks().find(MeetingTrack::key(h.uid, QStringLiteral("camera")));
        tile.push(h.payload, track == b.client.tracks().end() ? std::nullopt : track->second.descriptionData,
                  h.keyframe, h.timestampMs, h.width, h.height);
    };
    a.client.startCamera();
    ASSERT_TRUE(a.errors.empty()) << a.errors.front().toStdString();
    EXPECT_TRUE(a.client.isCameraOn());
    ASSERT_TRUE(waitUntil([&] { return tile.status() == MeetingVideoTile::Showing; }, std::chrono::seconds(10)));
    EXPECT_EQ(tile.picture().size(), QSize(640, 480));
    EXPECT_EQ(a.client.cameraPreview().size(), QSize(640, 480));

    a.client.leave();
    EXPECT_FALSE(a.client.isCameraOn());
    EXPECT_TRUE(a.client.cameraPreview().isNull());
    // Leaving has to stop the capture as well as the connection. The counter is read after leave()
    // and again 200 ms later; a camera still sending would have raised it.
    const auto sent = a.client.sentCameraFrames.load();
    waitUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_EQ(a.client.sentCameraFrames.load(), sent);
    livekit::setCaptureDevices(nullptr);
}

// The meeting server's executable with its admin API on loopback: each call acts on the meeting
// its participants are in, and a call naming no meeting or participant, or malformed, changes nothing.
TEST(MeetingAdminTest, TheExecutablesAdminApiEndsMeetingsSetsRecordingAndDropsOrClosesConnections)
{
    auto environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QUORVANE_MEETING_SECRET"), QString::fromLatin1(kSecret));
    // Port 0 lets the system choose free ports, so the real numbers are known only from the line
    // the process prints: the first capture is the meeting port, the second the admin port.
    qv::test::ChildProcess server(
        QStringLiteral(QUORVANE_MEETINGSERVER_BINARY),
        {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--admin-port"), QStringLiteral("0")},
        environment);
    ASSERT_TRUE(server.started());
    const auto ports = server.waitForLine(
        QRegularExpression(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+), admin API on 127\\.0\\.0\\.1:(\\d+)")));
    ASSERT_TRUE(ports);
    const QString url = QStringLiteral("ws://127.0.0.1:%1/meeting").arg(ports->captured(1));
    const QString admin = QStringLiteral("http://127.0.0.1:%1/admin/meetings/").arg(ports->captured(2));
    qv::HttpClient http;
    // Returns the HTTP status, or -1 when no answer came. No case expects -1, so a failed request
    // shows up as a failed comparison.
    const auto call = [&](const QString &path, const QByteArray &body = {}, const QByteArray &method = "POST") {
        qv::HttpRequest request;
        request.method = method;
        request.url = QUrl(admin + path);
        request.body = body;
        const auto answer = http.sendBlocking(request, std::chrono::seconds(10));
        return answer.ok() ? answer.value().status : -1;
    };

    Member a, b;
    std::vector<bool> recordingA, recordingB;
    a.client.onRecording = [&](bool on) { recordingA.push_back(on); };
    b.client.onRecording = [&](bool on) { recordingB.push_back(on); };
    a.join(url, 1001, QStringLiteral("甲"));
    b.join(url, 1002, QStringLiteral("乙"));
    ASSERT_TRUE(waitUntil([&] { return a.client.roster().size() == 2 && b.client.roster().size() == 2; }));
    recordingA.clear(); // "joined" told each the meeting is not recorded
    recordingB.clear();

    // Calls that name nothing there, or are malformed, are refused and reach no one.
    const struct {
        QString path;
        QByteArray body, method;
        int status;
    } refused[] = {
        {QStringLiteral("900002/end"), {}, "POST", 404},
        {QStringLiteral("900001/participants/4242/drop"), {}, "POST", 404},
        {QStringLiteral("900001/participants/9999999999/close"), {}, "POST", 400},
        {QStringLiteral("900001/participants/0/close"), {}, "POST", 400},
        {QStringLiteral("900001/recording"), "{\"recording\":\"yes\"}", "POST", 400},
        {QStringLiteral("900001/recording"), "not json", "POST", 400},
        {QStringLiteral("900001/end"), {}, "GET", 405},
        {QStringLiteral("900001/restart"), {}, "POST", 404},
    };
    // 4242 could be a participant but isn't there, hence 404. 9999999999 exceeds the 32-bit limit
    // of 4294967295 and 0 is no valid uid, hence 400. A known action with the wrong method gives
    // 405, an unknown action 404.
    for (const auto &r : refused)
        EXPECT_EQ(call(r.path, r.body, r.method), r.status) << r.path.toStdString() << " " << r.method.toStdString();

    EXPECT_EQ(call(QStringLiteral("900001/recording"), "{\"recording\":true}"), 200);
    ASSERT_TRUE(waitUntil([&] { return !recordingA.empty() && !recordingB.empty(); }));
    // A single true also settles the refused calls above: a recording change that had got through
    // would have arrived earlier on the same connection and left another entry.
    EXPECT_EQ(recordingA, std::vector<bool> {true});
    EXPECT_EQ(recordingB, std::vector<bool> {true});

    // Closed, then joined again and dropped: one end report each time, the roster follows.
    EXPECT_EQ(call(QStringLiteral("900001/participants/1002/close")), 200);
    ASSERT_TRUE(waitUntil([&] { return b.closes.size() == 1 && a.client.roster().size() == 1; }));
    // The same Member joins again, so its closes go on counting: 1 after the close, 2 after the
    // drop.
    b.join(url, 1002, QStringLiteral("乙"));
    ASSERT_TRUE(waitUntil([&] { return a.client.roster().size() == 2; }));
    EXPECT_EQ(call(QStringLiteral("900001/participants/1002/drop")), 200);
    ASSERT_TRUE(waitUntil([&] { return b.closes.size() == 2 && a.client.roster().size() == 1; }));
    EXPECT_TRUE(a.closes.empty());

    EXPECT_EQ(call(QStringLiteral("900001/end")), 200);
    ASSERT_TRUE(waitUntil([&] { return !a.closes.empty() && !a.client.isConnected(); }));
    EXPECT_EQ(a.closes, std::vector<QString> {QStringLiteral("会议已结束")});
    EXPECT_EQ(call(QStringLiteral("900001/end")), 404); // the meeting is gone with its last participant
    EXPECT_EQ(b.closes.size(), 2u);
    EXPECT_TRUE(a.errors.empty());
}
