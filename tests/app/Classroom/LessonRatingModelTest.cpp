// The rating window's model against a scripted business server: where it starts from the caller's
// values, how a score and tags change, the derived button and footer in each state, the body it
// sends, what each kind of reply leaves for the user and the error reporter, and the close after
// success.
#include "tests/app/Classroom/LessonRatingHarness.h"

#include <gtest/gtest.h>

namespace {

using namespace qv::test;
using Json = qv::json::Json;
using Reply = HttpFixture::Reply;

// Both names are references, so nothing is copied here and the lists' elements are read only when
// a test runs. The tests index these lists by position, so reordering them changes which tag a
// case uses, and a shorter list could put an index out of range.
const QStringList &positive = LessonRatingTags::ratingTagsPositive;
const QStringList &negative = LessonRatingTags::ratingTagsNegative;

// The set drops the order of its elements and merges duplicates, so a comparison with the model's
// selection depends only on which tags are chosen.
QSet<QString> set(const QStringList &list)
{
    return QSet<QString>(list.begin(), list.end());
}

// Three rules meet here. A starting score outside 1 to 3 becomes 2, tags are kept only if the list
// of the resulting score offers them, and the comment is cut to 500 characters. The score is
// settled before the tags are filtered: score 0 with positive[0] ends as score 2 with that tag
// kept.
TEST(LessonRatingModelTest, StartsFromTheCallersValuesWithinTheRules)
{
    const QString skinTone = QStringLiteral("👍🏽"); // two code points, one character
    // The emoji is the 500th character but takes four UTF-16 units, so the kept text is 503 units
    // long. A cut at 500 units would split it, and the expected value holds the emoji whole with
    // only "bcd" gone.
    const QString emojiAt500 = QString(499, u'a') + skinTone + QStringLiteral("bcd");
    const struct {
        const char *name;
        LessonRatingModel::Initial initial;
        std::int64_t score;
        QSet<QString> tags;
        QString comment;
    } cases[] = {
        {"score 0", {0, {positive[0]}, QString()}, 2, {positive[0]}, QString()},
        {"score 4", {4, {}, QString()}, 2, {}, QString()},
        {"score 1 keeps negative tags", {1, {negative[1], positive[0]}, QString()}, 1, {negative[1]}, QString()},
        {"score 1 drops positive tags", {1, {positive[0], positive[1]}, QString()}, 1, {}, QString()},
        {"score 2 drops negative tags", {2, {negative[0]}, QString()}, 2, {}, QString()},
        {"blanks around a tag",
         {3, {QStringLiteral("  认真负责\t"), QStringLiteral("未知")}, QString()},
         3,
         {QStringLiteral("认真负责")},
         QString()},
        {"600 characters", {2, {}, QString(600, u'x')}, 2, {}, QString(500, u'x')},
        {"emoji with skin tone at 500", {2, {}, emojiAt500}, 2, {}, QString(499, u'a') + skinTone},
    };
    // One harness serves all the cases because nothing is sent; each case still builds its own
    // model.
    LessonRatingHarness h;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto model = h.model(LessonRatingHarness::config(), c.initial);
        EXPECT_EQ(model->score(), c.score);
        EXPECT_EQ(model->selectedTags(), c.tags);
        EXPECT_EQ(model->comment(), c.comment);
        EXPECT_FALSE(model->submitting());
        EXPECT_FALSE(model->submitted());
        EXPECT_FALSE(model->errorText());
        EXPECT_FALSE(model->closed());
    }
}

