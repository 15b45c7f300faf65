/*
 * Runs the meeting client against a local WebSocket server and checks both directions of the
 * protocol: what it reports for incoming messages and what it puts on the wire. The fixture stores
 * every callback in a list, and the server keeps the messages it received, so tests wait for a
 * count and then compare whole lists. Most tests begin with joinedAs1001, which leaves two texts
 * sent, the state and the subscription; later traffic is therefore read from the third text on.
 * The last test replaces the server with a plain HTTP fixture to hold back the handshake.
 */
#include "app/SocketMeeting/MeetingClient.h"

#include "platform/base/Json.h"
#include "tests/fixtures/HttpFixture.h"
#include "tests/fixtures/Wait.h"
#include "tests/fixtures/WebSocketFixture.h"

#include <gtest/gtest.h>

#include <set>

using qv::test::waitUntil;
using qv::test::WebSocketFixture;

namespace {

// Builds a frame as the server relays it: a 20-byte header followed by a five-byte payload. The
// header is the tag, a one, two zero bytes, the uid, the fixed numbers 7 and 40, and the two
// 16-bit sizes, with the numbers in big-endian order.
QByteArray videoFrame(std::uint8_t tag, std::uint32_t uid, int width, int height)
{
    QByteArray frame;
    frame.append(char(tag));
    frame.append(char(1));
    frame.append(2, '\0');
    MeetingProtocol::appendBE32(frame, uid);
    MeetingProtocol::appendBE32(frame, 7);
    MeetingProtocol::appendBE32(frame, 40);
    MeetingProtocol::appendBE16(frame, std::uint16_t(width));
    MeetingProtocol::appendBE16(frame, std::uint16_t(height));
    // The length is given because the payload begins with zero bytes, at which a plain C string
    // would end.
    frame.append(QByteArray("\x00\x00\x00\x01\x65", 5));
    return frame;
}

QString participant(std::uint32_t uid, bool camera, bool screen = false)
{
    // The marker %1 occurs twice and one arg call fills both, so uid 1003 also gets the name
    // P1003.
    return QStringLiteral("{\"uid\":%1,\"name\":\"P%1\",\"camera\":%2,\"screen\":%3}")
        .arg(uid)
        .arg(camera ? "true" : "false")
        .arg(screen ? "true" : "false");
}

// One client joined to the fixture server as uid 1001, with every report recorded.
class MeetingClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        client.onJoined = [this](const MeetingParticipant &self, const std::vector<MeetingParticipant> &roster) {
            joinedSelf = self;
            joinedRoster = roster;
        };
        client.onRoster = [this](const auto &roster) { rosters.push_back(roster); };
        client.onTrack = [this](const MeetingTrack &track) { trackReports.push_back(track); };
        client.onTrackEnd = [this](std::uint32_t uid, const QString &kind) { trackEnds.emplace_back(uid, kind); };
        client.onScreenState = [this](std::optional<std::uint32_t> uid, int w, int h) {
            screenStates.push_back({uid, w, h});
        };
        client.onRecording = [this](bool on) { recordings.push_back(on); };
        client.onVideo = [this](const MeetingProtocol::VideoHeader &h) { videos.push_back(h); };
        client.onAudio = [this](const QByteArray &pcm) { audios.push_back(pcm); };
        client.onError = [this](const QString &e) { errors.push_back(e); };
        client.onClosed = [this](const QString &r) { closes.push_back(r); };
        client.onForceKey = [this](bool screen) { forcedKeys.push_back(screen); };
    }

    // The argument is the server's index for the connection about to be made: 0 for the first and
    // 1 after a leave and a new join. It must match, since sent() and sentBinary() filter by it.
    void join(int connection = 0)
    {
        MeetingApi::Join join;
        join.meeting.meetingNo = QStringLiteral("884422");
        join.token = QStringLiteral("tok");
        join.wsUrl = server.url(QStringLiteral("/ws"));
        join.name = QStringLiteral("我");
        join.role = QStringLiteral("host");
        client.join(join);
        // The two ends learn of the open socket at different moments, so both are awaited. The
        // server must see exactly one open connection, which means an earlier one has to be gone
        // before joining again.
        ASSERT_TRUE(waitUntil([&] { return server.openConnectionCount() == 1 && client.socket().isOpen(); }));
        ASSERT_TRUE(waitUntil([&] { return client.isConnected(); }));
        current = connection;
    }
    // The texts the client sent on the current connection, after `from` of them.
    std::vector<QString> sent(size_t from = 0) const
    {
        std::vector<QString> texts;
        for (const auto &m : server.messages())
            if (m.connection == current && !m.binary)
                texts.push_back(QString::fromUtf8(m.payload));
        // The start is clamped to the number of texts, so polling sent(2) before two texts have
        // arrived gives an empty list instead of a range that starts past its end.
        return {texts.begin() + std::min(from, texts.size()), texts.end()};
    }
    std::vector<QByteArray> sentBinary() const
    {
        std::vector<QByteArray> frames;
        for (const auto &m : server.messages())
            if (m.connection == current && m.binary)
                frames.push_back(m.payload);
        return frames;
    }
    // The server answers with the role participant although the join asked for host, and with a
    // recording in progress, so a test that uses this starts with one true in recordings.
    void joinedAs1001(const QString &participants)
    {
        join();
        server.sendText(0, QStringLiteral("{\"t\":\"joined\",\"self\":{\"uid\":1001,\"role\":\"participant\"},"
                                          "\"participants\":[%1],\"room\":{\"recording\":true}}")
                               .arg(participants));
        // Waits for the state and the subscription, so that texts a test provokes afterwards start
        // at index 2.
        ASSERT_TRUE(waitUntil([&] { return sent().size() >= 2; }));
    }

    // A missing uid means that nobody is sharing.
    struct ScreenState {
        std::optional<std::uint32_t> uid;
        int width, height;
        bool operator==(const ScreenState &) const = default;
    };

    // Declared before the client, so the server is still there when the client is destroyed.
    WebSocketFixture server;
    MeetingClient client;
    int current = 0;
    std::optional<MeetingParticipant> joinedSelf;
    std::vector<MeetingParticipant> joinedRoster;
    std::vector<std::vector<MeetingParticipant>> rosters;
    std::vector<MeetingTrack> trackReports;
    std::vector<std::pair<std::uint32_t, QString>> trackEnds;
    std::vector<ScreenState> screenStates;
    std::vector<bool> recordings;
    std::vector<MeetingProtocol::VideoHeader> videos;
    std::vector<QByteArray> audios;
    std::vector<QString> errors, closes;
    std::vector<bool> forcedKeys;
};

