/*
 * Checks how a pasted text is turned into a nine-digit meeting number and one canonical link of
 * the form /m/ plus the number. A single test body runs over tables of cases, grouped by the kind
 * of input: bare numbers, the product's own scheme, web links, host forms, whole invitations and
 * base addresses. Web links keep their own host and port, while the other inputs get the
 * configured base. A case without an expected number has to be refused.
 */
#include "app/Meeting/MeetingLink.h"

#include <gtest/gtest.h>

namespace {

const QString base = QStringLiteral("https://meet.example.test");

// Plain pointers to literals, which stay valid for the whole run. A null pointer means "not given"
// and so differs from the empty text, which is itself one of the inputs.
struct LinkCase {
    const char16_t *text;
    const char16_t *base;      // nullptr: `base` above
    const char16_t *meetingNo; // nullptr: no result
    const char16_t *url;
};

class MeetingLinkTest : public testing::TestWithParam<LinkCase> {};

TEST_P(MeetingLinkTest, ParsesToCanonicalMeeting)
{
    const LinkCase &c = GetParam();
    // The generated test names carry only an index, so the input text is added to a failure.
    SCOPED_TRACE(QString::fromUtf16(c.text).toStdString());
    const auto parsed = MeetingLink::parse(QString::fromUtf16(c.text), c.base ? QString::fromUtf16(c.base) : base);
    if (!c.meetingNo) {
        // The url is read only when the check fails, and then `parsed` holds a value, so printing
        // it is valid.
        EXPECT_FALSE(parsed) << parsed->url.toStdString();
        // A refused case leaves its expected url null too, so the comparisons below must not run.
        return;
    }
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->meetingNo, QString::fromUtf16(c.meetingNo));
    EXPECT_EQ(parsed->url, QString::fromUtf16(c.url));
}

// Bare numbers with every kind of separator; only space separators and dashes count.
INSTANTIATE_TEST_SUITE_P(
    BareNumbers, MeetingLinkTest,
    testing::Values(
        LinkCase {u"123456789", nullptr, u"123456789", u"https://meet.example.test/m/123456789"},
        LinkCase {u"  123 456 789\n", nullptr, u"123456789", u"https://meet.example.test/m/123456789"},
        LinkCase {u"123-456-789", nullptr, u"123456789", u"https://meet.example.test/m/123456789"},
        LinkCase {u"123–456—789", nullptr, u"123456789", u"https://meet.example.test/m/123456789"},
        LinkCase {u"1 2 3 4 5 6 7 8 9", nullptr, u"123456789", u"https://meet.example.test/m/123456789"},
        LinkCase {u"123\u00a0456\u3000789", nullptr, u"123456789", u"https://meet.example.test/m/123456789"},
        LinkCase {u"123 -–456789", nullptr, u"123456789", u"https://meet.example.test/m/123456789"},
        LinkCase {u"123\t456789", nullptr, nullptr, nullptr}, LinkCase {u"123\n456789", nullptr, nullptr, nullptr},
        LinkCase {u"023456789", nullptr, nullptr, nullptr}, LinkCase {u"1234567890", nullptr, nullptr, nullptr},
        LinkCase {u"12345678", nullptr, nullptr, nullptr}, LinkCase {u"１23456789", nullptr, nullptr, nullptr},
        LinkCase {u"-123456789", nullptr, nullptr, nullptr}, LinkCase {u"", nullptr, nullptr, nullptr},
        LinkCase {u" \n\t ", nullptr, nullptr, nullptr}));

INSTANTIATE_TEST_SUITE_P(
    ProductScheme, MeetingLinkTest,
    testing::Values(
        LinkCase {u"quorvane://m/123456789", nullptr, u"123456789", u"https://meet.example.test/m/123456789"},
        LinkCase {u"quorvane://meet/123456789?x=1", nullptr, u"123456789", u"https://meet.example.test/m/123456789"},
        LinkCase {u"quorvane://m/123456789#frag", nullptr, u"123456789", u"https://meet.example.test/m/123456789"},
        LinkCase {u"quorvane://anyhost/meeting/room/123456789", nullptr, u"123456789",
                  u"https://meet.example.test/m/123456789"},
        LinkCase {u"QUORVANE://h/m/123456789", nullptr, u"123456789", u"https://meet.example.test/m/123456789"},
        LinkCase {u"quorvane://meeting/room/123456789", nullptr, nullptr, nullptr},
        LinkCase {u"quorvane://m/023456789", nullptr, nullptr, nullptr},
        LinkCase {u"quorvane://m/123456789/", nullptr, nullptr, nullptr},
        LinkCase {u"quorvane://m/123456789?a b", nullptr, nullptr, nullptr}));

INSTANTIATE_TEST_SUITE_P(
    WebLinks, MeetingLinkTest,
    testing::Values(
        LinkCase {u"https://other.host/m/123456789", nullptr, u"123456789", u"https://other.host/m/123456789"},
        LinkCase {u"http://h.test:8080/meeting/room/123456789?token=x#y", nullptr, u"123456789",
                  u"http://h.test:8080/m/123456789"},
        LinkCase {u"https://h.test/meet/room/123456789", nullptr, u"123456789", u"https://h.test/m/123456789"},
        LinkCase {u"HTTPS://Host.Test/m/123456789", nullptr, u"123456789", u"https://Host.Test/m/123456789"},
        // Anchored with another scheme: refused even though the number is in plain sight.
        LinkCase {u"ftp://h.test/m/123456789", nullptr, nullptr, nullptr},
        LinkCase {u"ftp://h.test/m/123456789 https://h.test/m/123456789", nullptr, u"123456789",
                  u"https://h.test/m/123456789"},
        // Path words: case-sensitive when anchored, case-insensitive inside a text.
        LinkCase {u"https://h.test/M/123456789", nullptr, u"123456789", u"https://h.test/m/123456789"},
        LinkCase {u"https://h.test/Meeting/Room/123456789?x", nullptr, u"123456789", u"https://h.test/m/123456789"},
        LinkCase {u"https://h.test/m/123456789/replay", nullptr, nullptr, nullptr},
        LinkCase {u"https://h.test/m/1234567890", nullptr, nullptr, nullptr},
        LinkCase {u"https://h.test/x/123456789", nullptr, nullptr, nullptr}));