// Each case runs its steps on a fresh model that starts at score 2 without tags. Scores 2 and 3
// share the positive list, so moving between them keeps the choice, while moving into or out of 1
// swaps the list and empties it.
TEST(LessonRatingModelTest, ScoreAndTagsFollowTheOfferedList)
{
    using Step = std::function<void(LessonRatingModel &)>;
    // The score, and the tag in the next helper, are captured by value, so a step stays valid in
    // the table after the helper that made it has returned.
    const auto select = [](std::int64_t score) -> Step { return [score](LessonRatingModel &m) { m.select(score); }; };
    const auto toggle = [](const QString &tag) -> Step { return [tag](LessonRatingModel &m) { m.toggleTag(tag); }; };
    const struct {
        const char *name;
        std::vector<Step> steps;
        std::int64_t score;
        QSet<QString> tags;
    } cases[] = {
        {"toggling adds and removes",
         {toggle(positive[0]), toggle(positive[1]), toggle(positive[0])},
         2,
         {positive[1]}},
        {"2 to 3 keeps the tags", {toggle(positive[0]), select(3)}, 3, {positive[0]}},
        {"into 1 empties the tags", {toggle(positive[0]), select(1)}, 1, {}},
        {"out of 1 empties the tags", {select(1), toggle(negative[2]), select(3)}, 3, {}},
        {"scores outside 1 to 3 are ignored",
         {toggle(positive[0]), select(0), select(4), select(-1)},
         2,
         {positive[0]}},
        {"a tag of the other list is ignored", {toggle(negative[0]), select(1), toggle(positive[0])}, 1, {}},
        {"an unknown tag is ignored", {toggle(QStringLiteral("未知"))}, 2, {}},
    };
    LessonRatingHarness h;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto model = h.model();
        for (const Step &step : c.steps)
            step(*model);
        EXPECT_EQ(model->score(), c.score);
        EXPECT_EQ(model->selectedTags(), c.tags);
    }
}

// One model is led through all its states in turn, so the order of the blocks matters: the tags
// left by one block are the starting point of the next, and the final check counts on both toggles
// having taken effect.
TEST(LessonRatingModelTest, DerivedValuesInEachState)
{
    LessonRatingHarness h;
    const auto model = h.model();
    // The lambda holds the model by reference and reads it at each call, so the same check can
    // follow every change. The trace names the state when an expectation fails.
    const auto expect = [&](const char *state, bool canSubmit, const QString &title,
                            const std::optional<QString> &footer) {
        SCOPED_TRACE(state);
        EXPECT_EQ(model->canSubmit(), canSubmit);
        EXPECT_EQ(model->submitTitle(), title);
        EXPECT_EQ(model->footerMessage(), footer);
    };
    expect("editing, no tag", false, QStringLiteral("提交评价"), std::nullopt);
    // Without a tag the submission must end at once. The flag is read before the event loop turns,
    // so even a request that had just started would show here.
    model->submit();
    EXPECT_FALSE(model->submitting()) << "no tag: nothing is sent";

    model->toggleTag(positive[0]);
    expect("editing, a tag", true, QStringLiteral("提交评价"), std::nullopt);

    // The answer has to be scripted before the submission. Code 50001 has no text of its own in
    // the model, so the server's message is what the footer shows after the failure.
    h.answer(Reply::json(200, {{"code", 50001}, {"message", "评价暂不可用"}}));
    model->submit();
    // The state is already "submitting" when the call returns. The reply is handled on a later
    // turn of the loop, so this check and the two attempts to change the inputs all run while the
    // request is open.
    expect("submitting", false, QStringLiteral("提交中\u2026"), std::nullopt);
    model->toggleTag(positive[1]);
    model->select(3);
    EXPECT_EQ(model->selectedTags(), set({positive[0]})) << "inputs are inert while submitting";
    EXPECT_EQ(model->score(), 2);
    // A fatal assertion is used because the checks that follow mean nothing while the request is
    // still open.
    ASSERT_TRUE(waitUntil([&] { return !model->submitting(); }));
    expect("failed", true, QStringLiteral("重试"), QStringLiteral("评价暂不可用"));

    // Any accepted change withdraws the error, so the title goes from "重试" back to "提交评价" and the
    // footer empties. This toggle also adds the second tag that the later success is sent with.
    model->toggleTag(positive[1]);
    expect("a change after a failure clears it", true, QStringLiteral("提交评价"), std::nullopt);

    h.answerOk();
    h.submitAndWait(*model);
    // Success puts the ordinary title back but leaves the button disabled, so the title alone does
    // not tell "submitted" from "editing".
    expect("submitted", false, QStringLiteral("提交评价"), QStringLiteral("评价已提交，感谢反馈"));
    model->select(1);
    model->toggleTag(positive[2]);
    EXPECT_EQ(model->score(), 2) << "inputs stay inert after submission";
    // Both tags are expected: positive[0] from the start and positive[1] from the toggle after the
    // failure. The toggle of positive[2] just above leaves no trace.
    EXPECT_EQ(model->selectedTags(), set({positive[0], positive[1]}));
}

