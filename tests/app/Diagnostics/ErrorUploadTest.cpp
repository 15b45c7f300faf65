/*
 * Drives the upload side of the error reporter against a local HTTP server: queued files go out in
 * batches, and the reply decides whether a batch is deleted, retried after a delay or kept for
 * good. A test prepares consent, queue files and replies, starts the reporter with a base address,
 * then runs a pass directly or moves the test clock until a scheduled one is due. That clock
 * drives the timers while requests take real time, so tests that start a pass through the clock
 * also wait for the request and for the files to change.
 */
#include "sdk/DeviceMeta.h"
#include "tests/app/Diagnostics/ErrorReporterHarness.h"
#include "tests/fixtures/HttpFixture.h"

namespace {

using qv::json::Json;
using qv::test::HttpFixture;
using namespace std::chrono_literals;
using Kind = ErrorReporter::UploadVerdict::Kind;

const QByteArray kPath = "/api/v1/crash/errors";

// The reply that makes the reporter delete the batch it has just sent.
HttpFixture::Reply stored()
{
    return HttpFixture::Reply::json(200, {{"code", 0}, {"message", "ok"}, {"data", {{"stored", true}}}});
}

class ErrorUploadTest : public ::testing::Test {
protected:
    // A pass is skipped without consent, so the tests here would otherwise see no request at all.
    void SetUp() override { h.consent.markAgreed(QString()); }

    // Gives null JSON when the body does not parse. An index past the last request throws from
    // at(), so check the number of requests first.
    Json body(std::size_t request) const
    {
        auto parsed = qv::json::parse(server.requests().at(request).body);
        return parsed ? *parsed : Json();
    }

