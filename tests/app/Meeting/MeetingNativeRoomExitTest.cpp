/*
 * Checks what the model's exit() part does against a scripted HTTP server: leaving, ending the
 * meeting for everyone, extending it and opening its replay. A test builds a model, calls forget()
 * so that earlier requests and notices do not count, scripts the reply and starts the action. It
 * then waits for a phase, a notice or an opened address before looking at the request that was
 * sent. Timeouts are reached by advancing the harness clock, and script({}) takes a case's replies
 * away again at its end.
 */
#include "app/Meeting/MeetingNativeRoomExit.h"

#include "app/Meeting/UrlOpener.h"
#include "tests/app/Meeting/MeetingNativeRoomHarness.h"

namespace {

using Json = qv::json::Json;
using qv::test::envelope;
using qv::test::HttpFixture;
using qv::test::waitUntil;

const QString kBase = QStringLiteral("/api/v1/meeting/123456789");
constexpr std::int64_t kEnd = 1'900'000'000;

// Stands for a lost connection, as opposed to a server that answers with an error; the model words
// the two differently.
HttpFixture::Reply dropped()
{
    HttpFixture::Reply r;
    r.drop = true;
    return r;
}

class MeetingNativeRoomExitTest : public qv::test::MeetingNativeRoomHarness {
protected:
    void TearDown() override
    {
        // The replay test installs an opener that refers to a list local to that test, so it must
        // not stay in place once the test is over.
        UrlOpener::replace({});
        MeetingNativeRoomHarness::TearDown();
    }
    // The defaults describe a host who may ask the server. The meeting starts with 5 extended
    // minutes rather than 0, so that adding to the total can be told from replacing it.
    Model &model(const QString &role = QStringLiteral("host"), const QString &joinToken = QStringLiteral("join-token"))
    {
        auto join = joinData();
        join.role = role;
        join.token = joinToken;
        join.info.endAt = kEnd;
        join.info.extendedMinutes = 5;
        return make(join);
    }
    // Call it after building the model and before the action under test, so that only the action's
    // own requests and notices are compared.
    void forget()
    {
        std::lock_guard guard(seenLock_);
        seen_.clear();
        notices_.clear();
    }
    std::vector<Json> reports()
    {
        // Drained before the files are read, so that a report still on its way is counted.
        errors_.drain();
        std::vector<Json> events;
        for (const auto &[name, event] : errors_.files())
            events.push_back(event);
        return events;
    }
};

TEST_F(MeetingNativeRoomExitTest, LeavingEndsTheRoomForThisUserAlways)
{
    const struct {
        const char *what;
        QString role;
        QString joinToken;
        std::optional<HttpFixture::Reply> reply;
        // Whether a request is expected at all: only from a host who also holds a join token.
        bool asks;
    } cases[] = {
        {"a host", "host", "join-token", std::nullopt, true},
        {"a host whose request fails", "host", "join-token",
         HttpFixture::Reply::json(500, {{"code", 50000}, {"message", "服务器错误"}}), true},
        {"a host without a join token", "host", "", std::nullopt, false},
        {"an admin", "admin", "join-token", std::nullopt, false},
        {"a participant", "participant", "join-token", std::nullopt, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Model &m = model(c.role, c.joinToken);
        forget();
        const auto reply = c.reply;
        script([reply](const QString &) { return reply; });
        m.exit().leaveKeepingMeeting();
        // With no request to wait for, the room must end within the call itself. A host's room
        // ends once the request is over, whether it succeeded or not.
        if (!c.asks)
            EXPECT_EQ(m.phase(), Model::Phase::ended) << "at once";
        ASSERT_TRUE(waitUntil([&] { return m.phase() == Model::Phase::ended; }, kWait));
        EXPECT_EQ(m.finalText(), "你已离开会议");
        EXPECT_EQ(m.finalTitle(), "已离开会议");
        settle();
        const auto sent = seenOn(kBase + "/members/action");
        ASSERT_EQ(sent.size(), c.asks ? 1u : 0u);
        if (c.asks) {
            EXPECT_EQ(sent[0].body, (Json {{"action", "leave_keep"}}));
            // Leaving is authorised by the join token, while ending the meeting, tested below,
            // uses the account token.
            EXPECT_EQ(sent[0].authorization, "Bearer join-token");
        }
        // Holds for the failed request too: the user has left either way and is not told about it.
        EXPECT_TRUE(notices_.isEmpty());
        script({});
    }
}

TEST_F(MeetingNativeRoomExitTest, EndingNeedsTheAccountAndKeepsTheRoomOnFailure)
{
    {
        Model &m = model();
        forget();
        m.exit().endMeeting();
        ASSERT_TRUE(waitUntil([&] { return m.phase() == Model::Phase::ended; }, kWait));
        EXPECT_EQ(m.finalText(), "会议已结束");
        const auto sent = seenOn(kBase + "/end");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].body, Json::object());
        EXPECT_EQ(sent[0].authorization, "Bearer account-token");
    }
    {
        Model &m = model();
        forget();
        script([](const QString &) {
            // The HTTP status is 200, but a nonzero code makes it a refusal. The server's message
            // is shown as it is and the room stays open.
            return HttpFixture::Reply::json(200, {{"code", 50010}, {"message", "只有主持人可以结束会议"}});
        });
        m.exit().endMeeting();
        ASSERT_TRUE(waitUntil([&] { return !notices_.isEmpty(); }, kWait));
        EXPECT_EQ(notices_, QStringList {"只有主持人可以结束会议"});
        EXPECT_NE(m.phase(), Model::Phase::ended);
        forget();
        script([](const QString &) { return dropped(); });
        m.exit().endMeeting();
        ASSERT_TRUE(waitUntil([&] { return !notices_.isEmpty(); }, kWait));
        EXPECT_TRUE(notices_[0].startsWith("无法连接会议服务:"));
        EXPECT_NE(m.phase(), Model::Phase::ended);
        const auto events = reports();
        // The refusal and the dropped connection leave a single report between them.
        ASSERT_EQ(events.size(), 1u);
        EXPECT_NE(events[0].dump().find("end_meeting"), std::string::npos);
        script({});
    }
    {
        // No account: the business client refuses before anything is sent.
        close();
        forget();
        model_ = std::make_unique<Model>(business_.services, Model::Backends {api_, *errors_.reporter, *defaults_},
                                         joinData(), QString(), QStringLiteral("我"),
                                         MeetingNativeVirtualBackground::off, false, false);
        // This model is built directly, so its notices have to be connected here for the checks
        // below to see them.
        model_->onNotice = [this](const QString &text) { notices_.push_back(text); };
        model_->exit().endMeeting();
        ASSERT_TRUE(waitUntil([&] { return !notices_.isEmpty(); }, kWait));
        EXPECT_EQ(notices_, QStringList {"请先登录后再结束会议"});
        EXPECT_NE(model_->phase(), Model::Phase::ended);
        EXPECT_TRUE(seenOn(kBase + "/end").empty());
    }
}