// The list records the names in the order they fire and is cleared between steps, so each
// expectation covers both the order and the absence of signals for values that did not change.
TEST(LessonRatingModelTest, SignalsFollowEveryPublishedChange)
{
    LessonRatingHarness h;
    const auto model = h.model();
    QStringList fired;
    const std::pair<const char *, void (LessonRatingModel::*)()> changes[] = {
        {"score", &LessonRatingModel::scoreChanged},          {"tags", &LessonRatingModel::selectedTagsChanged},
        {"comment", &LessonRatingModel::commentChanged},      {"submitting", &LessonRatingModel::submittingChanged},
        {"submitted", &LessonRatingModel::submittedChanged},  {"error", &LessonRatingModel::errorTextChanged},
        {"canSubmit", &LessonRatingModel::canSubmitChanged},  {"title", &LessonRatingModel::submitTitleChanged},
        {"footer", &LessonRatingModel::footerMessageChanged},
    };
    // The name is copied through an init capture, since C++17 does not let a lambda capture a
    // structured binding directly. The model is also the context object, so the connections end
    // with it.
    for (const auto &[name, change] : changes)
        QObject::connect(model.get(), change, model.get(), [&fired, name = name] { fired << QLatin1String(name); });
    // The first tag turns canSubmit from false to true, hence two signals. The title and footer
    // stay as they were and stay silent.
    model->toggleTag(positive[0]);
    EXPECT_EQ(fired, (QStringList {"tags", "canSubmit"}));
    fired.clear();
    // Going from 2 to 3 keeps the tag and leaves canSubmit true, so only the score is announced.
    model->select(3);
    EXPECT_EQ(fired, (QStringList {"score"}));
    fired.clear();
    // Setting stores the text at its full 501 characters and clamping then cuts it to 500, so the
    // comment is announced twice.
    model->setComment(QString(501, u'y'));
    model->clampComment();
    EXPECT_EQ(fired, (QStringList {"comment", "comment"}));
    EXPECT_EQ(model->comment().size(), 500);
    fired.clear();
    h.answerOk();
    h.submitAndWait(*model);
    // The first three come from the start of the request and the last four from its success. The
    // title fires twice, going to "提交中…" and back. canSubmit fires once, because it is false while
    // submitting and stays false once submitted.
    EXPECT_EQ(fired, (QStringList {"submitting", "canSubmit", "title", "submitting", "submitted", "title", "footer"}));
}

// Optional values are left out of the body rather than sent empty. Each case compares the whole
// body, so an extra key fails it just as a missing one does.
TEST(LessonRatingModelTest, BodyCarriesEachKeyOnlyWhenItHasAValue)
{
    using Config = LessonRatingModel::Config;
    const Config full = LessonRatingHarness::config();
    // The change is applied to a copy, so one case cannot alter the configuration that the next
    // one starts from.
    const auto with = [&](std::function<void(Config &)> change) {
        Config c = full;
        change(c);
        return c;
    };
    // The tags stand here in the order of the offered list, although the model is given them the
    // other way round. The blank at the end of the comment is expected too: the text is sent
    // untrimmed.
    const Json fullBody = {{"roomId", "room-9"},
                           {"score", 3},
                           {"tags", {"认真负责", "会抓重点"}},
                           {"comment", "讲得好 "},
                           {"participantId", "p-1"},
                           {"uid", 42},
                           {"hostName", "王老师"},
                           {"skuName", "数学课"},
                           {"deviceId", "DEVICE-0123456789ABCDEF"},
                           {"lessonId", "lesson-3"},
                           {"sessionId", "s-7"}};
    const auto without = [&](std::initializer_list<const char *> keys) {
        Json body = fullBody;
        for (const char *key : keys)
            body.erase(key);
        return body;
    };
    // A meeting token takes the place of the device identifier, so the expected body has the one
    // key and not the other.
    Json withToken = without({"deviceId"});
    withToken["meetingToken"] = "mt-1";
    const struct {
        const char *name;
        Config config;
        Json body;
    } cases[] = {
        {"every value", full, fullBody},
        {"uid 0", with([](Config &c) { c.uid = 0; }), without({"uid"})},
        {"no uid", with([](Config &c) { c.uid.reset(); }), without({"uid"})},
        {"every text empty but the room", with([](Config &c) {
             // Each cleared text takes its own key with it. The room, uid and device keys remain,
             // since their values are left untouched.
             c.participantId.clear();
             c.hostName.clear();
             c.skuName.clear();
             c.lessonId.clear();
             c.sessionId.clear();
         }),
         without({"participantId", "hostName", "skuName", "lessonId", "sessionId"})},
        {"a meeting token and no device", with([](Config &c) { c.meetingAccount = QStringLiteral("mt-1"); }),
         withToken},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A harness per case makes the last body the one this case sent, even if an earlier case
        // went wrong.
        LessonRatingHarness h;
        const auto model =
            h.model(c.config, {3, {QStringLiteral("会抓重点"), QStringLiteral("认真负责")}, QStringLiteral("讲得好 ")});
        h.answerOk();
        h.submitAndWait(*model);
        EXPECT_EQ(h.lastBody(), c.body);
    }
    LessonRatingHarness h;
    const auto model = h.model(full, {2, {positive[0]}, QString()});
    h.answerOk();
    h.submitAndWait(*model);
    // The comment is the exception to the rule above: an empty one still travels, as an empty
    // text.
    EXPECT_EQ(h.lastBody()["comment"], "") << "the comment is sent also when empty";
}

