/*
 * Runs the meeting HTTP client against a local server with canned replies and checks how replies
 * become values or errors. Replies registered for the same route are served in the order they were
 * added, so the calls in a test have to follow that order. Requests that fail a check of the
 * number or the address are answered before the call returns; the others complete later and are
 * awaited. The server's record of received requests then shows which headers and bodies were sent,
 * and a controllable clock stands behind the start time and the timeout.
 */
#include "app/Meeting/MeetingApi.h"

#include "app/Meeting/MeetingAccountStore.h"
#include "platform/base/UserDefaults.h"
#include "tests/app/Meeting/BusinessTestSupport.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using qv::json::Json;
using qv::test::awaitCompletion;
using qv::test::BusinessHarness;
using qv::test::envelope;
using Reply = qv::test::HttpFixture::Reply;
using ApiError = MeetingApi::ApiError;
template <class T> using R = MeetingApi::Result<T>;

// The base class is built first, so the services and the server's address exist when `api` is
// initialized. `defaults` comes before `api` because the client reads the stored account from it.
struct MeetingApiHarness : BusinessHarness {
    QTemporaryDir dir;
    qv::UserDefaults defaults {dir.filePath(QStringLiteral("defaults.json"))};
    MeetingApi api {services, defaults, server.baseUrl()};
};

// The HTTP status plays no part: a 500 with code 0 succeeds, and the 204 fails because its empty
// body is not JSON. A code that is missing or a text counts as -1, while 0.5 is cut to 0 and
// passes. A missing message is replaced by one built from the code, but an empty message stays
// empty. Inside the data, a value of the wrong type, such as 3 for the url, reads as an empty
// text.
TEST(MeetingApiTest, EnvelopeRuleLooksOnlyAtTheCode)
{
    const struct {
        const char *name;
        Reply reply;
        std::optional<MeetingApi::ShareInfo> share;
        ApiError error;
    } cases[] = {
        {"500 with code 0",
         Reply::json(500, envelope({{"text", "t"}, {"url", "u"}})),
         MeetingApi::ShareInfo {QStringLiteral("t"), QStringLiteral("u")},
         {}},
        {"code 0 without data", Reply::json(200, {{"code", 0}}), MeetingApi::ShareInfo {}, {}},
        {"empty texts kept", Reply::json(200, envelope({{"text", ""}, {"url", 3}})), MeetingApi::ShareInfo {}, {}},
        {"no code", Reply::json(200, {{"data", Json::object()}}), std::nullopt,
         ApiError::api(-1, QStringLiteral("请求失败(-1)"))},
        {"no code, a message", Reply::json(200, {{"message", "m"}}), std::nullopt,
         ApiError::api(-1, QStringLiteral("m"))},
        {"text code", Reply::json(200, {{"code", "0"}, {"data", Json::object()}}), std::nullopt,
         ApiError::api(-1, QStringLiteral("请求失败(-1)"))},
        {"empty message kept", Reply::json(200, {{"code", 40001}, {"message", ""}}), std::nullopt,
         ApiError::api(40001, QString())},
        {"no message", Reply::json(200, {{"code", 40001}}), std::nullopt,
         ApiError::api(40001, QStringLiteral("请求失败(40001)"))},
        {"fraction dropped", Reply::json(200, {{"code", 0.5}, {"data", Json::object()}}), MeetingApi::ShareInfo {}, {}},
        {"not JSON", Reply::text(200, "<html>"), std::nullopt, ApiError::message(QStringLiteral("响应不是合法 JSON"))},
        {"JSON array", Reply::json(200, Json::array()), std::nullopt,
         ApiError::message(QStringLiteral("响应不是合法 JSON"))},
        {"no body", Reply::text(204, ""), std::nullopt, ApiError::message(QStringLiteral("响应不是合法 JSON"))},
    };
    MeetingApiHarness h;
    for (const auto &c : cases) {
        // One reply is added and one request uses it up in each pass, so a case meets its own
        // reply.
        h.server.on("GET", "/api/v1/meeting/123456789/share", c.reply);
        const auto outcome =
            awaitCompletion<R<MeetingApi::ShareInfo>>([&](auto d) { h.api.share(QStringLiteral("123456789"), d); });
        ASSERT_TRUE(outcome) << c.name;
        ASSERT_EQ(outcome->ok(), c.share.has_value()) << c.name;
        if (c.share)
            EXPECT_EQ(outcome->value(), *c.share) << c.name;
        else
            EXPECT_EQ(outcome->error(), c.error) << c.name;
    }
    // The network kind puts a prefix before its text; the other two show the text unchanged, and
    // the code 7 does not appear.
    EXPECT_EQ(ApiError::network(QStringLiteral("x")).description(), QStringLiteral("网络错误:x"));
    EXPECT_EQ(ApiError::api(7, QStringLiteral("m")).description(), QStringLiteral("m"));
    EXPECT_EQ(ApiError::message(QStringLiteral("s")).description(), QStringLiteral("s"));
}