// Returns a set because the order of the cameras in a subscription is not fixed.
std::set<std::uint32_t> subCams(const QString &text)
{
    const auto json = qv::json::parse(text.toUtf8());
    std::set<std::uint32_t> cams;
    for (const auto &uid : json->at("cams"))
        cams.insert(uid.get<std::uint32_t>());
    return cams;
}

} // namespace

TEST_F(MeetingClientTest, JoinedKeepsASortedRosterAndSendsStateThenSubscriptions)
{
    // Two entries must be left out: a uid given as a string, and 4294968297, which is 2^32 + 1001
    // and would pass for the user's own uid if it were cut to 32 bits.
    joinedAs1001(QStringLiteral("%1,%2,{\"uid\":\"1004\"},{\"uid\":4294968297,\"name\":\"wrapped\"},%3")
                     .arg(participant(1003, true), participant(1001, false), participant(1002, true, true)));
    EXPECT_EQ(server.requestTargets().at(0), QStringLiteral("/ws?token=tok"));
    std::vector<std::uint32_t> uids;
    for (const auto &p : joinedRoster)
        uids.push_back(p.uid);
    EXPECT_EQ(uids, (std::vector<std::uint32_t> {1001, 1002, 1003}));
    ASSERT_TRUE(joinedSelf);
    EXPECT_EQ(joinedSelf->uid, 1001u);
    // The self object carries just a uid and a role, so the name comes from the roster entry with
    // the same uid. Neither gives a muted flag, and the default is muted.
    EXPECT_EQ(joinedSelf->name, QStringLiteral("P1001"));
    EXPECT_EQ(joinedSelf->role, QStringLiteral("participant"));
    EXPECT_TRUE(joinedSelf->muted);
    EXPECT_EQ(client.selfRole(), QStringLiteral("participant"));
    EXPECT_EQ(client.meetingNo(), QStringLiteral("884422"));
    EXPECT_EQ(recordings, std::vector<bool> {true});
    // The share is known from the roster's screen flag, which brings no size, hence the zeros.
    EXPECT_EQ(screenStates, (std::vector<ScreenState> {{1002, 0, 0}}));
    // The roster went out with onJoined and is not reported a second time through onRoster.
    EXPECT_TRUE(rosters.empty());

    const auto texts = sent();
    ASSERT_EQ(texts.size(), 2u);
    const auto state = qv::json::parse(texts[0].toUtf8());
    EXPECT_EQ(*state, (qv::json::Json {{"t", "state"}, {"muted", true}, {"camera", false}}));
    EXPECT_TRUE(texts[1] == QStringLiteral("{\"t\":\"sub\",\"cams\":[1002,1003],\"screen\":true}") ||
                texts[1] == QStringLiteral("{\"t\":\"sub\",\"cams\":[1003,1002],\"screen\":true}"))
        << texts[1].toStdString();
}

