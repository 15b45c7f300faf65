#include "platform/base/Json.h"
#include "tests/fixtures/RawWebSocket.h"
#include "tests/fixtures/VirtualTime.h"
#include "tests/fixtures/Wait.h"
#include "tests/tools/MeetingMember.h"

#include <QUrlQuery>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace std::chrono_literals;
using qv::meetingserver::MeetingServer;
using qv::test::RawWebSocket;
using qv::test::waitUntil;
using namespace qv::test::meeting;

namespace {

QUrl seatUrl(const MeetingServer &server, std::uint32_t uid)
{
    QUrl url(server.url());
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("token"),
                       qv::meetingserver::signMeetingToken({QStringLiteral("900001"), uid, QStringLiteral("raw"),
                                                            QStringLiteral("participant"), inAnHour()},
                                                           kSecret));
    url.setQuery(query);
    return url;
}

std::optional<qv::json::Json> parsed(const QByteArray &text)
{
    auto value = qv::json::parse(text);
    return value.ok() ? std::optional(value.value()) : std::nullopt;
}

// The texts of type `type` among `texts`.
std::vector<qv::json::Json> ofType(const std::vector<QByteArray> &texts, const char *type)
{
    std::vector<qv::json::Json> out;
    for (const QByteArray &text : texts)
        if (const auto m = parsed(text); m && qv::json::string(*m, "t") == std::optional<std::string>(type))
            out.push_back(*m);
    return out;
}

bool heard(const std::vector<RawWebSocket::Message> &messages, const char *type)
{
    return std::any_of(messages.begin(), messages.end(), [type](const RawWebSocket::Message &m) {
        const auto value = m.binary ? std::nullopt : parsed(m.payload);
        return value && qv::json::string(*value, "t") == std::optional<std::string>(type);
    });
}

bool inRoster(const Member &member, std::uint32_t uid)
{
    const auto &roster = member.client.roster();
    return std::any_of(roster.begin(), roster.end(), [uid](const MeetingParticipant &p) { return p.uid == uid; });
}

class MeetingServerBoundsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    MeetingServer server {kSecret};
};

} // namespace

// One subscriber stops reading while a camera sends 40 MiB: the server keeps at most its media bound
// for it and drops the rest, the others get every frame, and the stalled one resumes at a key frame
// that the sender is asked for once it reads again.
TEST_F(MeetingServerBoundsTest, ASubscriberThatStopsReadingLosesVideoButNotTheMeeting)
{
    Member a, c;
    a.join(server, 1001, QStringLiteral("甲"));
    RawWebSocket b(seatUrl(server, 1002));
    ASSERT_TRUE(b.upgraded());
    b.sendText(R"({"t":"sub","cams":[1001],"screen":true})");
    c.join(server, 1003, QStringLiteral("丙"));
    a.client.setCameraOn(true);
    ASSERT_TRUE(waitUntil([&] { return a.joined && c.client.subscribedCams().count(1001) == 1; }));

    constexpr int kFrames = 160;
    constexpr int kFrameBytes = 256 * 1024;
    constexpr int kKeyEvery = 16;
    for (int i = 0; i < kFrames; ++i) {
        a.client.sendVideoFrame(false, QByteArray(kFrameBytes, char(i)), i % kKeyEvery == 0, i * 66, 640, 480,
                                i == 0 ? std::optional(QByteArray("\x01\x42\xc0\x1e\xff\xe1", 6)) : std::nullopt);
        ASSERT_TRUE(waitUntil([&] { return c.videos.size() == std::size_t(i + 1); })) << "frame " << i;
    }
    EXPECT_TRUE(std::all_of(c.videos.begin(), c.videos.end(), [](const auto &h) { return h.payload.size() > 0; }));

    a.client.setCameraOn(false); // its track-end reaches b after every frame the server kept for it
    ASSERT_TRUE(b.readUntil([](const auto &messages) { return heard(messages, "track-end"); }));
    const auto frames = b.binaries();
    ASSERT_FALSE(frames.empty());
    const auto keptBytes = qint64(frames.size()) * (kFrameBytes + 20);
    EXPECT_LT(frames.size(), std::size_t(kFrames));
    EXPECT_LE(keptBytes, MeetingServer::kMaxMediaBacklogBytes + 8 * 1024 * 1024) << "its bound and the kernel's";
    std::optional<std::uint32_t> previous;
    for (const QByteArray &frame : frames) {
        const auto header = MeetingProtocol::parseVideo(frame);
        ASSERT_TRUE(header);
        if (!previous || header->seq != *previous + 1) {
            EXPECT_TRUE(header->keyframe) << "after a gap, frame " << header->seq << " is not a key frame";
        }
        previous = header->seq;
    }
    EXPECT_TRUE(waitUntil([&] { return !a.forcedKeys.empty(); })) << "the sender is asked for a key frame";
    EXPECT_FALSE(b.ended());
    EXPECT_TRUE(inRoster(c, 1002));
}