TEST(MeetingApiTest, InfoChecksTheNumberAndSendsTheStoredToken)
{
    MeetingApiHarness h;
    // The number is taken as given, without trimming: refused are a leading zero, eight digits, a
    // space at either end, ten digits and a letter in the last place.
    for (const char *bad : {"012345678", "12345678", " 123456789", "123456789 ", "1234567890", "12345678x"}) {
        // The callback writes to this local by reference, which works only because info() answers
        // a malformed number before it returns. A later callback would write to a variable that is
        // gone.
        std::optional<R<MeetingApi::Info>> outcome;
        h.api.info(QString::fromUtf8(bad), [&](R<MeetingApi::Info> r) { outcome = r; });
        // Refused at once, on the caller's thread.
        ASSERT_TRUE(outcome) << bad;
        EXPECT_EQ(outcome->error(), ApiError::message(QStringLiteral("会议号应为 9 位数字"))) << bad;
    }
    std::optional<R<MeetingApi::ShareInfo>> share;
    h.api.share(QStringLiteral("abc"), [&](R<MeetingApi::ShareInfo> r) { share = r; });
    ASSERT_TRUE(share && !share->ok());
    // Nothing reached the server for the refused numbers, which also lets the indexes into the
    // received requests below start at the first valid call.
    EXPECT_TRUE(h.server.requests().empty());

    const QByteArray path = "/api/v1/meeting/123456789";
    // Three replies for the three info() calls below: one that leaves most fields out, one with
    // unusual values, and one without a meeting number.
    h.server.on("GET", path, Reply::json(200, envelope({{"meetingNo", "123456789"}, {"status", "active"}})));
    h.server.on("GET", path,
                Reply::json(200, envelope({{"meetingNo", "123456789"},
                                           {"status", "scheduled"},
                                           {"canJoin", 1},
                                           {"maxParticipants", 8.9},
                                           {"title", ""}})));
    h.server.on("GET", path, Reply::json(200, envelope({{"title", "x"}})));
    const auto info = [&] {
        return awaitCompletion<R<MeetingApi::Info>>([&](auto d) { h.api.info(QStringLiteral("123456789"), d); });
    };

    const auto active = info();
    ASSERT_TRUE(active && active->ok());
    // The reply had neither canJoin nor the next three fields. The flag is derived from the status
    // "active", and the others take their defaults.
    EXPECT_TRUE(active->value().canJoin);
    EXPECT_EQ(active->value().maxParticipants, 100);
    EXPECT_EQ(active->value().title, QStringLiteral("会议"));
    EXPECT_EQ(active->value().kind, QStringLiteral("meeting"));

    // The account is saved after the client was built and between two requests. The second request
    // carries it, so the token is looked up for the request and not kept from construction.
    MeetingAccountStore(h.defaults).save(QStringLiteral("acct"), QString(), QString());
    const auto scheduled = info();
    ASSERT_TRUE(scheduled && scheduled->ok());
    // A canJoin that is present wins over the status: 1 reads as true although "scheduled" alone
    // would give false. The limit 8.9 is cut to 8, and a title that is present but empty is kept
    // instead of getting the default.
    EXPECT_TRUE(scheduled->value().canJoin);
    EXPECT_EQ(scheduled->value().maxParticipants, 8);
    EXPECT_EQ(scheduled->value().title, QString());
    EXPECT_EQ(scheduled->value().statusText(), QStringLiteral("未开始"));

    // Code 0 is not enough: without a meetingNo the data cannot be turned into an Info, and the
    // caller gets an error instead of a half-filled value.
    const auto unparsable = info();
    ASSERT_TRUE(unparsable && !unparsable->ok());
    EXPECT_EQ(unparsable->error(), ApiError::message(QStringLiteral("会议信息解析失败")));

    const auto received = h.server.requests();
    ASSERT_EQ(received.size(), 3u);
    // This request was sent before the account was saved.
    EXPECT_EQ(received[0].header("Authorization"), "");
    EXPECT_EQ(received[1].header("Authorization"), "Bearer acct");
    for (const auto &request : received) {
        EXPECT_EQ(request.header("Content-Type"), "application/json");
        EXPECT_EQ(request.header("Accept"), "application/json");
        EXPECT_EQ(request.header("User-Agent"), MeetingApi::userAgent().toUtf8());
    }
}

