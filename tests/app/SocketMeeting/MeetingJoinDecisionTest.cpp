// The pre-join form's decision against a scripted business server: which number the form means,
// the lookup line, and where a join goes (the meeting room, the socket session, the class entry,
// the login window) and what it stores.
#include "app/SocketMeeting/MeetingJoinDecision.h"

#include "app/Meeting/MeetingStoredChoices.h"
#include "tests/app/Meeting/MeetingNativeRoomHarness.h"

namespace qv::test {
namespace {

// Runs the pre-join decision without a window: plain members stand for the form's input, and
// callbacks write what the decision does into one record. A test sets the input, scripts the
// server with answer(), builds the object with decision(), and then calls refreshInfo() or join().
// Replies arrive asynchronously, so results are read after a wait on the information line or the
// button title. The record, the token and the server's request list last for a whole test, so
// tests with several steps reset the record or compare request counts.
class MeetingJoinDecisionTest : public MeetingNativeRoomHarness {
protected:
    // Holds the same number that decision() opens the form with by default; a join for another
    // number falls through to the unscripted branch in answer().
    static inline const QString kJoinPath = QStringLiteral("/api/v1/meeting/123456789/join");
    using Tone = MeetingJoinDecision::Tone;

    // What the form was told, in order.
    struct Recorded {
        QString info;
        Tone tone = Tone::muted;
        bool joinEnabled = false;
        QString joinTitle;
        QString error;
        // One meeting number for each time the login window was asked for, so the size also counts
        // the calls.
        QStringList logins;
        int authRefreshes = 0;
        int previewStops = 0;
        int closes = 0;
        // Stays empty unless the socket session was started, so it tells "not called" apart from
        // "called with default values".
        std::optional<MeetingApi::Join> started;
        MeetingJoinDecision::Choices startChoices;
        struct Room {
            MeetingNative::JoinData join;
            QString token, name;
            MeetingNativeVirtualBackground background;
            bool micOn, camOn;
        };
        // Filled only by the room callback. Tests look at this and `started` together to see which
        // way a join went.
        std::optional<Room> room;
        // Entries have the form "number/name", for example "123456789/参会人".
        QStringList classes;
        int accountClears = 0;
    };

    // The callbacks capture the fixture and read its members when called, not when built. A test
    // can therefore change the typed number or a token after construction, and the decision must
    // not outlive the fixture.
    std::unique_ptr<MeetingJoinDecision> decision(const QString &openedNo = QStringLiteral("123456789"))
    {
        // Made on first use and kept by the fixture, so it outlives the decisions that tests hold
        // as locals, and later decisions in one test share it.
        if (!lookup_)
            lookup_ = std::make_unique<MeetingApi>(business_.services, *defaults_, business_.server.baseUrl());
        // Initialised by position: the entries must stay in the order of the members of
        // Environment. Several callbacks have similar signatures, so a swap could still compile.
        MeetingJoinDecision::Environment environment {
            *lookup_,
            api_,
            *errors_.reporter,
            *defaults_,
            QStringLiteral("https://meet.example.test"),
            [this] { return accountToken_; },
            [] { return QStringLiteral("账户名"); },
            [this] { ++seen_.accountClears, accountToken_.clear(); },
            [this] { return environmentToken_; },
            [this](const QString &no, const QString &name) -> std::optional<bool> {
                // The answer has three states: true for a class that was taken, false for a
                // refused one, and nullopt where no application is there to take it.
                seen_.classes << no + QLatin1Char('/') + name;
                return classAnswer_;
            },
            [this](const MeetingNative::JoinData &join, const QString &token, const QString &name,
                   MeetingNativeVirtualBackground background, bool micOn,
                   bool camOn) { seen_.room = Recorded::Room {join, token, name, background, micOn, camOn}; },
        };
        MeetingJoinDecision::Face face;
        face.numberText = [this] { return numberText_; };
        face.nameText = [this] { return nameText_; };
        face.setNameText = [this](const QString &text) { nameText_ = text; };
        // Microphone on and camera off differ on purpose for the checks: if the two flags were
        // swapped on the way to the room or the stored choices, the expectations would fail.
        face.choices = [] { return MeetingJoinDecision::Choices {QStringLiteral("calm-blue"), true, false}; };
        face.showInfo = [this](const QString &text, Tone tone) { seen_.info = text, seen_.tone = tone; };
        face.setJoinButton = [this](bool enabled, const QString &title) {
            seen_.joinEnabled = enabled, seen_.joinTitle = title;
        };
        face.showError = [this](const QString &text) { seen_.error = text; };
        // The continuation handed over for after the login is dropped, so opening the login window
        // leads to nothing further here.
        face.openLogin = [this](const QString &no, std::function<void()>) { seen_.logins << no; };
        face.refreshAuth = [this] { ++seen_.authRefreshes; };
        face.stopPreview = [this] { ++seen_.previewStops; };
        face.requestClose = [this] { ++seen_.closes; };
        face.startMeeting = [this](const MeetingApi::Join &join, const MeetingJoinDecision::Choices &choices) {
            seen_.started = join;
            seen_.startChoices = choices;
        };
        return std::make_unique<MeetingJoinDecision>(std::move(environment), std::move(face), openedNo,
                                                     QStringLiteral("我"));
    }