TEST_F(MeetingClientTest, JoinedWithoutSelfMakesUpTheOwnRecord)
{
    join();
    server.sendText(0, QStringLiteral("{\"t\":\"joined\",\"participants\":[%1]}").arg(participant(1002, false, true)));
    ASSERT_TRUE(waitUntil([&] { return joinedSelf.has_value(); }));
    // Name and role come from the join request, the uid stays 0 and the user counts as muted. The
    // message has no room object either, so no recording state is reported.
    EXPECT_EQ(*joinedSelf,
              (MeetingParticipant {0, QStringLiteral("我"), QStringLiteral("host"), true, false, false, false}));
    EXPECT_EQ(client.selfUid(), 0u);
    EXPECT_TRUE(recordings.empty());
    ASSERT_TRUE(waitUntil([&] { return sent().size() == 2; }));
    EXPECT_EQ(sent()[1], QStringLiteral("{\"t\":\"sub\",\"cams\":[],\"screen\":true}"));
}

TEST_F(MeetingClientTest, AtMostNineCamerasAndSubscriptionsOnlyWhenTheSetChanges)
{
    QStringList eleven;
    for (std::uint32_t uid = 1002; uid <= 1012; ++uid)
        eleven << participant(uid, true);
    // The user's own camera is on too but takes none of the nine places: 1002 to 1010 are chosen
    // from the eleven others, and 1011 and 1012 are left over.
    joinedAs1001(participant(1001, true) + u',' + eleven.join(u','));
    EXPECT_EQ(subCams(sent()[1]), (std::set<std::uint32_t> {1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009, 1010}));

    const QString roster = QStringLiteral("{\"t\":\"roster\",\"participants\":[%1]}");
    server.sendText(0, roster.arg(eleven.join(u',')));
    ASSERT_TRUE(waitUntil([&] { return rosters.size() == 1; }));
    // Index 3 is uid 1005. With its camera off, 1011 moves up into the free ninth place.
    eleven[3] = participant(1005, false);
    server.sendText(0, roster.arg(eleven.join(u',')));
    // Two rosters but just one new subscription: the first roster left the chosen nine unchanged
    // and must not cause a text.
    ASSERT_TRUE(waitUntil([&] { return rosters.size() == 2 && sent().size() == 3; }));
    EXPECT_EQ(subCams(sent()[2]), (std::set<std::uint32_t> {1002, 1003, 1004, 1006, 1007, 1008, 1009, 1010, 1011}));
    // An explicit call sends the subscription again even though the set is the same.
    client.resubscribe();
    ASSERT_TRUE(waitUntil([&] { return sent().size() == 4; }));
    EXPECT_EQ(sent()[3], sent()[2]);
}