// The four known states are matched with exact case, so "Active" comes back as it is, like any
// unknown or empty status in the table.
TEST(MeetingApiTest, StatusTextAndDerivedCanJoin)
{
    const struct {
        const char *status;
        const char *text;
    } cases[] = {{"scheduled", "未开始"}, {"active", "进行中"}, {"ended", "已结束"},
                 {"cancelled", "已取消"}, {"Active", "Active"}, {"", ""}};
    for (const auto &c : cases) {
        MeetingApi::Info info;
        info.status = QString::fromUtf8(c.status);
        EXPECT_EQ(info.statusText(), QString::fromUtf8(c.text)) << c.status;
    }
    // With no canJoin in the data, a scheduled meeting and one without a status both count as not
    // joinable.
    EXPECT_FALSE(MeetingApi::Info::parse({{"meetingNo", "1"}, {"status", "scheduled"}})->canJoin);
    EXPECT_FALSE(MeetingApi::Info::parse({{"meetingNo", "1"}})->canJoin);
    // The meeting number has to be a text. A JSON number with the right digits gives no result; it
    // is not converted.
    EXPECT_FALSE(MeetingApi::Info::parse({{"meetingNo", 123456789}}));
}

TEST(MeetingApiTest, ContactAndItsImage)
{
    MeetingApiHarness h;
    // The second reply has an empty version, which makes the whole contact unusable even though
    // its url is fine.
    h.server.on("GET", "/api/v1/meeting/contact",
                Reply::json(200, envelope({{"url", "/static/qr.png"}, {"version", "3"}, {"isDefault", true}})));
    h.server.on("GET", "/api/v1/meeting/contact",
                Reply::json(200, envelope({{"url", "/static/qr.png"}, {"version", ""}})));
    const auto contact = awaitCompletion<R<MeetingApi::MeetingContact>>([&](auto d) { h.api.contact(d); });
    ASSERT_TRUE(contact && contact->ok());
    EXPECT_EQ(contact->value(),
              (MeetingApi::MeetingContact {QStringLiteral("/static/qr.png"), QStringLiteral("3"), true}));
    const auto incomplete = awaitCompletion<R<MeetingApi::MeetingContact>>([&](auto d) { h.api.contact(d); });
    ASSERT_TRUE(incomplete && !incomplete->ok());
    EXPECT_EQ(incomplete->error(), ApiError::message(QStringLiteral("联系二维码信息解析失败")));

    // The picture is encoded in memory, and its uneven size of 12x8 lets the check below tell a
    // real decode from an empty or transposed image.
    QImage picture(12, 8, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(picture.save(&buffer, "PNG"));
    // One good picture, then the same bytes with status 404, then status 200 with bytes that are
    // no image. Unlike the JSON calls, the picture request does look at the HTTP status.
    h.server.on("GET", "/static/qr.png", Reply {200, {{"Content-Type", "image/png"}}, png});
    h.server.on("GET", "/static/qr.png", Reply {404, {{"Content-Type", "image/png"}}, png});
    h.server.on("GET", "/static/qr.png", Reply::text(200, "not an image"));
    // The contact's url is only a path here, so a successful load also shows that it is resolved
    // against the client's base address.
    const auto load = [&] {
        return awaitCompletion<std::optional<QImage>>([&](auto d) { h.api.loadContactImage(contact->value(), d); });
    };
    const auto image = load();
    ASSERT_TRUE(image && *image);
    EXPECT_EQ((*image)->size(), QSize(12, 8));
    // The outer optional says that the callback ran, the inner one that there was no picture. A
    // callback that never came would give an empty outer optional and fail the comparison.
    EXPECT_EQ(load(), std::make_optional(std::optional<QImage>()));
    EXPECT_EQ(load(), std::make_optional(std::optional<QImage>()));
    // A path of blanks still completes the callback, with no picture, so a caller need not check
    // the contact first.
    EXPECT_EQ(awaitCompletion<std::optional<QImage>>([&](auto d) {
                  h.api.loadContactImage({QStringLiteral("  "), {}, false}, d);
              }),
              std::make_optional(std::optional<QImage>()));
    const auto fetched = h.server.requests().back();
    EXPECT_EQ(fetched.header("User-Agent"), MeetingApi::userAgent().toUtf8());
    // The picture request names the same user agent as the JSON calls but does not ask for JSON.
    EXPECT_EQ(fetched.header("Accept"), "");
    EXPECT_EQ(fetched.header("Authorization"), "");
}

TEST(MeetingApiTest, ContactImageUrl)
{
    BusinessHarness h;
    QTemporaryDir dir;
    qv::UserDefaults defaults(dir.filePath(QStringLiteral("d.json")));
    // The client lives only for this expression, since building the URL needs no request.
    const auto url = [&](const char *base, const char *path) {
        const auto u = MeetingApi(h.services, defaults, QString::fromUtf8(base))
                           .contactImageURL({QString::fromUtf8(path), {}, false});
        return u ? u->toString() : QStringLiteral("none");
    };
    // An absolute address is used without the base, after the blanks and the line break around it
    // are trimmed.
    EXPECT_EQ(url("https://biz.example", " https://cdn.example/qr.png\n"),
              QStringLiteral("https://cdn.example/qr.png"));
    // Base and path are joined with exactly one slash, whether the base ends in none, one or
    // several and whether the path starts with one or not. Blanks around the base are trimmed too.
    EXPECT_EQ(url("https://biz.example/", "static/qr.png"), QStringLiteral("https://biz.example/static/qr.png"));
    EXPECT_EQ(url(" https://biz.example// ", "/static/qr.png"), QStringLiteral("https://biz.example/static/qr.png"));
    // Either half missing means no URL: a path of blanks, or an empty base with a relative path.
    EXPECT_EQ(url("https://biz.example", "  "), QStringLiteral("none"));
    EXPECT_EQ(url("", "/static/qr.png"), QStringLiteral("none"));
}

TEST(MeetingApiTest, CreateMeeting)
{
    MeetingApiHarness h;
    const QByteArray path = "/api/v1/meeting/create";
    // The four replies match the four calls below: an instant meeting, a number one digit short, a
    // booking without a start and a booking with one.
    h.server.on(
        "POST", path,
        Reply::json(200, envelope({{"meetingNo", "555666777"}, {"status", "active"}, {"scheduledStart", "5"}})));
    h.server.on("POST", path, Reply::json(200, envelope({{"meetingNo", "55566677"}})));
    h.server.on(
        "POST", path,
        Reply::json(200,
                    envelope({{"meetingNo", "555666778"}, {"scheduledStart", 1700000600}, {"durationMinutes", 45}})));
    h.server.on("POST", path, Reply::json(200, envelope({{"meetingNo", "555666779"}})));
    using Created = R<MeetingApi::CreatedMeeting>;
    const auto instant = awaitCompletion<Created>([&](auto d) {
        h.api.createMeeting(true, QStringLiteral("即时会议"), std::nullopt, 30, QStringLiteral("acct"), d);
    });
    ASSERT_TRUE(instant && instant->ok());
    // The result is built from the reply alone. The title that was sent is not carried over, so
    // the default stands in, the 30 minutes passed in do not appear, and a scheduledStart sent as
    // the text "5" reads as 0.
    EXPECT_EQ(instant->value(), (MeetingApi::CreatedMeeting {QStringLiteral("555666777"), QStringLiteral("会议"),
                                                             QStringLiteral("active"), 0, 0, 0}));
    // Eight digits are treated like a missing number, so a caller never receives a created meeting
    // that it could not join by number.
    const auto shortNumber = awaitCompletion<Created>(
        [&](auto d) { h.api.createMeeting(true, QStringLiteral("x"), std::nullopt, 0, QStringLiteral("acct"), d); });
    ASSERT_TRUE(shortNumber && !shortNumber->ok());
    EXPECT_EQ(shortNumber->error(), ApiError::message(QStringLiteral("创建会议响应异常(缺少 meetingNo)")));

    // A booking without a start begins ten minutes from now: 1700000000.4 s plus 600 s is
    // 1700000600.4, sent as 1700000600.
    h.time.setWallMs(1'700'000'000'400);
    const auto booked = awaitCompletion<Created>([&](auto d) {
        h.api.createMeeting(false, QStringLiteral("周会"), std::nullopt, 45, QStringLiteral("acct"), d);
    });
    ASSERT_TRUE(booked && booked->ok());
    EXPECT_EQ(booked->value().durationMinutes, 45);
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'800'000'000'500, QTimeZone::utc());
    ASSERT_TRUE(awaitCompletion<Created>(
        [&](auto d) { h.api.createMeeting(false, QStringLiteral("周会"), start, 60, QStringLiteral("acct"), d); }));

    const auto received = h.server.requests();
    ASSERT_EQ(received.size(), 4u);
    // An instant meeting sends neither a start nor a duration, although 30 minutes were passed in.
    EXPECT_EQ(qv::test::bodyOf(received[0]), (Json {{"title", "即时会议"}, {"instant", true}}));
    // No account is stored in this test, so the token can only have come from the argument.
    EXPECT_EQ(received[0].header("Authorization"), "Bearer acct");
    // Index 1 is the request that got the short number; the booking without a start is the third.
    EXPECT_EQ(qv::test::bodyOf(received[2]),
              (Json {{"title", "周会"}, {"startAt", 1700000600}, {"durationMinutes", 45}}));
    // Halves round away from zero.
    EXPECT_EQ(qv::test::bodyOf(received[3]),
              (Json {{"title", "周会"}, {"startAt", 1800000001}, {"durationMinutes", 60}}));
}