    // Answers the lookup with `info` and the join with `join` (nothing: an empty success).
    void answer(Json info, std::optional<HttpFixture::Reply> join)
    {
        // The reply data is captured by value because requests are answered after this function
        // has returned.
        script([info, join](const QString &path) -> std::optional<HttpFixture::Reply> {
            // A null `info` scripts a failed lookup with status 500; any other value is wrapped in
            // the usual success envelope.
            if (path == kInfoPath)
                return info.is_null() ? HttpFixture::Reply::json(500, Json::object())
                                      : HttpFixture::Reply::json(200, envelope(info));
            if (path == kJoinPath)
                return join;
            return std::nullopt;
        });
    }
    static Json meeting(const char *kind = "meeting")
    {
        // The `kind` decides between an ordinary meeting and a class; the rest stays the same, so
        // a difference in outcome comes from the kind alone.
        return {{"meetingNo", "123456789"}, {"title", "周会"}, {"hostName", "王老师"},
                {"status", "active"},       {"kind", kind},    {"canJoin", true}};
    }
    // Takes the uid in 64 bits so that tests can send values beyond what the socket session
    // accepts.
    static HttpFixture::Reply joinAnswer(std::int64_t uid, bool livekit)
    {
        // The participant's name differs from whatever the tests type, which shows whose name
        // wins. The meeting part leaves out the participant limit and `canJoin`, so the parser's
        // defaults show.
        Json data = {{"token", "join-token"},
                     {"wsUrl", "ws://127.0.0.1:1/ws"},
                     {"meeting", {{"meetingNo", "123456789"}, {"title", "周会"}, {"status", "active"}}},
                     {"participant", {{"uid", uid}, {"userId", 7}, {"name", "服务端名"}, {"role", "host"}}}};
        // The presence of this block is what sends a join to the room instead of the socket
        // session.
        if (livekit)
            data["livekit"] = {{"url", "ws://127.0.0.1:1"}, {"room", "room"}, {"token", "lk"}};
        return HttpFixture::Reply::json(200, envelope(data));
    }
    static HttpFixture::Reply bizError(int code)
    {
        // A business error travels with HTTP status 200 and is told only by the code in the body.
        return HttpFixture::Reply::json(200, {{"code", code}, {"message", "服务端消息"}, {"data", nullptr}});
    }
    // Runs a join and waits until the decision has gone somewhere.
    void joinAndSettle(MeetingJoinDecision &d)
    {
        d.join();
        // The title reads as joining while a join runs. A join that ends at once meets the
        // condition straight away. A failed assertion here leaves only this helper, and the
        // calling test goes on.
        ASSERT_TRUE(waitUntil([&] { return seen_.joinTitle != MeetingJoinDecision::joiningTitle; }, kWait));
        settle();
    }