TEST_F(MeetingClientTest, ServerMessagesAndTheirDefaults)
{
    joinedAs1001(participant(1001, false));
    const QByteArray avcC("\x01\x64\x00\x1f\xff", 5);
    // Complete messages are mixed with ones that lack fields or make no sense. The uid 4294968298
    // is 2^32 + 1002 and must not be taken for 1002. The entries from "not json" to "unknown" must
    // pass without any report or error, and "ended" stays last because the wait below relies on
    // it.
    const QString texts[] = {
        QStringLiteral("{\"t\":\"track\",\"uid\":1002,\"kind\":\"camera\",\"codec\":\"avc1.64001F\",\"width\":640.7,"
                       "\"height\":480,\"fps\":15,\"description\":\"%1\"}")
            .arg(QString::fromLatin1(avcC.toBase64())),
        QStringLiteral("{\"t\":\"track\",\"uid\":1003,\"kind\":\"screen\",\"description\":\"@@not base64\"}"),
        QStringLiteral("{\"t\":\"track\",\"kind\":\"screen\"}"),
        QStringLiteral("{\"t\":\"track\",\"uid\":4294968298,\"kind\":\"screen\"}"),
        QStringLiteral("{\"t\":\"track-end\"}"),
        QStringLiteral("{\"t\":\"track-end\",\"uid\":1003,\"kind\":\"screen\"}"),
        QStringLiteral("{\"t\":\"screen-state\",\"active\":false,\"uid\":1003,\"width\":1920,\"height\":1080}"),
        QStringLiteral("{\"t\":\"screen-state\",\"active\":true,\"uid\":1003,\"width\":1920,\"height\":1080}"),
        QStringLiteral("{\"t\":\"record-state\"}"),
        QStringLiteral("{\"t\":\"need-key\",\"uid\":1002}"),
        QStringLiteral("{\"t\":\"need-key\",\"uid\":1001,\"kind\":\"screen\"}"),
        QStringLiteral("{\"t\":\"need-key\",\"uid\":1001}"),
        QStringLiteral("{\"t\":\"error\",\"code\":\"SCREEN_BUSY\"}"),
        QStringLiteral("{\"t\":\"error\",\"message\":\"人数已满\",\"code\":7}"),
        QStringLiteral("not json"),
        QStringLiteral("[1,2]"),
        QStringLiteral("{\"t\":5}"),
        QStringLiteral("{\"t\":\"unknown\"}"),
        QStringLiteral("{\"t\":\"ended\"}"),
    };
    for (const auto &text : texts)
        server.sendText(0, text);
    // Messages on one connection arrive in order, so once the end is reported all the earlier ones
    // have been handled.
    ASSERT_TRUE(waitUntil([&] { return !closes.empty(); }));

    ASSERT_EQ(trackReports.size(), 2u);
    // The fractional width 640.7 is cut to 640, and the description is decoded from base64.
    EXPECT_EQ(trackReports[0],
              (MeetingTrack {1002, QStringLiteral("camera"), QStringLiteral("avc1.64001F"), 640, 480, 15, avcC}));
    // Without a codec the track counts as h264, missing numbers become 0, and a description that
    // is not valid base64 becomes empty.
    EXPECT_EQ(trackReports[1], (MeetingTrack {1003, QStringLiteral("screen"), QStringLiteral("h264"), 0, 0, 0, {}}));
    // A track-end without fields falls back to uid 0 and the camera. It matches no known track,
    // yet it is still reported.
    EXPECT_EQ(trackEnds, (std::vector<std::pair<std::uint32_t, QString>> {{0, QStringLiteral("camera")},
                                                                          {1003, QStringLiteral("screen")}}));
    // The screen track of 1003 was removed by its track-end, and the camera track of 1002 remains.
    EXPECT_EQ(client.tracks().size(), 1u);
    EXPECT_TRUE(client.tracks().count(QStringLiteral("1002-camera")));
    // An inactive state drops the uid even though the message names one, but its size is passed
    // on.
    EXPECT_EQ(screenStates, (std::vector<ScreenState> {{std::nullopt, 1920, 1080}, {1003, 1920, 1080}}));
    EXPECT_EQ(client.activeScreenUid(), std::optional<std::uint32_t>(1003));
    EXPECT_EQ(recordings, (std::vector<bool> {true, false}));
    // The request for 1002 is not meant for this client and is ignored. The two for 1001 ask for
    // the screen and, with no kind given, for the camera.
    EXPECT_EQ(forcedKeys, (std::vector<bool> {true, false}));
    // The error code never reaches the user; without a message a general text takes its place.
    EXPECT_EQ(errors, (std::vector<QString> {QStringLiteral("会议服务返回错误"), QStringLiteral("人数已满")}));
    EXPECT_EQ(closes, std::vector<QString> {QStringLiteral("会议已结束")});
    // No share ran: the refusal sends no screen-stop; only the joined's state and sub went out.
    EXPECT_EQ(sent().size(), 2u);

    // The server then closes: the session's end was already reported.
    server.close(0, QWebSocketProtocol::CloseCodeNormal, QStringLiteral("bye"));
    ASSERT_TRUE(waitUntil([&] { return !client.isConnected(); }));
    // Keeps the event loop running for 100 ms so that a second report would have time to show up.
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(closes.size(), 1u);
}