TEST_F(MeetingNativeRoomExitTest, ExtendingFollowsTheServersAnswer)
{
    // The minutes come from the shift of the end in whole minutes: 600 s and 659 s both give 10,
    // and 5 + 10 = 15. An end that is equal or earlier is still accepted, with another notice and
    // the total left at 5. An answer without endAt, or with an error code, changes neither value.
    const struct {
        const char *what;
        HttpFixture::Reply reply;
        std::int64_t endAt;
        std::int64_t extendedMinutes;
        QString notice;
        bool marksCleared;
    } cases[] = {
        {"600 s later", HttpFixture::Reply::json(200, envelope({{"endAt", kEnd + 600}})), kEnd + 600, 15,
         QStringLiteral("会议已延长 10 分钟"), true},
        {"659 s later", HttpFixture::Reply::json(200, envelope({{"endAt", kEnd + 659}})), kEnd + 659, 15,
         QStringLiteral("会议已延长 10 分钟"), true},
        {"the same end", HttpFixture::Reply::json(200, envelope({{"endAt", kEnd}})), kEnd, 5,
         QStringLiteral("会议结束时间已更新"), true},
        {"an earlier end", HttpFixture::Reply::json(200, envelope({{"endAt", kEnd - 120}})), kEnd - 120, 5,
         QStringLiteral("会议结束时间已更新"), true},
        {"no endAt", HttpFixture::Reply::json(200, envelope(Json::object())), kEnd, 5,
         QStringLiteral("延长响应异常(缺少 endAt)"), false},
        {"a business error", HttpFixture::Reply::json(200, {{"code", 50013}, {"message", "会议时间不合法"}}), kEnd, 5,
         QStringLiteral("会议时间不合法"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Model &m = model();
        forget();
        // Sets a mark beforehand, so that a success, which clears it, can be told from a failure,
        // which keeps it.
        m.clock().declineEndReminder();
        const auto reply = c.reply;
        script([reply](const QString &path) -> std::optional<HttpFixture::Reply> {
            if (path.endsWith("/extend"))
                return reply;
            return std::nullopt;
        });
        m.exit().extendMeeting(30);
        ASSERT_TRUE(waitUntil([&] { return !notices_.isEmpty(); }, kWait));
        EXPECT_EQ(notices_, QStringList {c.notice});
        EXPECT_EQ(m.join().info.endAt, c.endAt);
        EXPECT_EQ(m.join().info.extendedMinutes, c.extendedMinutes) << "minutes from the answer, not the request";
        EXPECT_FALSE(m.clock().endReminderDue());
        EXPECT_EQ(m.clock().endMarks().declinedFor.has_value(), !c.marksCleared)
            << "a failure clears only the prompt mark";
        const auto sent = seenOn(kBase + "/extend");
        ASSERT_EQ(sent.size(), 1u);
        // baseEndAt is the end known when the request was made, not the one the answer brought.
        EXPECT_EQ(sent[0].body, (Json {{"minutes", 30}, {"baseEndAt", kEnd}}));
        script({});
    }
}

TEST_F(MeetingNativeRoomExitTest, EachServerCallWaitsItsOwnTimeout)
{
    const struct {
        const char *what;
        std::function<void(MeetingNativeRoomModel &)> start;
        int timeoutSeconds;
        // Leaving is over when the room has ended, even without an answer; the other two are over
        // when a notice reports the failure.
        std::function<bool(const MeetingNativeRoomModel &)> over;
    } cases[] = {
        {"leaving", [](auto &m) { m.exit().leaveKeepingMeeting(); }, 20,
         [](const auto &m) { return m.phase() == Model::Phase::ended; }},
        {"ending", [](auto &m) { m.exit().endMeeting(); }, 95, [this](const auto &) { return !notices_.isEmpty(); }},
        {"extending", [](auto &m) { m.exit().extendMeeting(10); }, 20,
         [this](const auto &) { return !notices_.isEmpty(); }},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Model &m = model();
        forget();
        HttpFixture::Reply hang;
        hang.hang = true;
        script([hang](const QString &) { return hang; });
        const std::size_t before = business_.server.requests().size();
        c.start(m);
        ASSERT_TRUE(business_.server.waitForRequests(before + 1));
        // The timeout has to be scheduled before the clock moves. Advanced too early, the clock
        // would not count towards it and the check at the exact limit would fail.
        ASSERT_TRUE(waitUntil([&] { return business_.time.pendingTasks() == 1; }));
        // Stops 1 ms short, at 19,999 ms for a limit of 20 s. Nothing may be over yet; the last
        // millisecond below must then end it.
        business_.time.advance(std::chrono::seconds(c.timeoutSeconds) - std::chrono::milliseconds(1));
        waitUntil([] { return false; }, std::chrono::milliseconds(30));
        EXPECT_FALSE(c.over(m));
        business_.time.advance(std::chrono::milliseconds(1));
        EXPECT_TRUE(waitUntil([&] { return c.over(m); }, kWait));
        script({});
    }
}

TEST_F(MeetingNativeRoomExitTest, TheReplayOpensWhereItsAddressSays)
{
    const QString web = KeyCenter::MeetingWebURL();
    const QString fallback = MeetingNativeApi::replayUrl(kMeetingNo);
    // A stored path is appended to the web base, and a stored https address is opened unchanged.
    // One with another scheme gives way to the standard replay address without asking. Only an
    // unknown address is asked of the server, and if that fails the standard one is used as well.
    const struct {
        const char *what;
        QString stored;
        std::optional<HttpFixture::Reply> info;
        QString opened;
        bool asks;
    } cases[] = {
        {"a path on the web base", "/m/123456789/replay?x=1", std::nullopt, web + "/m/123456789/replay?x=1", false},
        {"an absolute address", "https://replay.example/r/9", std::nullopt, "https://replay.example/r/9", false},
        {"another scheme", "ftp://replay.example/r/9", std::nullopt, fallback, false},
        {"unknown, asked of the server", "",
         HttpFixture::Reply::json(200, envelope({{"meetingNo", "123456789"}, {"replayUrl", "/r/7"}})), web + "/r/7",
         true},
        {"unknown and the server fails", "", HttpFixture::Reply::json(404, {{"code", 404}, {"message", "无"}}),
         fallback, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto join = joinData();
        join.info.replayUrl = c.stored;
        Model &m = make(join);
        forget();
        QStringList opened;
        // Records the address instead of handing it to the system; the list has to outlive every
        // call made through this opener.
        UrlOpener::replace([&opened](const QUrl &url) { opened.push_back(url.toString()); });
        const auto info = c.info;
        script([info](const QString &path) -> std::optional<HttpFixture::Reply> {
            if (path == QStringLiteral("/api/v1/meeting/123456789"))
                return info;
            return std::nullopt;
        });
        m.exit().openReplay();
        ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }, kWait));
        EXPECT_EQ(opened, QStringList {c.opened});
        EXPECT_EQ(seenOn(kInfoPath).size(), c.asks ? 1u : 0u);
        // Holds for the failed lookup as well: falling back to the standard address is silent.
        EXPECT_TRUE(notices_.isEmpty());
        script({});
    }
}

} // namespace