// Each case checks two audiences. The user gets a text through onFailed, the footer and a retry
// title; the reporter gets one entry, or none for codes 30021 and 30022. The texts may differ: for
// code -1 the user reads "内部错误", while the report puts "评价提交失败:" in front of it.
TEST(LessonRatingModelTest, EachFailureReachesTheUserAndTheReporter)
{
    // These refusals arrive with HTTP status 200, so it is the code in the body that makes them
    // failures.
    const auto biz = [](Json code, const char *message) {
        return Reply::json(200, {{"code", std::move(code)}, {"message", message}, {"data", nullptr}});
    };
    // Codes 30013, 30021 and 30022 have fixed texts that replace the server's "x". Other codes
    // show the server's own message, and a reply that is not an object gets a text built from the
    // HTTP status, here 502.
    const struct {
        const char *name;
        Reply reply;
        QString text;
        const char *exceptionType; // nullptr: the reporter drops it as an expected code
        QString reported;
    } cases[] = {
        {"30013", biz(30013, "x"), QStringLiteral("回放服务暂时不可用,请稍后重试"), "BusinessError",
         QStringLiteral("回放服务暂时不可用,请稍后重试")},
        {"30021",
         biz(30021, "x"),
         QStringLiteral("本机没有这间教室的入室记录,换设备或重装后请重新进入一次教室"),
         nullptr,
         {}},
        {"30022", biz(30022, "x"), QStringLiteral("登录状态已失效,请重新进入一次教室后再看回放"), nullptr, {}},
        {"another code", biz(40009, "评分过于频繁"), QStringLiteral("评分过于频繁"), "BusinessError",
         QStringLiteral("评分过于频繁")},
        {"a negative code", biz(-1, "内部错误"), QStringLiteral("内部错误"), "ReplayApiError",
         QStringLiteral("评价提交失败:内部错误")},
        {"a reply that is not an object", Reply::text(502, "Bad Gateway"),
         QStringLiteral("业务服务器响应异常(HTTP 502)"), "ReplayApiError",
         QStringLiteral("评价提交失败:业务服务器响应异常(HTTP 502)")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own harness because the number of reports is checked, and entries
        // from earlier cases would add to it.
        LessonRatingHarness h;
        const auto model = h.model(LessonRatingHarness::config(), {2, {positive[0]}, QString()});
        QStringList failed;
        bool submitted = false;
        model->onFailed = [&](const QString &text) { failed << text; };
        model->onSubmitted = [&](const LessonRatingDraft &) { submitted = true; };
        h.answer(c.reply);
        h.submitAndWait(*model);
        EXPECT_FALSE(submitted);
        EXPECT_FALSE(model->submitted());
        // Comparing with a list of one element also checks that the callback ran exactly once.
        EXPECT_EQ(failed, QStringList {c.text});
        EXPECT_EQ(model->footerMessage(), c.text);
        EXPECT_EQ(model->submitTitle(), QStringLiteral("重试"));
        // The tag survives the failure, so the same rating can be sent again without choosing
        // anything.
        EXPECT_TRUE(model->canSubmit());
        const auto reports = h.reports();
        // For an expected code the empty list is the whole check, and the field checks below would
        // have no entry to read.
        if (!c.exceptionType) {
            EXPECT_TRUE(reports.empty());
            continue;
        }
        // This must be fatal, since the next lines index the first entry.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0]["exceptionType"], c.exceptionType);
        EXPECT_EQ(reports[0]["message"], qv::json::toStd(c.reported));
        EXPECT_EQ(reports[0]["category"], "network");
        EXPECT_EQ(reports[0]["page"], "lesson_rating");
        EXPECT_EQ(reports[0]["context"]["op"], "submit_rating");
        EXPECT_EQ(reports[0]["context"]["roomId"], "room-9");
    }

    // Nothing listens on port 1: a transport failure.
    LessonRatingHarness h;
    // The API is built by hand so that its base address can differ from the harness's server,
    // while the reporter and the clock still come from the harness. Both API objects are declared
    // before the model, so they outlive it.
    const ReplayApi unreachable(qv::Services::live(), QStringLiteral("http://127.0.0.1:1"));
    const LessonRatingApi api(unreachable, *h.errors.reporter, [] { return LessonRatingHarness::kDeviceId; });
    LessonRatingModel model({api, h.time}, LessonRatingHarness::config(), {2, {positive[0]}, QString()});
    h.submitAndWait(model);
    const std::optional<QString> error = model.errorText();
    ASSERT_TRUE(error);
    // Only the start is compared, so the wording after the colon is free to vary with the
    // transport error.
    EXPECT_TRUE(error->startsWith(QStringLiteral("无法连接业务服务器:"))) << error->toStdString();
    EXPECT_EQ(model.submitTitle(), QStringLiteral("重试"));
    const auto reports = h.reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]["exceptionType"], "ReplayApiError");
    // The report is the user's whole text behind the prefix, so it is built from the actual error
    // instead of a fixed string.
    EXPECT_EQ(reports[0]["message"], qv::json::toStd(QStringLiteral("评价提交失败:") + *error));
}