TEST_F(MeetingClientTest, BinaryFramesCountedShownOrIgnored)
{
    joinedAs1001(participant(1001, false));
    server.sendText(0,
                    QStringLiteral("{\"t\":\"track\",\"uid\":1003,\"kind\":\"screen\",\"width\":1280,\"height\":720}"));
    server.sendBinary(0, videoFrame(0xB1, 1001, 640, 480)); // own: counted, not shown
    server.sendBinary(0, QByteArray(9, '\xA2'));            // too short
    server.sendBinary(0, QByteArray("\xB1\x00", 2));        // too short
    // Built as an outgoing audio frame and then given the tag of the server's mix. The listener
    // must receive the 640 bytes of sound without the header.
    QByteArray mix = MeetingProtocol::audioFrame(3, 60, QByteArray(640, 'x'));
    mix[0] = char(MeetingProtocol::kAudioMixTag);
    server.sendBinary(0, mix);
    server.sendBinary(0, videoFrame(0xB2, 1003, 1280, 720));  // announced width: one report
    server.sendBinary(0, videoFrame(0xB2, 1003, 1280, 720));  // nothing new
    server.sendBinary(0, videoFrame(0xB4, 1003, 1920, 1080)); // other width reports each time
    server.sendBinary(0, videoFrame(0xB4, 1003, 1920, 1080));
    server.sendBinary(0, videoFrame(0xB1, 1002, 640, 480));
    // The frame from 1002 is sent last, so its arrival shows that all the others were handled.
    ASSERT_TRUE(waitUntil([&] { return videos.size() == 5; }));
    // Six frames are well formed: the user's own, four from 1003 and one from 1002. The own frame
    // is counted but not shown, which leaves five in videos; the short ones count nowhere.
    EXPECT_EQ(client.receivedVideoFrames, 6);
    EXPECT_EQ(client.receivedAudioFrames, 1);
    EXPECT_EQ(audios, std::vector<QByteArray> {QByteArray(640, 'x')});
    EXPECT_EQ(screenStates, (std::vector<ScreenState> {{1003, 1280, 720}, {1003, 1920, 1080}, {1003, 1920, 1080}}));
    EXPECT_EQ(videos.back().uid, 1002u);
}