    // Declared before the harness and therefore destroyed after it, so the server is still there
    // while the harness and its reporter go away.
    HttpFixture server;
    qv::test::ErrorReporterHarness h;
};

TEST_F(ErrorUploadTest, SendsTheQueueOldestFirstInBatchesOfTwenty)
{
    const std::int64_t now = h.time.nowMs();
    // Written newest first, and by name e10 would sort before e2, so the expected order e0 to e44
    // can come only from the event times.
    for (int i = 44; i >= 0; --i)
        h.writeEvent(h.event("e" + std::to_string(i), now - 100000 + i * 10));
    // The last argument lets this one reply answer all three requests; the retry test leaves it
    // out and adds one reply for each request.
    server.on("POST", kPath, stored(), true);
    h.start(server.baseUrl() + QStringLiteral("/"));

    ASSERT_TRUE(h.uploadPass());
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    std::vector<std::string> sent;
    for (std::size_t r = 0; r < requests.size(); ++r) {
        EXPECT_EQ(requests[r].target, kPath); // one "/" between the base and the path
        EXPECT_EQ(requests[r].method, "POST");
        EXPECT_EQ(requests[r].header("Content-Type"), "application/json");
        const Json batch = body(r);
        EXPECT_EQ(batch["platform"], "macos");
        EXPECT_EQ(batch["buildChannel"], "dev");
        EXPECT_EQ(batch["appVersion"], DeviceMeta::appVersion().toStdString());
        EXPECT_EQ(batch["osVersion"], DeviceMeta::osVersion().toStdString());
        EXPECT_EQ(batch["deviceModel"], DeviceMeta::deviceModel().toStdString());
        EXPECT_EQ(batch["deviceId"].get<std::string>().size(), 32u);
        EXPECT_EQ(batch["events"].size(), r < 2 ? 20u : 5u);
        // attempts and lastSeenAt serve the reporter's own bookkeeping on disk and are not sent. A
        // stored event has 21 fields, so 19 remain.
        for (const Json &event : batch["events"]) {
            EXPECT_FALSE(event.contains("attempts"));
            EXPECT_FALSE(event.contains("lastSeenAt"));
            EXPECT_EQ(event.size(), 19u);
            sent.push_back(event["clientReportId"]);
        }
    }
    for (int i = 0; i < 45; ++i)
        EXPECT_EQ(sent.at(std::size_t(i)), "e" + std::to_string(i));
    EXPECT_TRUE(h.files().empty());
    // 45 events make batches of 20, 20 and 5, and each batch takes one place in the hourly batch
    // limit.
    EXPECT_EQ(h.rateState()["batchTimes"].size(), 3u);
    EXPECT_TRUE(h.log().contains(QStringLiteral("error: 报错批次已上传并出队 5 条")));
}

// The checks go from the outside in: transport, status, JSON, code, then data.stored, and the
// first one that fails gives the reason. So a 500 with a perfect body is still "http 500", and
// code 5 wins over stored true.
TEST_F(ErrorUploadTest, ClassifiesTheServersReply)
{
    const auto reply = [](int status, const QByteArray &body) {
        return qv::Result<qv::HttpResponse>(qv::HttpResponse {status, {}, body});
    };
    struct Case {
        qv::Result<qv::HttpResponse> reply;
        ErrorReporter::UploadVerdict verdict;
    };
    // In these rows only false refuses: true, a missing key and the numbers 0 and 1 are accepted,
    // while -1, text and null fail. The difference matters because a refused batch is not sent
    // again but a failed one is retried.
    const Case cases[] = {
        {reply(200, R"({"code":0,"data":{"stored":true}})"), {Kind::accepted, {}}},
        {reply(200, R"({"code":0,"data":{}})"), {Kind::accepted, {}}},
        {reply(200, R"({"code":0,"data":{"stored":1}})"), {Kind::accepted, {}}},
        {reply(201, R"({"code":0,"data":{"stored":0}})"), {Kind::accepted, {}}},
        {reply(200, R"({"code":0,"data":{"stored":false,"reason":"quota"}})"),
         {Kind::refused, QStringLiteral("quota")}},
        {reply(200, R"({"code":0,"data":{"stored":false,"reason":7}})"),
         {Kind::refused, QStringLiteral("stored=false")}},
        {reply(200, R"({"code":0,"data":{"stored":false}})"), {Kind::refused, QStringLiteral("stored=false")}},
        {reply(200, R"({"code":0,"data":{"stored":-1}})"), {Kind::failed, QStringLiteral("missing data.stored")}},
        {reply(200, R"({"code":0,"data":{"stored":"yes"}})"), {Kind::failed, QStringLiteral("missing data.stored")}},
        {reply(200, R"({"code":0,"data":{"stored":null}})"), {Kind::failed, QStringLiteral("missing data.stored")}},
        {reply(200, R"({"code":0})"), {Kind::failed, QStringLiteral("missing data.stored")}},
        {reply(200, R"({"code":0,"data":[]})"), {Kind::failed, QStringLiteral("missing data.stored")}},
        {reply(200, R"({"code":5,"data":{"stored":true}})"), {Kind::failed, QStringLiteral("code=5")}},
        {reply(200, R"({"code":"0","data":{"stored":true}})"), {Kind::failed, QStringLiteral("code=-")}},
        {reply(200, R"({"data":{"stored":true}})"), {Kind::failed, QStringLiteral("code=-")}},
        {reply(500, R"({"code":0,"data":{"stored":true}})"), {Kind::failed, QStringLiteral("http 500")}},
        {reply(302, ""), {Kind::failed, QStringLiteral("http 302")}},
        {reply(200, "<html>"), {Kind::failed, QStringLiteral("invalid json")}},
        {reply(200, ""), {Kind::failed, QStringLiteral("invalid json")}},
        {reply(200, "[1]"), {Kind::failed, QStringLiteral("invalid json")}},
        {qv::Error {QStringLiteral("HttpClient"), 2, QStringLiteral("Connection refused")},
         {Kind::failed, QStringLiteral("transport: Connection refused")}},
    };
    for (const Case &c : cases) {
        const auto verdict = ErrorReporter::classify(c.reply);
        // Identifies a failing row by its body, or by the error text where there is no response to
        // read.
        EXPECT_EQ(verdict, c.verdict) << (c.reply ? c.reply->body.toStdString()
                                                  : c.reply.error().message.toStdString());
    }
}

TEST_F(ErrorUploadTest, AFailedBatchIsRetriedAfterTheShortestBackOff)
{
    const std::int64_t now = h.time.nowMs();
    h.writeEvent(h.event("fresh", now - 20));
    h.writeEvent(h.event("tried", now - 10, 3));
    // The replies are used in the order they are added: the first request fails and the retry
    // succeeds.
    server.on("POST", kPath, HttpFixture::Reply::json(500, {{"code", 500}}));
    server.on("POST", kPath, stored());
    h.start(server.baseUrl());

    ASSERT_TRUE(h.uploadPass());
    auto files = h.files();
    // Each event counts its own failures, 0 to 1 and 3 to 4, and a failed upload leaves lastSeenAt
    // alone. The delay follows the least tried event, so the batch waits 2 s although the log
    // names the fourth failure.
    EXPECT_EQ(files.at(QStringLiteral("fresh.json"))["attempts"], 1);
    EXPECT_EQ(files.at(QStringLiteral("tried.json"))["attempts"], 4);
    EXPECT_EQ(files.at(QStringLiteral("tried.json"))["lastSeenAt"], now - 10);
    EXPECT_TRUE(h.log().contains(QStringLiteral("error: 报错批次上传失败(http 500) → 最多第 4 次失败,2s 后重试")));

    h.time.advance(1999ms);
    EXPECT_EQ(h.time.pendingTasks(), 1u); // the retry, not yet due
    h.time.advance(1ms);
    ASSERT_TRUE(server.waitForRequests(2));
    // The request reaches the server before its reply is handled, so the deletion needs a wait of
    // its own.
    ASSERT_TRUE(qv::test::waitUntil([&] { return h.files().empty(); }));
}

TEST_F(ErrorUploadTest, AnEventThatFailsASixthTimeIsKeptButNeverSentAgain)
{
    // Five failures so far. The sixth is the last one allowed, so the count reaches 6 and no retry
    // is scheduled.
    h.writeEvent(h.event("worn", h.time.nowMs(), 5));
    // HTTP 200 with a code other than 0 counts as a failure too.
    server.on("POST", kPath, HttpFixture::Reply::json(200, {{"code", 9}}));
    h.start(server.baseUrl());

    ASSERT_TRUE(h.uploadPass());
    EXPECT_EQ(h.files().at(QStringLiteral("worn.json"))["attempts"], 6);
    EXPECT_TRUE(
        h.log().contains(QStringLiteral("error: 报错批次上传失败(code=9) → 最多第 6 次失败,不再自动重试,留本地")));
    EXPECT_EQ(h.time.pendingTasks(), 0u);

    // Even a pass that is asked for directly skips the event, so the server still has one request
    // and the file stays.
    ASSERT_TRUE(h.uploadPass());
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(h.files().contains(QStringLiteral("worn.json")));
}

TEST_F(ErrorUploadTest, ARefusedBatchStaysOnDiskForGood)
{
    h.writeEvent(h.event("a", h.time.nowMs() - 1));
    h.writeEvent(h.event("b", h.time.nowMs()));
    server.on("POST", kPath,
              HttpFixture::Reply::json(200, {{"code", 0}, {"data", {{"stored", false}, {"reason", "quota"}}}}));
    h.start(server.baseUrl());

    ASSERT_TRUE(h.uploadPass());
    // A refusal takes attempts from 0 straight to 6, the count at which an event is no longer
    // sent, so later passes skip it like a worn-out one.
    for (const auto &[name, event] : h.files())
        EXPECT_EQ(event["attempts"], 6) << name.toStdString();
    EXPECT_TRUE(h.log().contains(QStringLiteral("error: 服务端未接收报错(quota),留本地不再重试 2 条")));
    EXPECT_EQ(h.time.pendingTasks(), 0u);
}

TEST_F(ErrorUploadTest, TheThirtyFirstBatchOfAnHourIsNotSent)
{
    const std::int64_t now = h.time.nowMs();
    h.writeEvent(h.event("waiting", now));
    // 30 batches from a minute ago use up the hour. Meeting the limit is not a failed upload, so
    // attempts stays 0 and the event can still go later.
    h.writeFile(
        QLatin1String(ErrorEventStore::kRateStateFileName),
        QByteArray::fromStdString(
            Json {{"eventTimes", Json::array()}, {"batchTimes", std::vector<std::int64_t>(30, now - 60000)}}.dump()));
    server.on("POST", kPath, stored(), true);
    h.start(server.baseUrl());

    ASSERT_TRUE(h.uploadPass());
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(h.files().at(QStringLiteral("waiting.json"))["attempts"], 0);
    EXPECT_TRUE(h.log().contains(QStringLiteral("error: 本小时批次已达上限(30),留待下个窗口")));

    // The recorded batches are now 3600001 ms old, just past the hour, and no longer count.
    h.time.advance(3600000ms - 60000ms + 1ms);
    ASSERT_TRUE(h.uploadPass());
    EXPECT_EQ(server.requests().size(), 1u);
    EXPECT_TRUE(h.files().empty());
}

TEST(ErrorUploadBaseTest, RefusesBasesTheTransportRuleRejects)
{
    // Scheme and host are judged together: plain http is refused outside loopback, even within a
    // private network, and ftp is refused on loopback too.
    for (const char *base : {"http://example.com", "http://10.0.0.1:8080", "ftp://127.0.0.1", "not a url", ""}) {
        qv::test::ErrorReporterHarness other;
        other.consent.markAgreed(QString());
        other.writeEvent(other.event("kept", other.time.nowMs()));
        other.start(QString::fromUtf8(base));
        // The pass must still finish and keep the event, although nothing may be sent.
        ASSERT_TRUE(other.uploadPass());
        EXPECT_TRUE(other.files().contains(QStringLiteral("kept.json"))) << base;
        EXPECT_TRUE(other.log().contains(
            QStringLiteral("error: 上传地址不是 https 且非回环,拒绝上传(%1)").arg(QString::fromUtf8(base))))
            << base;
    }
}

TEST_F(ErrorUploadTest, NothingLeavesWithoutConsent)
{
    h.writeEvent(h.event("private", h.time.nowMs()));
    server.on("POST", kPath, stored(), true);
    h.start(server.baseUrl());

    // The first check comes when a pass is asked for. The callback runs even though the pass is
    // skipped, so a caller that waits for it does not hang.
    h.consent.setPolicyStale(true);
    bool called = false;
    h.reporter->uploadPendingIfAllowed([&] { called = true; });
    EXPECT_TRUE(called); // at once, on the caller's thread
    EXPECT_TRUE(h.log().contains(QStringLiteral("error: 隐私同意未完成,跳过报错补传(本地留档保留)")));

    // Consent lost between a new event and its debounced pass.
    h.consent.setPolicyStale(false);
    // The new event schedules a pass while consent holds. Consent is checked again two seconds
    // later when that pass is due, and by then it is gone.
    h.reporter->report(ErrorCategory::ui, QStringLiteral("late"), QStringLiteral("Ui"), QStringLiteral("home"));
    h.drain();
    h.consent.setPolicyStale(true);
    h.time.advance(2s);
    h.drain();
    EXPECT_TRUE(h.log().contains(QStringLiteral("error: 上传前复查发现隐私同意已失效,留本地")));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(h.files().size(), 2u);
}

TEST_F(ErrorUploadTest, ANewEventIsSentTwoSecondsLater)
{
    server.on("POST", kPath, stored(), true);
    h.start(server.baseUrl());
    h.reporter->report(ErrorCategory::share, QStringLiteral("Share failed"), QStringLiteral("ShareError"),
                       QStringLiteral("classroom"));
    // The same failure again before the pass is due: it folds into the waiting file, so one event
    // with a count of 2 is sent.
    h.reporter->report(ErrorCategory::share, QStringLiteral("Share failed"), QStringLiteral("ShareError"),
                       QStringLiteral("classroom"));
    h.drain();
    h.time.advance(1999ms);
    EXPECT_EQ(h.time.pendingTasks(), 2u); // one debounced step per new or folded event
    h.time.advance(1ms);
    ASSERT_TRUE(server.waitForRequests(1));
    ASSERT_TRUE(qv::test::waitUntil([&] { return h.files().empty(); }));
    const Json events = body(0)["events"];
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["eventCount"], 2);
}