// A host is a host name or an IPv4 address (or a bracketed IPv6 one) with an optional decimal
// port; "?", "#" and a stray ":" there would make the canonical URL carry a query or a fragment.
INSTANTIATE_TEST_SUITE_P(
    Hosts, MeetingLinkTest,
    testing::Values(
        LinkCase {u"http://?/m/423456790", nullptr, nullptr, nullptr},
        LinkCase {u"http://h.test:?80/m/123456789", nullptr, nullptr, nullptr},
        LinkCase {u"http://h.test#/m/123456789", nullptr, nullptr, nullptr},
        LinkCase {u"http://h.test?x/m/123456789", nullptr, nullptr, nullptr},
        LinkCase {u"http://h.test:/m/123456789", nullptr, nullptr, nullptr},
        LinkCase {u"http://h.test:80:81/m/123456789", nullptr, nullptr, nullptr},
        LinkCase {u"http://h.test:8o/m/123456789", nullptr, nullptr, nullptr},
        LinkCase {u"http://h.test:65536/m/123456789", nullptr, nullptr, nullptr},
        LinkCase {u"http://user@h.test/m/123456789", nullptr, nullptr, nullptr},
        LinkCase {u"http://h..test/m/123456789", nullptr, nullptr, nullptr},
        LinkCase {u"http://h_x.test/m/123456789", nullptr, nullptr, nullptr},
        LinkCase {u"quorvane://?/m/123456789", nullptr, nullptr, nullptr},
        LinkCase {u"链接 http://h.test:?80/m/123456789 欢迎", nullptr, nullptr, nullptr},
        LinkCase {u"链接 http://?/m/423456790 欢迎", nullptr, nullptr, nullptr},
        LinkCase {u"http://h.test:65535/m/123456789", nullptr, u"123456789", u"http://h.test:65535/m/123456789"},
        LinkCase {u"http://h.test:0/m/123456789", nullptr, u"123456789", u"http://h.test:0/m/123456789"},
        LinkCase {u"http://127.0.0.1:8787/m/123456789", nullptr, u"123456789", u"http://127.0.0.1:8787/m/123456789"},
        LinkCase {u"http://[::1]:8080/meet/room/123456789", nullptr, u"123456789", u"http://[::1]:8080/m/123456789"},
        LinkCase {u"https://my-host.h2.test/m/123456789", nullptr, u"123456789",
                  u"https://my-host.h2.test/m/123456789"},
        LinkCase {u"链接 https://[fe80::1]/meeting/room/123456789 欢迎", nullptr, u"123456789",
                  u"https://[fe80::1]/m/123456789"},
        LinkCase {u"链接 HTTP://h.test:8080/m/123456789。", nullptr, u"123456789", u"http://h.test:8080/m/123456789"}));

// Inside a longer text, a number needs either a web link or the label 会议号 or 会议号码 before it; nine
// digits in plain prose are not enough. The label may have a blank after 会议 but not within 会议 or
// between 号 and 码, and a colon after it is optional. Separators are allowed between the digits,
// yet a tenth digit refuses the whole number: "123 456 789 0" is not cut down to its first nine.
INSTANTIATE_TEST_SUITE_P(
    Invitations, MeetingLinkTest,
    testing::Values(LinkCase {u"张三邀请您参加视频会议\n点击链接入会：https://Meet.Test/meeting/room/123456789 欢迎",
                              nullptr, u"123456789", u"https://Meet.Test/m/123456789"},
                    LinkCase {u"主题：周会\n会议号：123 456 789\n密码无", nullptr, u"123456789",
                              u"https://meet.example.test/m/123456789"},
                    LinkCase {u"会议 号码: 987-654-321。", nullptr, u"987654321",
                              u"https://meet.example.test/m/987654321"},
                    LinkCase {u"会议号987654321", nullptr, u"987654321", u"https://meet.example.test/m/987654321"},
                    LinkCase {u"会议号 1234567890", nullptr, nullptr, nullptr},
                    LinkCase {u"会议号 123 456 789 0", nullptr, nullptr, nullptr},
                    LinkCase {u"会 议号 123456789", nullptr, nullptr, nullptr},
                    LinkCase {u"会议号 码 123456789", nullptr, nullptr, nullptr},
                    LinkCase {u"请加入 123456789 的会议", nullptr, nullptr, nullptr}));

// One trailing slash of the base goes; a second one stays.
INSTANTIATE_TEST_SUITE_P(
    Bases, MeetingLinkTest,
    testing::Values(LinkCase {u"123456789", u"https://b.test/", u"123456789", u"https://b.test/m/123456789"},
                    LinkCase {u"123456789", u"https://b.test//", u"123456789", u"https://b.test//m/123456789"},
                    LinkCase {u"quorvane://m/123456789", u"https://b.test/", u"123456789",
                              u"https://b.test/m/123456789"}));

} // namespace