TEST_F(MeetingClientTest, SendPathsFramesTracksAudioAndKeyRequests)
{
    joinedAs1001(participant(1001, false));
    // The frame dropped here must not use up a sequence number either: the first audio frame sent
    // below carries 0.
    client.sendAudio(QByteArray(640, '\1')); // muted: nothing
    client.setMuted(false);
    // Each call makes one frame of 640 bytes. Of the 700 bytes the last 60 are dropped, not
    // carried over, and the 600 are filled up with 40 zeros.
    client.sendAudio(QByteArray(700, '\2'));
    client.sendAudio(QByteArray(600, '\3'));
    client.setCameraOn(true);
    const QByteArray avcC("\x01\x4d\x40\x1f\xff", 5);
    // Without a codec record the frame goes out but no track is announced. The next call brings
    // the record, and the announcement follows.
    client.sendVideoFrame(false, QByteArray("\x00\x00\x00\x01\x65", 5), true, 0, 640, 480, std::nullopt);
    client.sendVideoFrame(false, QByteArray("\x00\x00\x00\x01\x65", 5), true, 33, 640, 480, avcC);
    // A negative timestamp is sent as 0.
    client.sendVideoFrame(false, QByteArray("\x00\x00\x00\x01\x41", 5), false, -5, 640, 480, std::nullopt);
    client.sendScreenStart(1728, 1080);
    // The timestamp 70000 does not fit in 16 bits, so it shows that the field is wider. The screen
    // also numbers its frames from 0, apart from the camera.
    client.sendVideoFrame(true, QByteArray("\x00\x00\x00\x01\x65", 5), true, 70000, 1728, 1080, avcC);
    client.sendScreenStop();
    // The share has already ended, so the second stop sends nothing.
    client.sendScreenStop();
    client.requestKeyframe(1002, QStringLiteral("screen"));
    // Uid 0 names no participant, so no request goes out.
    client.requestKeyframe(0, QStringLiteral("camera"));

    // The codec name is made of the second to fourth bytes of the record: 4d, 40 and 1f give
    // avc1.4D401F. A camera is announced with 15 frames per second and a screen with 30.
    const std::vector<QString> expected = {
        QStringLiteral("{\"t\":\"state\",\"muted\":false,\"camera\":false}"),
        QStringLiteral("{\"t\":\"state\",\"muted\":false,\"camera\":true}"),
        QStringLiteral("{\"t\":\"track\",\"kind\":\"camera\",\"codec\":\"avc1.4D401F\",\"width\":640,\"height\":480,"
                       "\"description\":\"AU1AH/8=\",\"fps\":15}"),
        QStringLiteral("{\"t\":\"screen-start\",\"width\":1728,\"height\":1080,\"codec\":\"h264\"}"),
        QStringLiteral("{\"t\":\"track\",\"kind\":\"screen\",\"codec\":\"avc1.4D401F\",\"width\":1728,\"height\":1080,"
                       "\"description\":\"AU1AH/8=\",\"fps\":30}"),
        QStringLiteral("{\"t\":\"screen-stop\"}"),
        QStringLiteral("{\"t\":\"need-key\",\"uid\":1002,\"kind\":\"screen\"}"),
    };
    // Six binary messages are two audio frames and four video frames, in the order of the calls.
    ASSERT_TRUE(waitUntil([&] { return sent(2).size() == expected.size() && sentBinary().size() == 6; }));
    auto texts = sent(2);
    // The state text comes from the serializer, whose key order is its own.
    for (int i : {0, 1})
        EXPECT_EQ(*qv::json::parse(texts[i].toUtf8()), *qv::json::parse(expected[i].toUtf8()));
    EXPECT_EQ((std::vector<QString> {texts.begin() + 2, texts.end()}),
              (std::vector<QString> {expected.begin() + 2, expected.end()}));

    const auto frames = sentBinary();
    // The timestamp depends on the clock, so it is read from the frame itself, at offset 5, and
    // put into the expected one. Tag, sequence number and sound are still compared.
    EXPECT_EQ(frames[0], MeetingProtocol::audioFrame(0, MeetingProtocol::be32(frames[0], 5), QByteArray(640, '\2')));
    EXPECT_EQ(frames[1], MeetingProtocol::audioFrame(1, MeetingProtocol::be32(frames[1], 5),
                                                     QByteArray(600, '\3') + QByteArray(40, '\0')));
    struct Video {
        std::uint8_t tag;
        bool key;
        std::uint32_t seq, pts;
        int width, height;
    };
    const Video videosSent[] = {{0xB1, true, 0, 0, 640, 480},
                                {0xB1, true, 1, 33, 640, 480},
                                {0xB1, false, 2, 0, 640, 480},
                                {0xB2, true, 0, 70000, 1728, 1080}};
    for (int i = 0; i < 4; ++i) {
        const auto header = MeetingProtocol::parseVideo(frames[2 + i]);
        ASSERT_TRUE(header) << i;
        EXPECT_EQ(header->tag, videosSent[i].tag);
        EXPECT_EQ(header->keyframe, videosSent[i].key);
        EXPECT_EQ(header->uid, 1001u);
        EXPECT_EQ(header->seq, videosSent[i].seq);
        EXPECT_EQ(header->timestampMs, videosSent[i].pts);
        EXPECT_EQ(header->width, videosSent[i].width);
        EXPECT_EQ(header->height, videosSent[i].height);
    }
    EXPECT_EQ(client.sentAudioFrames, 2);
    EXPECT_EQ(client.sentCameraFrames, 3);
    EXPECT_EQ(client.sentScreenFrames, 1);
}