TEST(MeetingApiTest, TimeoutIsFifteenSeconds)
{
    MeetingApiHarness h;
    // The server takes the request but does not answer, so only the client's own timeout can end
    // it.
    h.server.on("GET", "/api/v1/meeting/contact", Reply {.hang = true});
    // The result is shared with the callback because a failed ASSERT can leave the test while the
    // request is still open, and the callback may then run after the locals are gone.
    const auto outcome = std::make_shared<std::optional<R<MeetingApi::MeetingContact>>>();
    h.api.contact([outcome](R<MeetingApi::MeetingContact> r) { *outcome = std::move(r); });
    // The request has to be under way before the clock moves; otherwise the fifteen seconds might
    // be counted from a later moment.
    ASSERT_TRUE(h.requestInFlight());
    h.time.advance(15s - 1ms);
    // One millisecond early, the timeout is still waiting.
    EXPECT_EQ(h.time.pendingTasks(), 1u);
    h.time.advance(1ms);
    // The clock moved in one step, but the completion may arrive a little later, so this waits in
    // real time.
    ASSERT_TRUE(qv::test::waitUntil([&] { return outcome->has_value(); }));
    ASSERT_FALSE((*outcome)->ok());
    EXPECT_EQ((*outcome)->error().kind, ApiError::Kind::network);
    EXPECT_EQ((*outcome)->error().description(), QStringLiteral("网络错误:请求超时。"));
}

