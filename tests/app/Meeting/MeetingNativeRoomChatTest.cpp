/*
 * Exercises what the chat part of a meeting room keeps and shows: chat messages, transcript lines,
 * unread counts, the subtitle and the bullet comments. Input goes in through the same calls the
 * room uses, either as JSON payloads or as direct appends, and the tests read back the lists,
 * counters and saved preferences. The models are made but not started, so no room exists and a
 * send fails. Subtitle lifetimes run on the harness's virtual clock, which the tests move by hand.
 */
#include "app/Meeting/MeetingNativeRoomChat.h"

#include "tests/app/Meeting/MeetingNativeRoomHarness.h"

namespace {

using Json = qv::json::Json;
using MeetingNative::TranscriptLine;
using Tab = MeetingNativePanelTab;

// A transcript line as the recogniser sends it.
Json line(std::int64_t uid, const char *text, bool final, const char *msgId = "", std::int64_t at = 0)
{
    Json object = {{"type", "transcript"}, {"uid", uid}, {"name", "甲"}, {"text", text}, {"final", final}};
    // An empty msgId and a zero time are left out of the object altogether, so these lines carry
    // no such member instead of an empty one.
    if (*msgId)
        object["msgId"] = msgId;
    if (at > 0)
        object["at"] = at;
    return object;
}

QStringList texts(const std::vector<TranscriptLine> &lines)
{
    QStringList out;
    for (const auto &l : lines)
        out.push_back(l.text);
    return out;
}

// A model that is not connected, local user 11, for what the chat part keeps.
class MeetingNativeRoomChatTest : public qv::test::MeetingNativeRoomHarness {
protected:
    // Local user 11 matters to the echo test, where a payload with uid "11" counts as one's own.
    // The two flags set what the room offers, not what the user has switched on.
    Model &model(bool danmaku = true, bool subtitles = true)
    {
        auto join = joinData();
        join.uid = 11;
        join.capabilities.danmaku = danmaku;
        join.capabilities.subtitles = subtitles;
        return make(join);
    }
};

TEST_F(MeetingNativeRoomChatTest, ChatIsBoundedAndCut)
{
    Model &m = model();
    auto &chat = m.chat();
    // Both inputs are longer than their limits: the name is cut from 100 to 80 characters and the
    // text from 1200 to 1000.
    chat.appendChat("5", QString(100, QChar('n')), QString(1200, QChar('x')), false);
    ASSERT_EQ(chat.messages().size(), 1u);
    EXPECT_EQ(chat.messages()[0].name, QString(80, QChar('n')));
    EXPECT_EQ(chat.messages()[0].text, QString(1000, QChar('x')));
    EXPECT_EQ(chat.messages()[0].at, business_.time.nowMs());
    EXPECT_TRUE(chat.messages()[0].id.startsWith(QStringLiteral("chat-%1-").arg(business_.time.nowMs())));

    // An empty name gets the generic participant name, and the text is stored without its
    // surrounding blanks and line breaks.
    chat.appendChat("5", "", "  \n 你好 \t", false);
    EXPECT_EQ(chat.messages().back().name, "参会人");
    EXPECT_EQ(chat.messages().back().text, "你好");
    chat.appendChat("5", "甲", " \n\t ", false);
    EXPECT_EQ(chat.messages().size(), 2u) << "blank text is dropped";

    // Two messages exist already, and the loop adds the 499 numbered 2 to 500. That makes 501, one
    // over the limit, so the very first message goes and "你好" becomes the front.
    for (int i = 2; i < 501; ++i)
        chat.appendChat("5", "甲", QString::number(i), false);
    ASSERT_EQ(chat.messages().size(), 500u);
    EXPECT_EQ(chat.messages().front().text, "你好") << "the 501st dropped the oldest";
    EXPECT_EQ(chat.messages().back().text, "500");
    QSet<QString> ids;
    for (const auto &message : chat.messages())
        ids.insert(message.id);
    // The virtual clock stands still, so the time part of the ids is the same for all of them and
    // only the random part differs. The bound is below 500 to tolerate a few collisions.
    EXPECT_GT(ids.size(), 490) << "ids are drawn at random within the same millisecond";
}

TEST_F(MeetingNativeRoomChatTest, UnreadCountsOnlyRemoteMessagesOutOfView)
{
    // A counter stays at 0 when its own tab is open in the panel. With the panel closed but the
    // focus chat open, neither counter moves. One's own chat message is not counted, yet the
    // transcript line in that row still is.
    const struct {
        bool panelOpen;
        Tab tab;
        bool focus;
        bool own;
        int unreadChat;
        int unreadTranscript;
    } cases[] = {
        {false, Tab::members, false, false, 1, 1},   {true, Tab::chat, false, false, 0, 1},
        {true, Tab::transcript, false, false, 1, 0}, {false, Tab::chat, true, false, 0, 0},
        {true, Tab::members, false, false, 1, 1},    {false, Tab::members, false, true, 0, 1},
    };
    for (const auto &c : cases) {
        // A new model for each row starts both counters at zero.
        Model &m = model();
        auto &chat = m.chat();
        chat.panelOpen = c.panelOpen;
        chat.panelTab = c.tab;
        chat.focusChatOpen = c.focus;
        chat.appendChat("5", "甲", "hi", c.own);
        chat.handleTranscriptPayload(line(5, "话", true));
        EXPECT_EQ(chat.unreadChat(), c.unreadChat);
        EXPECT_EQ(chat.unreadTranscript(), c.unreadTranscript);
    }
}

TEST_F(MeetingNativeRoomChatTest, RemoteChatPayloads)
{
    Model &m = model();
    auto &chat = m.chat();
    chat.handleChatPayload({{"uid", "11"}, {"name", "我"}, {"text", "echo"}});
    EXPECT_TRUE(chat.messages().empty()) << "the local user's own message coming back";
    // The number 11 reads as an empty uid and so does not match the local user. The message is
    // therefore kept as a remote one, where the string "11" above was dropped.
    chat.handleChatPayload({{"uid", 11}, {"name", 5}, {"text", "数字"}});
    ASSERT_EQ(chat.messages().size(), 1u);
    EXPECT_EQ(chat.messages()[0].uid, "") << "a numeric uid is no uid";
    EXPECT_EQ(chat.messages()[0].name, "参会人");
    EXPECT_FALSE(chat.messages()[0].own);
    chat.handleChatPayload({{"uid", "5"}, {"text", 3}});
    EXPECT_EQ(chat.messages().size(), 1u) << "a non-text text is no text";
}

TEST_F(MeetingNativeRoomChatTest, ASendTheEngineRefusesStaysShownWithANotice)
{
    Model &m = make([&] {
        auto join = joinData();
        join.uid = 11;
        return join;
    }());
    m.chat().sendChat("  \n ");
    EXPECT_TRUE(m.chat().messages().empty());
    // The message is listed trimmed, under the local user's uid and name, and the failed send does
    // not take it out again. Being one's own, it leaves the unread count at 0.
    m.chat().sendChat(" 大家好 ");
    ASSERT_EQ(m.chat().messages().size(), 1u);
    const auto &sent = m.chat().messages()[0];
    EXPECT_EQ(sent.text, "大家好");
    EXPECT_EQ(sent.uid, "11");
    EXPECT_EQ(sent.name, "我自己");
    EXPECT_TRUE(sent.own);
    EXPECT_EQ(m.chat().unreadChat(), 0);
    EXPECT_EQ(notices_, QStringList {"消息发送失败,请稍后重试"}) << "no room to send to";
}

TEST_F(MeetingNativeRoomChatTest, ChatFeedsTheBulletCommentsWhileTheyAreOn)
{
    Model &m = model();
    ASSERT_TRUE(m.danmakuOn());
    m.chat().appendChat("5", "甲", "飞过", false);
    ASSERT_EQ(m.danmaku().items().size(), 1u);
    EXPECT_EQ(m.danmaku().items()[0].text, "飞过");
    EXPECT_FALSE(m.danmaku().items()[0].join);

    // Switching off does three things: it changes the state, empties the queue and saves the
    // preference. Messages appended afterwards still go to the chat but no longer feed the queue.
    m.chat().toggleDanmaku();
    EXPECT_FALSE(m.danmakuOn());
    EXPECT_TRUE(m.danmaku().items().empty()) << "switching off clears the queue";
    EXPECT_EQ(defaults_->boolean(Model::danmakuDefaultsKey), false);
    m.chat().appendChat("5", "甲", "不飞", false);
    EXPECT_TRUE(m.danmaku().items().empty());
}

TEST_F(MeetingNativeRoomChatTest, SwitchesWorkOnlyWhereTheRoomOffersThem)
{
    Model &m = model(false, false);
    EXPECT_FALSE(m.danmakuOn());
    EXPECT_FALSE(m.subtitlesOn());
    // Where the room does not offer a feature, the toggle must return before it writes. Otherwise
    // a preference the user never chose would be saved and carried into other meetings.
    m.chat().toggleDanmaku();
    m.chat().toggleSubtitles();
    EXPECT_FALSE(m.danmakuOn());
    EXPECT_FALSE(m.subtitlesOn());
    EXPECT_FALSE(defaults_->boolean(Model::danmakuDefaultsKey).has_value()) << "not even the preference";
    EXPECT_FALSE(defaults_->boolean(Model::subtitlesDefaultsKey).has_value());
}

TEST_F(MeetingNativeRoomChatTest, TranscriptLinesMerge)
{
    // Each answer tells whether the line changed the transcript. A line whose id matches a partial
    // replaces it at the same position, as "xy" does ahead of "other". A final matched only by
    // speaker removes the pending partial and goes to the end: "a" at t0, then "b", then "a!"
    // gives "b", "a!". In both cases the line keeps the time of the first partial, so "a!" still
    // carries t0. A partial that arrives after a final with the same id is refused.
    const std::int64_t t0 = 1'700'000'100'000;
    const struct {
        const char *what;
        std::vector<Json> lines;
        std::vector<bool> answers;
        QStringList texts;
        std::vector<std::int64_t> at;
    } cases[] = {
        {"partials then a final, no ids",
         {line(5, "a", false, "", t0), line(5, "ab", false, "", t0 + 1), line(5, "abc", true, "", t0 + 2)},
         {true, true, true},
         {"abc"},
         {t0}},
        {"a final id, then a partial with the same id",
         {line(5, "done", true, "m", t0), line(5, "again", false, "m", t0 + 1)},
         {true, false},
         {"done"},
         {t0}},
        {"a partial id replaced in place by its final",
         {line(5, "x", false, "m", t0), line(6, "other", true, "", t0 + 1), line(5, "xy", true, "m", t0 + 2)},
         {true, true, true},
         {"xy", "other"},
         {t0, t0 + 1}},
        {"two speakers keep one partial each",
         {line(5, "a", false, "", t0), line(6, "b", false, "", t0 + 1), line(5, "a2", false, "", t0 + 2),
          line(6, "b2", false, "", t0 + 3)},
         {true, true, true, true},
         {"a2", "b2"},
         {t0, t0 + 1}},
        {"a final replaces the speaker's pending partials, others stay in order",
         {line(5, "a", false, "", t0), line(6, "b", true, "", t0 + 1), line(5, "a!", true, "n", t0 + 2),
          line(5, "late", false, "n", t0 + 3)},
         {true, true, true, false},
         {"b", "a!"},
         {t0 + 1, t0}},
        {"finals of one speaker all stay",
         {line(5, "one", true, "", t0), line(5, "two", true, "", t0 + 1)},
         {true, true},
         {"one", "two"},
         {t0, t0 + 1}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Model &m = model();
        std::vector<bool> answers;
        // Lines are fed strictly in order, because what a line does depends on the partials and
        // finals already kept.
        for (const Json &object : c.lines)
            answers.push_back(m.chat().upsertTranscript(*TranscriptLine::parse(object, 0)));
        EXPECT_EQ(answers, c.answers);
        EXPECT_EQ(texts(m.transcript()), c.texts);
        std::vector<std::int64_t> at;
        for (const auto &l : m.transcript())
            at.push_back(l.at);
        EXPECT_EQ(at, c.at);
    }
}

TEST_F(MeetingNativeRoomChatTest, AnIgnoredLineRaisesNothing)
{
    Model &m = model();
    m.chat().handleTranscriptPayload(line(5, "final", true, "m"));
    EXPECT_EQ(m.chat().unreadTranscript(), 1);
    // Neither line may touch the counter or the subtitle: the first is a partial for an id that
    // already has its final, the second has only blank text.
    m.chat().handleTranscriptPayload(line(5, "again", false, "m"));
    m.chat().handleTranscriptPayload(line(5, "  ", false));
    EXPECT_EQ(m.chat().unreadTranscript(), 1);
    ASSERT_TRUE(m.chat().subtitle());
    EXPECT_EQ(m.chat().subtitle()->text, "final");
}

TEST_F(MeetingNativeRoomChatTest, TheTranscriptKeepsTheNewest2000Lines)
{
    Model &m = model();
    // The loop index serves as the uid, so the survivors can be identified: after 2001 lines, uid
    // 0 is gone and 1 to 2000 remain.
    for (int i = 0; i < 2001; ++i)
        m.chat().upsertTranscript(*TranscriptLine::parse(line(i, "line", true), 1));
    ASSERT_EQ(m.transcript().size(), 2000u);
    EXPECT_EQ(m.transcript().front().uid, 1);
    EXPECT_EQ(m.transcript().back().uid, 2000);
}

TEST_F(MeetingNativeRoomChatTest, SubtitlesShowForAWhile)
{
    // Moves the virtual clock, then spends 10 ms of real time on a condition that never holds, so
    // that tasks which fell due get a chance to run before the next check.
    const auto advance = [&](int ms) {
        business_.time.advance(std::chrono::milliseconds(ms));
        qv::test::waitUntil([] { return false; }, std::chrono::milliseconds(10));
    };
    const struct {
        const char *what;
        bool final;
        int shownMs;
    } cases[] = {{"a final line", true, 4500}, {"a partial line", false, 6500}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Model &m = model();
        m.chat().handleTranscriptPayload(line(5, "字幕", c.final));
        ASSERT_TRUE(m.chat().subtitle());
        // Checks both sides of the limit: a final line is still shown at 4499 ms and gone at 4500,
        // a partial at 6499 and 6500.
        advance(c.shownMs - 1);
        EXPECT_TRUE(m.chat().subtitle());
        advance(1);
        EXPECT_FALSE(m.chat().subtitle());
    }

    {
        // The same line shown again stays its full time from the second showing.
        Model &m = model();
        // The line is shown at 0 and again at 2000 ms, so it must last until 6500. The checks fall
        // at 2001, 6499 and 6500 ms; a timer left over from the first showing would have cleared
        // it at 4500.
        const auto same = *TranscriptLine::parse(line(5, "又一次", true, "", 1'700'000'000'000), 0);
        m.chat().showSubtitle(same);
        advance(2000);
        m.chat().showSubtitle(same);
        advance(1);
        ASSERT_TRUE(m.chat().subtitle()) << "replacing the task does not clear the line it shows";
        advance(4498);
        EXPECT_TRUE(m.chat().subtitle());
        advance(1);
        EXPECT_FALSE(m.chat().subtitle());
    }

    Model &m = model();
    m.chat().handleTranscriptPayload(line(5, "first", true));
    // The first line is due to go at 4500 ms. The second replaces it at 4000 as a partial and may
    // stay until 10500, so at 5000 it must still be there.
    advance(4000);
    m.chat().handleTranscriptPayload(line(6, "second", false));
    advance(1000);
    ASSERT_TRUE(m.chat().subtitle()) << "the first line's task does not clear the second";
    EXPECT_EQ(m.chat().subtitle()->text, "second");
    m.chat().toggleSubtitles();
    EXPECT_FALSE(m.chat().subtitle()) << "switching off clears it at once";
    EXPECT_EQ(defaults_->boolean(Model::subtitlesDefaultsKey), false);
    // With subtitles off the line still reaches the transcript, where this final replaces the same
    // speaker's pending "second".
    m.chat().handleTranscriptPayload(line(6, "third", true));
    EXPECT_FALSE(m.chat().subtitle());
    EXPECT_EQ(texts(m.transcript()), (QStringList {"first", "third"})) << "the line is still kept";
}

TEST(MeetingNativePanelTabTest, WordsAndOrder)
{
    // The order of the tabs is fixed here as well as the words. Each word must read back to its
    // own tab, and reading is case-sensitive, so "Chat" gives nothing.
    EXPECT_EQ(MeetingNative::panelTabs, (std::array {Tab::members, Tab::transcript, Tab::chat}));
    for (const auto tab : MeetingNative::panelTabs)
        EXPECT_EQ(MeetingNative::panelTab(MeetingNative::panelTabText(tab)), tab);
    EXPECT_EQ(MeetingNative::panelTabText(Tab::transcript), "transcript");
    EXPECT_FALSE(MeetingNative::panelTab("Chat"));
    EXPECT_FALSE(MeetingNative::panelTab(""));
}

} // namespace