// The reporter goes between the call and its answer (the answer runs on the main thread, which
// does not turn until the wait): the rater still learns why, and nothing is reported.
TEST(LessonRatingModelTest, AFailureAnsweredAfterTheReporterIsGoneStillReachesTheUser)
{
    const struct {
        const char *name;
        Reply reply;
        QString text;
    } cases[] = {
        {"a refusal", Reply::json(200, {{"code", 30013}, {"message", "x"}, {"data", nullptr}}),
         QStringLiteral("回放服务暂时不可用,请稍后重试")},
        {"a reply that is not an object", Reply::text(502, "Bad Gateway"),
         QStringLiteral("业务服务器响应异常(HTTP 502)")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The reporter is destroyed below, so the next case cannot reuse this harness.
        LessonRatingHarness h;
        const auto model = h.model(LessonRatingHarness::config(), {2, {positive[0]}, QString()});
        h.answer(c.reply);
        // The submission and the wait are separate calls here, because the reporter has to
        // disappear while the request is still open.
        model->submit();
        h.errors.reporter.reset();
        ASSERT_TRUE(waitUntil([&] { return !model->submitting(); }));
        EXPECT_EQ(model->footerMessage(), c.text);
        EXPECT_EQ(model->submitTitle(), QStringLiteral("重试"));
    }
}

// The close is due 1200 ms after success, on a clock the test moves by hand. One pass lets the
// timer close the window; the other closes it first and checks that the timer does not close it
// again.
TEST(LessonRatingModelTest, SuccessHandsBackTheDraftAndClosesOnce)
{
    for (const bool closedFirst : {false, true}) {
        SCOPED_TRACE(closedFirst ? "closed before the timer" : "the timer closes");
        LessonRatingHarness h;
        // The tags go in as 3, 0 and are expected in the draft as 0, 3: the draft follows the
        // offered list, not the order of choice.
        const auto model =
            h.model(LessonRatingHarness::config(), {1, {negative[3], negative[0]}, QStringLiteral("一般")});
        std::vector<LessonRatingDraft> drafts;
        int closes = 0;
        model->onSubmitted = [&](const LessonRatingDraft &draft) { drafts.push_back(draft); };
        model->onClose = [&] { ++closes; };
        h.answerOk();
        h.submitAndWait(*model);
        ASSERT_TRUE(model->submitted());
        EXPECT_EQ(drafts, (std::vector<LessonRatingDraft> {{1, {negative[0], negative[3]}, QStringLiteral("一般")}}));
        if (closedFirst) {
            model->closeOnce();
            EXPECT_EQ(closes, 1);
        }
        // One millisecond short of the delay the timer must not have fired, so the count is still
        // 0, or 1 if the window was closed by hand. The next single millisecond reaches 1200.
        h.time.advance(std::chrono::milliseconds(1199));
        EXPECT_EQ(closes, closedFirst ? 1 : 0);
        h.time.advance(std::chrono::milliseconds(1));
        EXPECT_EQ(closes, 1);
        EXPECT_TRUE(model->closed());
        // A further close after either route must not call back again.
        model->closeOnce();
        EXPECT_EQ(closes, 1);
    }
}

// A reply that carries no non-zero whole code took the rating, whatever its status: the user is
// thanked and nothing is reported.
TEST(LessonRatingModelTest, AReplyWithoutAFailureCodeIsTaken)
{
    // The text "30022" is not a whole number, so it does not count as that failure. Status 500
    // alone does not make a failure either, as long as the body is an object without a code.
    const struct {
        const char *name;
        Reply reply;
    } cases[] = {
        {"no code", Reply::json(200, {{"message", "ok"}, {"data", nullptr}})},
        {"no code and no message", Reply::json(200, {{"data", nullptr}})},
        {"code as a text", Reply::json(200, {{"code", "30022"}, {"message", "已收到"}})},
        {"no code at status 500", Reply::json(500, {{"message", "已收到"}})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LessonRatingHarness h;
        const auto model = h.model(LessonRatingHarness::config(), {2, {positive[0]}, QString()});
        QStringList failed;
        // A counter rather than a flag, so that a second callback would show.
        int submitted = 0;
        model->onFailed = [&](const QString &text) { failed << text; };
        model->onSubmitted = [&](const LessonRatingDraft &) { ++submitted; };
        h.answer(c.reply);
        h.submitAndWait(*model);
        EXPECT_EQ(submitted, 1);
        EXPECT_TRUE(failed.isEmpty()) << failed.join(u'|').toStdString();
        EXPECT_TRUE(model->submitted());
        EXPECT_EQ(model->footerMessage(), QStringLiteral("评价已提交，感谢反馈"));
        EXPECT_TRUE(h.reports().empty());
    }
}

// The model is destroyed while its request is open. The late reply must then find nobody to call,
// or it would touch a freed object.
TEST(LessonRatingModelTest, AModelGoneBeforeTheReplyCallsNothing)
{
    LessonRatingHarness h;
    auto model = h.model(LessonRatingHarness::config(), {2, {positive[0]}, QString()});
    bool called = false;
    model->onSubmitted = [&](const LessonRatingDraft &) { called = true; };
    model->onFailed = [&](const QString &) { called = true; };
    // The reply would be a success, and the delay leaves time to destroy the model before it
    // arrives.
    Reply slow = Reply::json(200, {{"code", 0}});
    slow.delay = std::chrono::milliseconds(200);
    h.answer(slow);
    model->submit();
    // Waiting for the request to reach the server ensures that the model goes away during the call
    // and not before it was sent.
    ASSERT_TRUE(h.http.waitForRequests(1));
    model.reset();
    // The condition is never true, so this simply turns the event loop for 400 ms, twice the
    // reply's delay. Its result is deliberately unused.
    waitUntil([] { return false; }, std::chrono::milliseconds(400));
    // Two seconds exceed the 1200 ms close delay, so a timer started by the late reply would run
    // here as well.
    h.time.advance(std::chrono::seconds(2));
    EXPECT_FALSE(called);
}

} // namespace