TEST_F(ErrorUploadTest, AReplyAfterTheReporterIsGoneIsDropped)
{
    h.writeEvent(h.event("inflight", h.time.nowMs()));
    HttpFixture::Reply hang;
    // The server takes the request but does not answer, which keeps the upload open while the
    // reporter is destroyed.
    hang.hang = true;
    // A separate server held by pointer, because the test must close it midway; the fixture's own
    // server lives until the test ends.
    auto slow = std::make_unique<HttpFixture>();
    slow->on("POST", kPath, hang);
    h.start(slow->baseUrl());
    h.reporter->uploadPendingIfAllowed();
    // Makes sure the request is really under way; otherwise the reporter could be gone before
    // anything was sent.
    ASSERT_TRUE(slow->waitForRequests(1));
    h.reporter.reset();
    slow.reset(); // the connection closes; the reply now has no reporter to reach
    // Lets leftover timers come due. None may depend on the destroyed reporter, and the
    // unconfirmed event must stay on disk.
    h.time.advance(30s);
    EXPECT_TRUE(h.files().contains(QStringLiteral("inflight.json")));
}

} // namespace

namespace {

// An event file nested 200000 deep (by another program, or a damaged disk) is a damaged file
// like any other: the pass deletes it and sends the rest, instead of overflowing the stack when
// it copies the event.
TEST_F(ErrorUploadTest, ADeeplyNestedEventFileIsDeletedLikeAnyDamagedOne)
{
    server.on("POST", kPath, stored(), true);
    // Started before the files are written, because start clears damaged files itself and would
    // leave the pass nothing to find.
    h.start(server.baseUrl());
    h.writeEvent(h.event("good", h.time.nowMs()));
    // The brackets balance, so the text is well-formed JSON and only its depth makes it damaged.
    h.writeFile(QStringLiteral("deep.json"), R"({"clientReportId":"deep","occurredAt":1,"context":)" +
                                                 QByteArray(200000, '[') + QByteArray(200000, ']') + "}");

    ASSERT_TRUE(h.uploadPass());
    ASSERT_EQ(server.requests().size(), 1u);
    const Json batch = body(0);
    ASSERT_EQ(batch["events"].size(), 1u);
    EXPECT_EQ(batch["events"][0]["clientReportId"], "good");
    // Empty for two reasons: good was accepted by the server, and deep was deleted as damaged.
    EXPECT_TRUE(h.files().empty());
}

} // namespace