// Texts cannot be dropped: one who lets them pile up past the bound is cut off, the others are not.
TEST_F(MeetingServerBoundsTest, APeerThatLetsTextsPileUpIsCutOff)
{
    RawWebSocket a(seatUrl(server, 1001));
    RawWebSocket b(seatUrl(server, 1002));
    Member c;
    c.join(server, 1003, QStringLiteral("丙"));
    ASSERT_TRUE(a.upgraded() && b.upgraded());
    ASSERT_TRUE(waitUntil([&] { return c.joined && inRoster(c, 1001) && inRoster(c, 1002); }));

    const QByteArray description = QByteArray(6 * 1024, 'A');
    constexpr int kBatch = 100;
    const int batches = int((MeetingServer::kMaxBacklogBytes + 16 * 1024 * 1024) / (kBatch * description.size()));
    for (int batch = 0; batch < batches && inRoster(c, 1002); ++batch) {
        for (int i = 0; i < kBatch; ++i)
            a.sendText(R"({"t":"track","kind":"camera","codec":"avc1.42C01E","width":640,"height":480,"fps":15,)"
                       R"("description":")" +
                       description + "\"}");
        ASSERT_TRUE(waitUntil([&] { return c.tracks.size() == std::size_t((batch + 1) * kBatch); }));
    }
    ASSERT_TRUE(waitUntil([&] { return !inRoster(c, 1002); }));
    EXPECT_TRUE(inRoster(c, 1001));
    EXPECT_TRUE(c.closes.empty());
    EXPECT_TRUE(b.readToEnd());
}

// A message larger than any the client sends ends its connection; the meeting goes on.
TEST_F(MeetingServerBoundsTest, AMessageOverTheLimitEndsItsConnection)
{
    RawWebSocket a(seatUrl(server, 1001));
    Member c;
    c.join(server, 1003, QStringLiteral("丙"));
    ASSERT_TRUE(a.upgraded());
    ASSERT_TRUE(waitUntil([&] { return c.joined && inRoster(c, 1001); }));
    a.sendBinary(QByteArray(MeetingServer::kMaxIncomingMessageBytes + 1, '\xB1'));
    EXPECT_TRUE(a.readToEnd());
    EXPECT_TRUE(waitUntil([&] { return !inRoster(c, 1001); }));
    EXPECT_TRUE(c.closes.empty());
}

// The server keeps one camera and one screen track per member, the screen only while its share
// runs, with only the fields a client reads, and forgets them when the member leaves: a joiner
// hears only of what is there.
TEST_F(MeetingServerBoundsTest, TracksAreKeptOfKnownKindsOnlyAndLeaveWithTheirMember)
{
    Member c;
    c.join(server, 1003, QStringLiteral("丙"));
    std::optional<RawWebSocket> a(std::in_place, seatUrl(server, 1001));
    std::optional<RawWebSocket> s(std::in_place, seatUrl(server, 1006));
    ASSERT_TRUE(a->upgraded() && s->upgraded());
    ASSERT_TRUE(waitUntil([&] { return c.joined && inRoster(c, 1001) && inRoster(c, 1006); }));

    const QByteArray fifty(50 * 1000, 'A');
    a->sendText(R"({"t":"track","kind":"camera","codec":"avc1.42C01E","width":640,"height":480,"fps":15,)"
                R"("description":"AUIA","junk":")" +
                fifty + "\"}");
    for (int i = 0; i < 20; ++i)
        a->sendText(R"({"t":"track","kind":"kind-)" + QByteArray::number(i) + R"(","description":")" + fifty + "\"}");
    a->sendText(R"({"t":"track","kind":"screen","width":1280,"height":720,"description":"AUIA"})"); // no share
    a->sendText(R"({"t":"track","kind":"camera","description":")" + fifty + "\"}");                 // too long
    s->sendText(R"({"t":"screen-start","width":1280,"height":720,"codec":"h264"})");
    s->sendText(R"({"t":"track","kind":"screen","codec":"avc1.42C01E","width":1280,"height":720,"fps":30,)"
                R"("description":"AUIA"})");
    ASSERT_TRUE(waitUntil([&] {
        return c.client.tracks().count(MeetingTrack::key(1001, QStringLiteral("camera"))) &&
               c.client.tracks().count(MeetingTrack::key(1006, QStringLiteral("screen")));
    }));

    // What a joiner is told, up to a key-frame request that comes after it.
    const auto joinerHears = [&](std::uint32_t uid, const std::function<void()> &afterJoin) {
        RawWebSocket joiner(seatUrl(server, uid));
        EXPECT_TRUE(joiner.readUntil([](const auto &m) { return heard(m, "joined"); }));
        afterJoin();
        EXPECT_TRUE(joiner.readUntil([](const auto &m) { return heard(m, "need-key"); }));
        return joiner.texts();
    };
    const auto tracks =
        ofType(joinerHears(1004, [&] { a->sendText(R"({"t":"need-key","uid":1004,"kind":"camera"})"); }), "track");
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0], (qv::json::Json {{"t", "track"},
                                          {"uid", 1001},
                                          {"kind", "camera"},
                                          {"codec", "avc1.42C01E"},
                                          {"width", 640},
                                          {"height", 480},
                                          {"fps", 15},
                                          {"description", "AUIA"}}));
    EXPECT_EQ(qv::json::string(tracks[1], "kind"), std::optional<std::string>("screen"));
    EXPECT_EQ(qv::json::uint64(tracks[1], "uid"), std::optional<std::uint64_t>(1006));

    // Both leave, the sharer without stopping its share: their tracks go with them.
    a.reset();
    s.reset();
    ASSERT_TRUE(waitUntil([&] { return !inRoster(c, 1001) && !inRoster(c, 1006) && c.client.tracks().empty(); }));
    const auto after = joinerHears(1005, [&] { c.client.requestKeyframe(1005, QStringLiteral("camera")); });
    EXPECT_TRUE(ofType(after, "track").empty());
    EXPECT_TRUE(ofType(after, "screen-state").empty());
}

