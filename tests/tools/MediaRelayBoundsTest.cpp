#include "platform/base/Json.h"
#include "tests/fixtures/RawWebSocket.h"
#include "tests/fixtures/VirtualTime.h"
#include "tests/fixtures/Wait.h"
#include "tools/devserver/MediaRelay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

using namespace std::chrono_literals;
using qv::devserver::MediaRelay;
using qv::devserver::RelaySeat;
using qv::json::Json;
using qv::test::RawWebSocket;
using qv::test::waitUntil;

constexpr int kIdDigits = 8;

QByteArray unit(std::initializer_list<int> header, int size, char fill)
{
    QByteArray out("\x00\x00\x00\x01", 4);
    for (int h : header)
        out.append(char(h));
    return out + QByteArray(size, fill);
}

// Access units as the relay tells them apart, each ending in its number.
QByteArray keyframe(int id, int size)
{
    return unit({0x40, 0x01}, 20, 'v') + unit({0x42, 0x01}, 30, 's') + unit({0x44, 0x01}, 6, 'p') +
           unit({0x26, 0x01}, size, 'k') + QByteArray::number(id).rightJustified(kIdDigits, '0');
}
QByteArray trailing(int id, int size)
{
    return unit({0x02, 0x01}, size, 't') + QByteArray::number(id).rightJustified(kIdDigits, '0');
}
int idOf(const QByteArray &unit)
{
    return unit.right(kIdDigits).toInt();
}

QByteArray text(const Json &message)
{
    return QByteArray::fromStdString(message.dump());
}

std::optional<Json> parsed(const QByteArray &payload)
{
    auto value = qv::json::parse(payload);
    return value.ok() ? std::optional(value.value()) : std::nullopt;
}

std::vector<Json> ofType(const RawWebSocket &client, const char *type)
{
    std::vector<Json> out;
    for (const QByteArray &t : client.texts())
        if (const auto m = parsed(t); m && qv::json::string(*m, "type") == std::optional<std::string>(type))
            out.push_back(*m);
    return out;
}

auto heard(const char *type)
{
    return [type](const std::vector<RawWebSocket::Message> &messages) {
        return std::any_of(messages.begin(), messages.end(), [type](const RawWebSocket::Message &m) {
            const auto value = m.binary ? std::nullopt : parsed(m.payload);
            return value && qv::json::string(*value, "type") == std::optional<std::string>(type);
        });
    };
}

auto binaries(std::size_t count)
{
    return [count](const std::vector<RawWebSocket::Message> &messages) {
        return std::size_t(std::count_if(messages.begin(), messages.end(), [](const auto &m) { return m.binary; })) >=
               count;
    };
}

// "host" is the host's room token, "rt" a participant's.
std::optional<RelaySeat> admit(const QString &, const QString &token)
{
    if (token == QLatin1String("host"))
        return RelaySeat {true};
    if (token == QLatin1String("rt"))
        return RelaySeat {false};
    return std::nullopt;
}

QByteArray joinText(Json join, const char *token)
{
    join["type"] = "join";
    join["roomId"] = "room-1";
    join["roomToken"] = token;
    return text(join);
}

std::unique_ptr<RawWebSocket> connected(const MediaRelay &relay)
{
    auto client = std::make_unique<RawWebSocket>(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(relay.port())));
    EXPECT_TRUE(client->upgraded());
    return client;
}

// The relay in process.
class MediaRelayBoundsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(relay.listen(0)); }

    std::unique_ptr<RawWebSocket> joined(const Json &join, const char *token)
    {
        auto client = connected(relay);
        client->sendText(joinText(join, token));
        EXPECT_TRUE(client->readUntil(heard("joined")));
        return client;
    }

    MediaRelay relay {admit, qv::SystemClock::shared()};
};

// The relay on virtual time, so its join deadlines pass when the test says.
class MediaRelayAdmissionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(relay.listen(0)); }

    qv::test::VirtualTime time;
    MediaRelay relay {admit, time, time};
};

} // namespace

