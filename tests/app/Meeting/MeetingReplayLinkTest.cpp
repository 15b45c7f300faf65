/*
 * Checks how replay links, in the app's own scheme or on the web, are turned into a room number, a
 * token flag and a web address, and which texts are refused. Tables of texts run through parse
 * with a base address, or through isReplayShaped, which takes the text alone. The second is the
 * looser test: it also accepts links from which no room number could be read.
 */
#include "app/Meeting/MeetingReplayLink.h"

#include <gtest/gtest.h>

namespace {

// An empty expected value means that parse must refuse the text.
struct ReplayCase {
    const char *text;
    const char *base;
    std::optional<MeetingReplayLink::Parsed> expected;
};

MeetingReplayLink::Parsed replay(const char *roomNo, bool hasToken, const char *url)
{
    return {roomNo, hasToken, url};
}

TEST(MeetingReplayLinkTest, ParsesEveryReplayForm)
{
    const char *b = "https://b.test";
    const ReplayCase cases[] = {
        {"quorvane://replay/123456789/?token=abc", b,
         replay("123456789", true, "https://b.test/replay/123456789?token=abc")},
        {"quorvane://replay/123456789", "https://b.test///",
         replay("123456789", false, "https://b.test/replay/123456789")},
        {"https://W.test/replay/123456789#t", b, replay("123456789", false, "https://W.test/replay/123456789#t")},
        {"HTTP://w.test/replay/123456789?a=1&Token", b,
         replay("123456789", true, "http://w.test/replay/123456789?a=1&Token")},
        {"quorvane://any/replay/123456789?x", "https://b.test/",
         replay("123456789", false, "https://b.test/replay/123456789?x")},
        {"quorvane://m/123456789/replay?TOKEN=1", b,
         replay("123456789", true, "https://b.test/m/123456789/replay?TOKEN=1")},
        {"https://w.test/m/123456789/replay/", b, replay("123456789", false, "https://w.test/m/123456789/replay")},
        {"quorvane://h/m/123456789/replay", b, replay("123456789", false, "https://b.test/m/123456789/replay")},
        {"  https://w.test/replay/123456789\n", b, replay("123456789", false, "https://w.test/replay/123456789")},
        // Refused: other schemes, bad numbers, extra path, spaces in the tail.
        {"ftp://w.test/replay/123456789", b, std::nullopt},
        {"ftp://w.test/m/123456789/replay", b, std::nullopt},
        {"https://w.test/replay/023456789", b, std::nullopt},
        {"https://w.test/replay/1234567890", b, std::nullopt},
        {"https://w.test/replay/123456789/x", b, std::nullopt},
        {"https://w.test/replay/123456789?a b", b, std::nullopt},
        {"https://w.test/m/123456789", b, std::nullopt},
        // The host is a host name or address with an optional port, nothing else.
        {"https://w.test:?80/replay/123456789", b, std::nullopt},
        {"https://?/replay/123456789", b, std::nullopt},
        {"https://w.test:abc/replay/123456789", b, std::nullopt},
        {"http://127.0.0.1:8787/replay/123456789", b,
         replay("123456789", false, "http://127.0.0.1:8787/replay/123456789")},
        {"123456789", b, std::nullopt},
        {"   ", b, std::nullopt},
    };
    for (const ReplayCase &c : cases)
        EXPECT_EQ(MeetingReplayLink::parse(QString::fromUtf8(c.text), QString::fromUtf8(c.base)), c.expected) << c.text;
}

TEST(MeetingReplayLinkTest, TokenIsAnItemNameInTheQueryOnly)
{
    // The name must match a whole item, in any letter case and with or without a value, so
    // "tokens" and "a=token" do not count. A fragment alone does not count either, but a "?" after
    // the "#" still starts a query here.
    const std::pair<const char *, bool> cases[] = {
        {"?Token=abc", true},  {"?tokens=1", false}, {"?&&token", true},   {"?a=token", false},
        {"?a=1&token=", true}, {"#token=1", false},  {"#x?token=1", true}, {"", false},
    };
    for (const auto &[tail, hasToken] : cases) {
        const auto parsed = MeetingReplayLink::parse(
            QStringLiteral("https://w.test/replay/123456789") + QString::fromUtf8(tail), "https://b");
        // Stops here on a refusal, because the next line dereferences the result.
        ASSERT_TRUE(parsed) << tail;
        EXPECT_EQ(parsed->hasToken, hasToken) << tail;
    }
}

TEST(MeetingReplayLinkTest, ReplayShapeIsThePathOrTheProductHost)
{
    // The number is not checked: "/Replay/x" passes, and so does the bare app host. On the web
    // something must follow "/replay/", and the "/m/<number>/replay" form does not count although
    // parse reads it.
    const std::pair<const char *, bool> cases[] = {
        {"quorvane://replay/123456789", true},
        {"quorvane://REPLAY", true},
        {"https://w.test/replay/123456789", true},
        {"HTTPS://w.test/Replay/x", true},
        {"quorvane://h/replay/1", true},
        {"https://w.test/m/123456789/replay", false},
        {"https://w.test/replay", false},
        {"ftp://w.test/replay/1", false},
        {"mailto:x", false},
        {"ABC123", false},
        {"  ", false},
    };
    for (const auto &[text, shaped] : cases)
        EXPECT_EQ(MeetingReplayLink::isReplayShaped(QString::fromUtf8(text)), shaped) << text;
}

} // namespace