// The encoder gives its record with its first frame only; a frame made before the connection is
// dropped, but the record it brought still announces the track with the first frame that goes out.
TEST_F(MeetingClientTest, ARecordThatCameBeforeTheConnectionAnnouncesTheTrack)
{
    const QByteArray avcC("\x01\x4d\x40\x1f\xff", 5);
    client.sendVideoFrame(false, QByteArray("\x00\x00\x00\x01\x65", 5), true, 0, 640, 480, avcC);
    joinedAs1001(participant(1001, false));
    // Neither a key frame nor a record comes with this call, so the announcement can only rest on
    // the record kept from the earlier one.
    client.sendVideoFrame(false, QByteArray("\x00\x00\x00\x01\x41", 5), false, 66, 640, 480, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return sentBinary().size() == 1; }));
    EXPECT_EQ(sent(2), std::vector<QString> {QStringLiteral(
                           "{\"t\":\"track\",\"kind\":\"camera\",\"codec\":\"avc1.4D401F\",\"width\":640,"
                           "\"height\":480,\"description\":\"AU1AH/8=\",\"fps\":15}")});
    // The dropped frame is not counted as sent.
    EXPECT_EQ(client.sentCameraFrames, 1);
}

TEST_F(MeetingClientTest, DroppedConnectionEndsOnceAndAConnectionAfterALeaveReportsItsEnd)
{
    joinedAs1001(participant(1001, false));
    client.leave();
    ASSERT_TRUE(waitUntil([&] { return server.openConnectionCount() == 0; }));
    // Time for a late close to be reported; a leave by the user must stay silent.
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_TRUE(closes.empty());
    EXPECT_FALSE(client.isConnected());

    // The same client joins again. The earlier leave must not silence the end of this new
    // connection.
    join(1);
    server.sendText(1, QStringLiteral("{\"t\":\"joined\",\"self\":{\"uid\":1001}}"));
    ASSERT_TRUE(waitUntil([&] { return sent().size() == 2; }));
    server.close(1, QWebSocketProtocol::CloseCodeGoingAway, QString());
    ASSERT_TRUE(waitUntil([&] { return !closes.empty(); }));
    waitUntil([] { return false; }, std::chrono::milliseconds(100));
    // The server gave no reason, so the client supplies its own text, and it does so once.
    EXPECT_EQ(closes, std::vector<QString> {QStringLiteral("连接已断开")});
    EXPECT_FALSE(client.isConnected());
}

// A leave while the socket still connects is what the user asked for: the connection that the
// server then refuses or drops reports no end and no error.
TEST_F(MeetingClientTest, ALeaveWhileConnectingEndsSilentlyWhateverTheServerDoesLater)
{
    using Reply = qv::test::HttpFixture::Reply;
    const struct {
        const char *name;
        Reply reply;
    } cases[] = {
        {"refused", Reply {.status = 403, .delay = std::chrono::milliseconds(300)}},
        {"dropped", Reply {.delay = std::chrono::milliseconds(300), .drop = true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A plain HTTP server can hold back its answer to the upgrade request, which keeps the
        // client in the connecting state for 300 ms.
        qv::test::HttpFixture upgrade;
        upgrade.on("GET", "/ws", c.reply);
        MeetingApi::Join join;
        join.meeting.meetingNo = QStringLiteral("884422");
        join.token = QStringLiteral("tok");
        join.wsUrl =
            upgrade.baseUrl().replace(QStringLiteral("http://"), QStringLiteral("ws://")) + QStringLiteral("/ws");
        client.join(join);
        // The leave must come after the request has arrived and before the delayed answer;
        // otherwise the case under test would not occur.
        ASSERT_TRUE(upgrade.waitForRequests(1));
        client.leave();
        waitUntil([] { return false; }, std::chrono::milliseconds(800)); // past the server's answer
        EXPECT_TRUE(closes.empty()) << closes.front().toStdString();
        EXPECT_TRUE(errors.empty());
        EXPECT_FALSE(client.isConnected());
    }
}