// A receiver that stops reading is sent no more than the relay's bound: its resyncs are answered
// only when the whole group fits beside what it holds unread, and live video beyond the bound is
// dropped until the next group begins. A receiver that reads gets everything, replays included.
TEST_F(MediaRelayBoundsTest, AReceiverThatStopsReadingIsKeptWithinTheBound)
{
    auto stalled = joined({{"role", "receiver"}, {"clientId", "stalled"}}, "rt");
    auto reading = joined({{"role", "receiver"}, {"clientId", "reading"}}, "rt");
    auto sender = joined({{"role", "sender"}, {"clientId", "sender"}, {"sessionId", "share-1"}}, "host");
    ASSERT_TRUE(reading->readUntil(heard("share.started")));

    constexpr int kUnit = 1024 * 1024;
    const auto group = [](int first, qint64 bytes, int unitBytes) {
        std::vector<QByteArray> units {keyframe(first, unitBytes)};
        while (qint64(units.size()) * unitBytes < bytes)
            units.push_back(trailing(first + int(units.size()), unitBytes));
        return units;
    };
    const auto first = group(0, MediaRelay::kMaxQueuedBytes * 7 / 10, kUnit);
    const auto second = group(1000, MediaRelay::kMaxQueuedBytes * 4 / 10, kUnit);
    const auto third = group(2000, 3 * 10'000, 10'000);
    std::vector<int> sentIds;
    const auto send = [&](const std::vector<QByteArray> &units) {
        for (const QByteArray &u : units) {
            sender->sendBinary(u);
            sentIds.push_back(idOf(u));
        }
    };

    send(first);
    ASSERT_TRUE(reading->readUntil(binaries(first.size()), 60s));
    // Ten resyncs while it holds the group unread; the reading receiver's one is answered after them.
    for (int i = 0; i < 10; ++i)
        stalled->sendText(R"({"type":"resync"})");
    ASSERT_TRUE(qv::test::waitUntil([&] { return stalled->sent(); }));
    reading->sendText(R"({"type":"resync"})");
    ASSERT_TRUE(reading->readUntil(binaries(2 * first.size()), 60s));

    send(second);
    send(third);
    sender->sendText(R"({"type":"resize","width":800,"height":600})"); // after every unit, for both
    ASSERT_TRUE(reading->readUntil(heard("resize"), 60s));
    EXPECT_EQ(reading->binaries().size(), 2 * first.size() + second.size() + third.size());

    ASSERT_TRUE(stalled->readUntil(heard("resize"), 60s));
    EXPECT_FALSE(stalled->ended());
    std::vector<int> got;
    for (const QByteArray &u : stalled->binaries())
        got.push_back(idOf(u));
    ASSERT_GE(got.size(), first.size());
    EXPECT_EQ(std::vector<int>(got.begin(), got.begin() + qsizetype(first.size())),
              std::vector<int>(sentIds.begin(), sentIds.begin() + qsizetype(first.size())))
        << "the first group once, no replay";
    EXPECT_LT(got.size(), sentIds.size());
    std::map<int, std::size_t> order;
    for (std::size_t i = 0; i < sentIds.size(); ++i)
        order[sentIds[i]] = i;
    for (std::size_t i = 1; i < got.size(); ++i) {
        ASSERT_GT(order[got[i]], order[got[i - 1]]) << "unit " << got[i] << " out of order";
        if (order[got[i]] != order[got[i - 1]] + 1) {
            EXPECT_TRUE(got[i] == 1000 || got[i] == 2000) << "after a gap, unit " << got[i] << " starts no group";
        }
    }
}

// The annotation events kept for joins that resume are the newest that fit in the relay's size;
// one larger than that is passed on but never kept.
TEST_F(MediaRelayBoundsTest, AnnotationHistoryIsKeptWithinItsSize)
{
    const auto annot = [](const char *clientId, std::int64_t sinceSeq) {
        return Json {{"role", "annot"}, {"clientId", clientId}, {"sessionId", "sess-1"}, {"sinceSeq", sinceSeq}};
    };
    auto owner = joined(annot("h", 0), "host");
    auto viewer = joined(annot("p", 0), "rt");
    std::vector<int> sizes(12, 1024 * 1024);
    sizes.push_back(int(MediaRelay::kKeptEventBytes) + 1);
    sizes.insert(sizes.end(), {100, 100});
    for (std::size_t i = 0; i < sizes.size(); ++i)
        owner->sendText(text({{"type", "annot"},
                              {"clientId", "h"},
                              {"eventId", "h-e" + std::to_string(i)},
                              {"op", "obj.upsert"},
                              {"data", {{"id", "a"}, {"blob", std::string(std::size_t(sizes[i]), 'x')}}}}));
    ASSERT_TRUE(viewer->readUntil([&](const auto &) { return ofType(*viewer, "annot").size() == sizes.size(); }, 60s));

    // The newest that fit, oldest first, as the viewer heard them stamped.
    const auto forwarded = viewer->texts();
    std::vector<std::int64_t> expected;
    qint64 bytes = 0;
    for (auto it = forwarded.rbegin(); it != forwarded.rend(); ++it) {
        const auto event = parsed(*it);
        if (!event || qv::json::string(*event, "type") != std::optional<std::string>("annot") ||
            it->size() > MediaRelay::kKeptEventBytes)
            continue;
        if (bytes + it->size() > MediaRelay::kKeptEventBytes)
            break;
        bytes += it->size();
        expected.insert(expected.begin(), qv::json::int64(*event, "seq").value_or(-1));
    }
    ASSERT_LT(expected.size(), sizes.size() - 1);

    auto late = joined(annot("q", 0), "rt");
    late->sendText(R"({"type":"ping"})");
    ASSERT_TRUE(late->readUntil(heard("pong"), 60s));
    std::vector<std::int64_t> replayed;
    for (const Json &event : ofType(*late, "annot"))
        replayed.push_back(qv::json::int64(event, "seq").value_or(-1));
    EXPECT_EQ(replayed, expected);
}