// Rosters go out whole, only when they changed, at most once per meeting in each 100 ms, whatever
// the joins and state texts in between; the server runs on virtual time here.
TEST(MeetingServerRosterTest, RostersAreCoalescedToOnePerIntervalAndOnlyWhenChanged)
{
    qv::test::VirtualTime time;
    MeetingServer server {kSecret, time, time};
    ASSERT_TRUE(server.listen());
    Member a, b;
    int rostersA = 0, rostersB = 0;
    a.client.onRoster = [&](const auto &) { ++rostersA; };
    b.client.onRoster = [&](const auto &) { ++rostersB; };
    // b asks a for a key frame: once a hears it, a has heard everything the server sent it before,
    // and the server has read everything b sent before.
    const auto settle = [&] {
        const auto asked = a.forcedKeys.size();
        b.client.requestKeyframe(1001, QStringLiteral("camera"));
        ASSERT_TRUE(waitUntil([&] { return a.forcedKeys.size() > asked; }));
    };
    a.join(server, 1001, QStringLiteral("甲"));
    ASSERT_TRUE(waitUntil([&] { return a.joined; }));
    b.join(server, 1002, QStringLiteral("乙"));
    ASSERT_TRUE(waitUntil([&] { return b.joined; }));
    EXPECT_EQ(b.client.roster().size(), 2u);
    settle();
    EXPECT_EQ(rostersA, 0) << "nothing before the scheduler runs";
    time.advance(0ms);
    settle();
    EXPECT_EQ(rostersA, 1);
    EXPECT_EQ(a.client.roster().size(), 2u);
    EXPECT_EQ(rostersB, 0) << "b's own join gave it that roster";

    for (int i = 0; i < 100; ++i)
        b.client.setMuted(i % 2 == 0); // the last one unmutes
    settle();
    time.advance(50ms);
    settle();
    EXPECT_EQ(rostersA, 1) << "within 100 ms of the last one";
    time.advance(50ms);
    settle();
    EXPECT_EQ(rostersA, 2);
    EXPECT_EQ(rostersB, 1);
    ASSERT_EQ(a.client.roster().size(), 2u);
    EXPECT_FALSE(a.client.roster()[1].muted);

    b.client.setMuted(true);
    b.client.setMuted(false); // back where it was: nothing changed
    settle();
    time.advance(1s);
    settle();
    EXPECT_EQ(rostersA, 2);

    std::vector<std::unique_ptr<Member>> joiners;
    for (std::uint32_t uid = 1010; uid < 1015; ++uid) {
        joiners.push_back(std::make_unique<Member>());
        joiners.back()->join(server, uid, QStringLiteral("来宾"));
    }
    ASSERT_TRUE(waitUntil(
        [&] { return std::all_of(joiners.begin(), joiners.end(), [](const auto &j) { return j->joined; }); }));
    settle();
    time.advance(100ms);
    settle();
    EXPECT_EQ(rostersA, 3);
    EXPECT_EQ(a.client.roster().size(), 7u);
}