    std::unique_ptr<MeetingApi> lookup_;
    // Emptied by the account-clearing callback, so after an expired account the next join in the
    // same test starts without an account token.
    QString accountToken_ = QStringLiteral("account-token");
    QString environmentToken_;
    QString numberText_;
    QString nameText_;
    std::optional<bool> classAnswer_ = true;
    Recorded seen_;
};

TEST_F(MeetingJoinDecisionTest, TheFormMeansTheTypedNumberAPastedInvitationsOrTheOpenedOne)
{
    // Blank input falls back to the opened number, and spaces inside a pasted number are removed.
    // The last case passes through unchanged although it is no valid number: refusing it is left
    // to the lookup and the join.
    const struct {
        QString typed;
        QString meant;
    } cases[] = {
        {QString(), QStringLiteral("123456789")},
        {QStringLiteral("  \n"), QStringLiteral("123456789")},
        {QStringLiteral("987654321"), QStringLiteral("987654321")},
        {QStringLiteral("邀请你参加会议\n会议号:987 654 321\n"), QStringLiteral("987654321")},
        {QStringLiteral("https://meet.example.test/m/987654321"), QStringLiteral("987654321")},
        {QStringLiteral("012345678"), QStringLiteral("012345678")},
    };
    // One decision serves all cases because it asks for the typed text anew on each call.
    auto d = decision();
    for (const auto &c : cases) {
        numberText_ = c.typed;
        EXPECT_EQ(d->currentMeetingNo(), c.meant) << c.typed.toStdString();
    }
}

TEST_F(MeetingJoinDecisionTest, TheLookupFillsTheInformationLineAndTheJoinButton)
{
    // An ended meeting shows a warning and keeps the button disabled, and a missing host name is
    // shown as "-". Only the class kind changes the button's title.
    const struct {
        QString typed;
        Json info;
        QString line;
        Tone tone;
        bool enabled;
        QString title;
    } cases[] = {
        {QString(), meeting(), QStringLiteral("周会 · 主持人 王老师 · 进行中"), Tone::secondary, true,
         MeetingJoinDecision::joinTitle},
        {QString(), meeting("class"), QStringLiteral("周会 · 课堂 · 进行中"), Tone::secondary, true,
         MeetingJoinDecision::classTitle},
        {QString(),
         {{"meetingNo", "123456789"}, {"title", "早会"}, {"status", "ended"}, {"canJoin", false}},
         QStringLiteral("早会 · 主持人 - · 已结束"),
         Tone::warning,
         false,
         MeetingJoinDecision::joinTitle},
        {QStringLiteral("012345678"), meeting(), MeetingJoinDecision::invalidNumberText, Tone::warning, false,
         MeetingJoinDecision::joinTitle},
    };
    for (const auto &c : cases) {
        answer(c.info, std::nullopt);
        numberText_ = c.typed;
        auto d = decision();
        // The server's request list grows over the whole loop, so the invalid number is judged
        // against the count before its own refresh.
        const std::size_t before = seenOn(kInfoPath).size();
        d->refreshInfo();
        if (c.line != MeetingJoinDecision::invalidNumberText) {
            // Checked without waiting: the looking-up text and the disabled button must be in
            // place before refreshInfo() returns. The wait below also relies on this, as the
            // record still holds the previous case's line.
            EXPECT_EQ(seen_.info, MeetingJoinDecision::lookingUpText);
            EXPECT_FALSE(seen_.joinEnabled) << "disabled while the lookup runs";
            ASSERT_TRUE(waitUntil([&] { return seen_.info != MeetingJoinDecision::lookingUpText; }, kWait));
        } else {
            settle();
            EXPECT_EQ(seenOn(kInfoPath).size(), before) << "no lookup for a number that is none";
        }
        EXPECT_EQ(seen_.info, c.line);
        EXPECT_EQ(seen_.tone, c.tone) << c.line.toStdString();
        EXPECT_EQ(seen_.joinEnabled, c.enabled) << c.line.toStdString();
        EXPECT_EQ(seen_.joinTitle, c.title) << c.line.toStdString();
    }

    // The null value makes the lookup fail with status 500, which must leave the form unable to
    // join.
    answer(Json(), std::nullopt);
    auto d = decision();
    d->refreshInfo();
    ASSERT_TRUE(waitUntil([&] { return seen_.info != MeetingJoinDecision::lookingUpText; }, kWait));
    EXPECT_EQ(seen_.tone, Tone::warning) << "a failed lookup: " << seen_.info.toStdString();
    EXPECT_FALSE(seen_.joinEnabled);
    EXPECT_FALSE(d->infoCanJoin());
}

TEST_F(MeetingJoinDecisionTest, AnAnswerWithLiveKitOpensTheRoomWithTheAnswersNameStoresTheChoicesAndCloses)
{
    answer(meeting(), joinAnswer(100, true));
    // The surrounding spaces test the trimming: the request must carry "我", while the room gets
    // the name from the answer.
    nameText_ = QStringLiteral(" 我 ");
    auto d = decision();
    joinAndSettle(*d);
    ASSERT_TRUE(seen_.room);
    EXPECT_EQ(seen_.room->name, QStringLiteral("服务端名")) << "the answer's name, not the typed one";
    EXPECT_EQ(seen_.room->token, QStringLiteral("account-token"));
    EXPECT_EQ(seen_.room->background, MeetingNativeVirtualBackground::calmBlue);
    EXPECT_TRUE(seen_.room->micOn);
    EXPECT_FALSE(seen_.room->camOn);
    EXPECT_EQ(seen_.closes, 1);
    EXPECT_FALSE(seen_.started);
    EXPECT_EQ(seen_.previewStops, 1);
    EXPECT_EQ(seenOn(kJoinPath).front().body.value("displayName", std::string()), "我") << "trimmed";
    EXPECT_EQ(seenOn(kJoinPath).front().authorization, QStringLiteral("Bearer account-token"));
    EXPECT_EQ(seenOn(kInfoPath).front().authorization, QString()) << "the class check goes without the account";
    // The choice is written under both the current and the legacy key with the same value.
    EXPECT_EQ(defaults_->string(MeetingStoredChoices::virtualBackgroundKey), QStringLiteral("calm-blue"));
    EXPECT_EQ(defaults_->string(MeetingStoredChoices::legacyVirtualBackgroundKey), QStringLiteral("calm-blue"));
    EXPECT_EQ(defaults_->boolean(MeetingStoredChoices::micOnKey), true);
    EXPECT_EQ(defaults_->boolean(MeetingStoredChoices::camOnKey), false);
    // The name from the answer also replaces the typed one as the preferred name after the join.
    EXPECT_EQ(d->preferredName(), QStringLiteral("服务端名"));
}

TEST_F(MeetingJoinDecisionTest, AnAnswerWithoutLiveKitStartsTheSocketSession)
{
    // 4294967295 is 2^32 - 1, the largest uid that fits the session's 32 bits.
    answer(meeting(), joinAnswer(4294967295, false));
    auto d = decision();
    joinAndSettle(*d);
    ASSERT_TRUE(seen_.started);
    EXPECT_EQ(seen_.started->uid, 4294967295u);
    EXPECT_EQ(seen_.started->token, QStringLiteral("join-token"));
    EXPECT_EQ(seen_.started->wsUrl, QStringLiteral("ws://127.0.0.1:1/ws"));
    EXPECT_EQ(seen_.started->name, QStringLiteral("服务端名"));
    // The scripted answer has neither field, so 100 and false are the values filled in for missing
    // ones.
    EXPECT_EQ(seen_.started->meeting.maxParticipants, 100);
    EXPECT_FALSE(seen_.started->meeting.canJoin);
    EXPECT_FALSE(seen_.started->livekit);
    EXPECT_TRUE(seen_.startChoices.micOn && !seen_.startChoices.camOn) << "the session opens what the form chose";
    EXPECT_EQ(seen_.closes, 0);
    EXPECT_TRUE(seen_.error.isEmpty());
}

// The socket session's frames carry the uid in 32 bits; the room window's LiveKit identity does not.
TEST_F(MeetingJoinDecisionTest, TheUidsThirtyTwoBitBoundHoldsForTheSocketSessionAlone)
{
    // 4294967296 is 2^32 and would wrap to 0 if cut to 32 bits, so the socket way must refuse it.
    // 9007199254740993 is 2^53 + 1, which a double cannot hold; it would come out as
    // 9007199254740992 if the parser went through one.
    const struct {
        const char *name;
        std::int64_t uid;
        bool livekit;
        bool room, socket;
        QString error;
    } cases[] = {
        {"socket, 32 bits", 4294967295, false, false, true, QString()},
        {"socket, beyond 32 bits", 4294967296, false, false, false, QStringLiteral("入会响应异常(缺少 uid)")},
        {"room, beyond 32 bits", 4294967296, true, true, false, QString()},
        {"room, beyond 53 bits", 9007199254740993, true, true, false, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        seen_ = {};
        // The form chooses microphone on, so starting from false makes a write visible: the value
        // turns true after a join and stays false after a refusal.
        defaults_->setBoolean(MeetingStoredChoices::micOnKey, false);
        answer(meeting(), joinAnswer(c.uid, c.livekit));
        auto d = decision();
        joinAndSettle(*d);
        EXPECT_EQ(seen_.error, c.error);
        // Asserted before the value is read, since reading an empty optional is undefined.
        ASSERT_EQ(seen_.room.has_value(), c.room);
        if (c.room)
            EXPECT_EQ(seen_.room->join.uid, c.uid);
        ASSERT_EQ(seen_.started.has_value(), c.socket);
        if (c.socket)
            EXPECT_EQ(seen_.started->uid, std::uint32_t(c.uid));
        EXPECT_EQ(seen_.closes, c.room ? 1 : 0);
        // A refused answer stores nothing; a joined one stores the form's choices.
        EXPECT_EQ(defaults_->boolean(MeetingStoredChoices::micOnKey), c.error.isEmpty());
    }
}

TEST_F(MeetingJoinDecisionTest, AClassGoesToTheHomeWindowsClassEntry)
{
    // A class can be found out by the lookup, before any join is sent, or only by the join's
    // answer. The form closes only when the class entry takes it; otherwise it stays open with a
    // text for the reason.
    const struct {
        const char *how;
        bool byLookup;
        std::optional<bool> taken;
        int closes;
        QString error;
    } cases[] = {
        {"lookup, taken", true, true, 1, QString()},
        {"lookup, refused", true, false, 0, MeetingJoinDecision::classRefusedText},
        {"lookup, no application", true, std::nullopt, 0, MeetingJoinDecision::noDelegateText},
        {"join answer, taken", false, true, 1, QString()},
    };
    for (const auto &c : cases) {
        seen_ = {};
        classAnswer_ = c.taken;
        const std::size_t joinsBefore = seenOn(kJoinPath).size();
        // The join reply is scripted in the lookup cases too, but there it must not be asked for.
        // It carries no participant or meeting, so the kind has to be recognised before those are
        // required.
        answer(c.byLookup ? meeting("class") : meeting(),
               HttpFixture::Reply::json(200, envelope({{"kind", "class"}, {"token", "t"}})));
        auto d = decision();
        joinAndSettle(*d);
        // No name is typed here, so the class entry gets the fallback name "参会人".
        EXPECT_EQ(seen_.classes, QStringList {QStringLiteral("123456789/参会人")}) << c.how;
        EXPECT_EQ(seen_.closes, c.closes) << c.how;
        EXPECT_EQ(seen_.error, c.error) << c.how;
        // Counts are compared as differences because requests from earlier cases stay in the list.
        EXPECT_EQ(seenOn(kJoinPath).size() - joinsBefore, c.byLookup ? 0u : 1u) << c.how;
        EXPECT_EQ(seen_.joinTitle, MeetingJoinDecision::classTitle) << c.how;
        EXPECT_FALSE(seen_.room || seen_.started) << c.how;
    }
}

TEST_F(MeetingJoinDecisionTest, FailuresTokensAndCancelling)
{
    // An expired account is cleared and the login window opens, with no text.
    answer(meeting(), bizError(50005));
    // The same decision goes through all the steps below, so each step starts from the tokens the
    // earlier ones left behind.
    auto d = decision();
    joinAndSettle(*d);
    EXPECT_EQ(seen_.accountClears, 1);
    EXPECT_EQ(seen_.logins, QStringList {QStringLiteral("123456789")});
    EXPECT_GE(seen_.authRefreshes, 1);
    EXPECT_TRUE(seen_.error.isEmpty());

    // Without any token the login window opens and nothing is asked; the environment's token counts.
    seen_ = {};
    const std::size_t infoBefore = seenOn(kInfoPath).size();
    // The first step emptied the account token and the environment has none yet, so this join must
    // stop before any request.
    d->join();
    settle();
    EXPECT_EQ(seen_.logins.size(), 1);
    EXPECT_EQ(seenOn(kInfoPath).size(), infoBefore);
    environmentToken_ = QStringLiteral("env-token");
    // The lookup fails with status 500 here, yet the join is still sent and its answer starts the
    // session.
    answer(Json(), joinAnswer(5, false));
    joinAndSettle(*d);
    ASSERT_TRUE(seen_.started) << "a failed class check leaves the join to decide";
    // The last request is the one to look at: the first entry is the join with the expired
    // account.
    EXPECT_EQ(seenOn(kJoinPath).back().authorization, QStringLiteral("Bearer env-token"));

    // Another business error shows its text.
    seen_ = {};
    answer(meeting(), bizError(40004));
    joinAndSettle(*d);
    EXPECT_EQ(seen_.error, MeetingNative::errorText(MeetingNative::ApiError::biz(40004, QStringLiteral("服务端消息"))));
    EXPECT_FALSE(seen_.started);

    // A number that is none is refused at once.
    seen_ = {};
    numberText_ = QStringLiteral("012345678");
    d->join();
    // Read with no wait, so the refusal has to happen inside join() itself.
    EXPECT_EQ(seen_.error, MeetingJoinDecision::invalidNumberText);
}

TEST_F(MeetingJoinDecisionTest, AJoinCancelledWhileItRunsOpensNothingAndStoresNothing)
{
    answer(meeting(), joinAnswer(100, true));
    auto cancelled = decision();
    // Nothing waits between these two calls, so the cancel comes while the join is still under
    // way. The script holds a full room answer, which would open the room if the cancel were
    // ignored.
    cancelled->join();
    cancelled->cancel();
    EXPECT_EQ(seen_.closes, 1);
    // The button must leave its joining title even though the join was cancelled.
    ASSERT_TRUE(waitUntil([&] { return seen_.joinTitle != MeetingJoinDecision::joiningTitle; }, kWait));
    settle();
    EXPECT_FALSE(seen_.room);
    EXPECT_FALSE(seen_.started);
    // Still one: the close came from cancel(), and a late answer must not ask for a second.
    EXPECT_EQ(seen_.closes, 1);
    EXPECT_FALSE(defaults_->boolean(MeetingStoredChoices::micOnKey));
    // Empty means that the key was never written, not that a default was stored.
    EXPECT_FALSE(defaults_->string(MeetingStoredChoices::virtualBackgroundKey));
}

} // namespace
} // namespace qv::test