// A connection that has not joined may send only small messages (kMaxPreJoinMessageBytes), whole or
// in fragments, and is closed when kJoinDeadline passes; a joined one may send large messages and
// stays. Held bytes are bounded by the limit: whatever goes beyond it closes the connection at once.
TEST_F(MediaRelayAdmissionTest, UnjoinedConnectionsHoldLittleAndAreClosedAtTheJoinDeadline)
{
    constexpr qint64 kLimit = MediaRelay::kMaxPreJoinMessageBytes;
    const QByteArray mebibyte(1024 * 1024, 'x');
    const struct {
        const char *label;
        std::function<void(RawWebSocket &)> send;
    } beyond[] = {
        {"fifty fragments of 1 MiB of one message, without its last",
         [&](RawWebSocket &c) {
             c.sendFrame(0x2, mebibyte, false);
             for (int i = 1; i < 50; ++i)
                 c.sendFrame(0x0, mebibyte, false);
         }},
        {"fragments of 16 KiB past the limit, without the last",
         [&](RawWebSocket &c) {
             c.sendFrame(0x1, QByteArray(16 * 1024, 'x'), false);
             for (qint64 sent = 16 * 1024; sent <= kLimit; sent += 16 * 1024)
                 c.sendFrame(0x0, QByteArray(16 * 1024, 'x'), false);
         }},
        {"one text a byte over the limit", [&](RawWebSocket &c) { c.sendText(QByteArray(kLimit + 1, 'x')); }},
    };
    for (const auto &c : beyond) {
        auto client = connected(relay);
        c.send(*client);
        EXPECT_TRUE(client->readToEnd()) << c.label;
    }

    // Within the limit before the join, and 1 MiB after it.
    auto member = connected(relay);
    member->sendFrame(0x1, QByteArray(kLimit / 2, ' '), false);
    member->sendFrame(0x0, QByteArray(kLimit / 4, ' '), true); // no JSON: ignored
    member->sendText(joinText({{"role", "receiver"}, {"clientId", "member"}}, "rt"));
    ASSERT_TRUE(member->readUntil(heard("joined")));
    auto sender = connected(relay);
    sender->sendText(joinText({{"role", "sender"}, {"clientId", "sender"}, {"sessionId", "share-1"}}, "host"));
    ASSERT_TRUE(sender->readUntil(heard("joined")));
    sender->sendBinary(mebibyte);

    std::vector<std::unique_ptr<RawWebSocket>> waiting;
    for (const char *before : {"", R"({"type":"ping"})", "not json"}) {
        waiting.push_back(connected(relay));
        if (*before)
            waiting.back()->sendText(before);
    }
    ASSERT_TRUE(waitUntil([&] { return time.pendingTasks() == waiting.size(); })) << "only theirs still run";
    time.advance(MediaRelay::kJoinDeadline - 1ms);
    EXPECT_EQ(time.pendingTasks(), waiting.size()) << "none has passed yet";
    time.advance(1ms);
    for (const auto &client : waiting)
        EXPECT_TRUE(client->readToEnd());
    EXPECT_EQ(time.pendingTasks(), 0u);
    ASSERT_TRUE(member->readUntil(binaries(1)));
    EXPECT_EQ(member->binaries().front(), mebibyte);
    EXPECT_FALSE(member->ended() || sender->ended());
}

// One address holds kMaxConnectionsPerAddress connections at most; a further one is closed at once,
// and room comes back as connections close.
TEST_F(MediaRelayAdmissionTest, AnAddressHoldsABoundedNumberOfConnections)
{
    std::vector<std::unique_ptr<RawWebSocket>> open;
    for (std::size_t i = 0; i < MediaRelay::kMaxConnectionsPerAddress; ++i)
        open.push_back(connected(relay));
    ASSERT_TRUE(waitUntil([&] { return time.pendingTasks() == open.size(); }));
    auto refused = connected(relay);
    EXPECT_TRUE(refused->readToEnd());

    time.advance(MediaRelay::kJoinDeadline);
    for (const auto &client : open)
        ASSERT_TRUE(client->readToEnd());
    auto member = connected(relay);
    member->sendText(joinText({{"role", "receiver"}, {"clientId", "member"}}, "rt"));
    EXPECT_TRUE(member->readUntil(heard("joined")));
}
