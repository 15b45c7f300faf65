// The lesson rating's submission against the dev server, with each answer a test can script for
// the next rating call: a business code, a reply without "code", "code" as a text, a delay. The
// refusals reach the user as refusals, the replies without a failure code as taken; no scripted
// reply keeps anything at the server.
#include "app/Meeting/LessonRatingApi.h"
#include "platform/base/HttpClient.h"
#include "tests/app/DevServerSession.h"
#include "tests/app/Diagnostics/ErrorReporterHarness.h"
#include "tests/fixtures/Wait.h"
#include "tools/devserver/DemoData.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;
using Json = qv::json::Json;
using Outcome = qv::Result<void, LessonRatingError>;

// One dev server with the rating client wired to it inside the test process. Scripts and listings
// go through a plain HttpClient of the rig's own, so only submit() takes the path under test.
// `api` is handed `*replay` and is declared after it, so it is destroyed first.
struct Rig {
    Rig()
    {
        errors.start();
        replay.emplace(qv::Services::live(), dev.base);
        api.emplace(*replay, *errors.reporter, [] { return QStringLiteral("DEVICE-1"); });
    }

    // Returns the HTTP status of the dev server's answer, or 0 when the request itself failed; 0
    // matches neither the 200 nor the 400 the tests expect.
    int script(const Json &answer)
    {
        const auto reply = client.sendBlocking({"POST",
                                                QUrl(dev.base + QStringLiteral("/__dev/ratings/next")),
                                                {{"Content-Type", "application/json"}},
                                                QByteArray::fromStdString(answer.dump())},
                                               std::chrono::seconds(5));
        return reply.ok() ? reply->status : 0;
    }
    // There are two layers to unwrap: the optional says whether a completion arrived, the Outcome
    // whether the rating was taken. Callers assert the first before they read the second.
    std::optional<Outcome> submit()
    {
        LessonRatingApi::Submission s;
        s.roomId = QString::fromLatin1(qv::devserver::demo::kClassNo);
        s.lessonId = QString::fromLatin1(qv::devserver::demo::kFirstLessonId);
        s.score = 2;
        s.tags = QStringList {QStringLiteral("认真负责")};
        return awaitCompletion<Outcome>([&](auto done) { api->submit(s, done); }, std::chrono::seconds(10));
    }
    // Counts the ratings the server holds from the whole test, not from one case, so callers
    // compare it with a running total.
    std::size_t kept()
    {
        const auto reply =
            client.sendBlocking({"GET", QUrl(dev.base + QStringLiteral("/__dev/ratings"))}, std::chrono::seconds(5));
        const auto listing = reply.ok() ? qv::json::parse(reply->body) : qv::Result<Json>(Json());
        return listing.ok() ? (*listing)["data"]["ratings"].size() : 0;
    }

    DevServerSession dev;
    qv::HttpClient client;
    ErrorReporterHarness errors;
    std::optional<ReplayApi> replay;
    std::optional<LessonRatingApi> api;
};

TEST(LessonRatingDevServerTest, EachScriptedAnswerReachesTheUserOnce)
{
    Rig rig;
    ASSERT_TRUE(rig.dev.listening()) << rig.dev.server.output().toStdString();
    const struct {
        const char *name;
        Json script;
        std::optional<QString> refusal; // nothing: taken
        bool kept;                      // the server kept the rating
    } cases[] = {
        {"30022",
         {{"code", 30022}, {"message", "回放身份已失效"}},
         QStringLiteral("登录状态已失效,请重新进入一次教室后再看回放"),
         false},
        {"another code", {{"code", 40009}, {"message", "评分过于频繁"}}, QStringLiteral("评分过于频繁"), false},
        // Without a non-zero whole code a reply took the rating, as every replay call reads it.
        {"no code", {{"omitCode", true}, {"message", "已收到"}}, std::nullopt, false},
        {"code as a text", {{"textCode", "30022"}, {"message", "已收到"}}, std::nullopt, false},
        {"a delay alone", {{"delayMs", 300}}, std::nullopt, true},
    };
    // The cases share one server, so the expected total carries over. The first four add nothing
    // by script and one each by their follow-up, which makes 4; the delayed rating is kept, 5, and
    // its follow-up makes 6.
    std::size_t kept = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(rig.script(c.script), 200);
        QElapsedTimer elapsed;
        elapsed.start();
        const auto outcome = rig.submit();
        ASSERT_TRUE(outcome);
        if (c.refusal) {
            ASSERT_FALSE(outcome->ok());
            // For 30022 the user gets the client's own sentence in place of the server's message;
            // for 40009 the server's message comes through unchanged.
            EXPECT_EQ(outcome->error().text, *c.refusal);
        } else {
            EXPECT_TRUE(outcome->ok()) << outcome->error().text.toStdString();
        }
        // The timer starts after the script was accepted, so the 300 ms must pass within the
        // submission itself.
        if (c.script.contains("delayMs")) {
            EXPECT_GE(elapsed.elapsed(), 300);
        }
        kept += c.kept;
        EXPECT_EQ(rig.kept(), kept) << "a scripted reply keeps no rating";
        const auto next = rig.submit();
        ASSERT_TRUE(next);
        EXPECT_TRUE(next->ok()) << "the script answers one call only";
        EXPECT_EQ(rig.kept(), ++kept);
    }
}

TEST(LessonRatingDevServerTest, AScriptThatSaysNothingClearIsRefused)
{
    Rig rig;
    ASSERT_TRUE(rig.dev.listening()) << rig.dev.server.output().toStdString();
    // An empty script, a text or a fraction as "code", a code together with its omission, a number
    // as "textCode", and delays below zero or of ten minutes.
    const Json refused[] = {
        Json::object(),    {{"code", "30022"}}, {{"code", 1.5}},       {{"code", 1}, {"omitCode", true}},
        {{"textCode", 0}}, {{"delayMs", -1}},   {{"delayMs", 600000}},
    };
    for (const Json &script : refused) {
        SCOPED_TRACE(script.dump());
        EXPECT_EQ(rig.script(script), 400);
    }
    const auto outcome = rig.submit();
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(outcome->ok()) << "a refused script leaves the next answer alone";
}

} // namespace