TEST(MeetingApiTest, BadBaseAndCredentialsOverPlainHttp)
{
    BusinessHarness h;
    QTemporaryDir dir;
    qv::UserDefaults defaults(dir.filePath(QStringLiteral("d.json")));
    std::optional<R<MeetingApi::MeetingContact>> contact;
    // The client is a temporary that is gone after this statement, and the result is checked right
    // away, so the refusal has to arrive within the call.
    MeetingApi(h.services, defaults, QStringLiteral("no url")).contact([&](auto r) { contact = r; });
    ASSERT_TRUE(contact && !contact->ok());
    EXPECT_EQ(contact->error(), ApiError::message(QStringLiteral("服务地址无效")));

    // The reserved "invalid" domain does not resolve, so the refusal cannot depend on a connection
    // being made.
    const MeetingApi remote(h.services, defaults, QStringLiteral("http://quorvane.invalid"));
    std::optional<R<MeetingApi::CreatedMeeting>> created;
    remote.createMeeting(true, QStringLiteral("t"), std::nullopt, 0, QStringLiteral("acct"),
                         [&](auto r) { created = r; });
    ASSERT_TRUE(created && !created->ok());
    EXPECT_EQ(created->error(), ApiError::message(QStringLiteral("服务地址未使用加密连接,已拒绝发送账号信息")));
    // info() takes its token from the defaults and not from an argument. Saving one first makes
    // this request carry an account, and it meets the same refusal as createMeeting().
    MeetingAccountStore(defaults).save(QStringLiteral("acct"), QString(), QString());
    std::optional<R<MeetingApi::Info>> info;
    remote.info(QStringLiteral("123456789"), [&](auto r) { info = r; });
    ASSERT_TRUE(info && !info->ok());
    EXPECT_EQ(info->error(), created->error());
}

} // namespace
