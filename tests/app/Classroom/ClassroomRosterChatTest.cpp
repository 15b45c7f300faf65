// The classroom as the meeting top bar's and side panel's source: chat labels and the kept lines,
// sending, the member list, the top bar's texts and the panel's tabs and badges.
#include "app/Classroom/ViewController/ClassroomRosterChat.h"

#include "app/Classroom/ViewController/ClassroomStage.h"
#include "app/RoomViews/MeetingNativeSidePanelView.h"
#include "app/RoomViews/MeetingNativeTopBarView.h"
#include "tests/app/Classroom/ClassroomHarness.h"

#include <QLabel>
#include <QLineEdit>
#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using namespace qv::test;
using Quorvane::Role;
using qv::json::Json;

// The cases pin the rules of the label: the name is trimmed, a blank or absent name gives way to
// the uid, and an unknown role drops the prefix. 我 counts as no name, so host 42 becomes 主持人-42,
// but only as the whole name: 我们 stays.
TEST(ClassroomRosterChatTest, ChatLabelsFollowTheSendersRoleNameAndUid)
{
    struct Case {
        std::optional<Role> role;
        std::optional<QString> name;
        std::uint64_t uid;
        QString label;
    } cases[] = {
        {Role::participant, std::nullopt, 7, QStringLiteral("参会者-7")},
        {std::nullopt, std::nullopt, 7, QStringLiteral("7")},
        {Role::participant, QStringLiteral("  小明 \n"), 7, QStringLiteral("参会者-小明")},
        {Role::host, QStringLiteral("我"), 42, QStringLiteral("主持人-42")},
        {Role::host, QStringLiteral("我们"), 42, QStringLiteral("主持人-我们")},
        {std::nullopt, QStringLiteral("   "), 3, QStringLiteral("3")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ClassroomRosterChat::chatDisplayName(c.role, c.name, c.uid), c.label) << c.label.toStdString();
}

TEST(ClassroomRosterChatTest, ReceivedChatIsKeptToTheNewest500AndMarksUnreadUnlessTheChatTabShows)
{
    ClassroomHarness h;
    auto classroom = h.open(Role::host);
    h.joined(*classroom);
    ClassroomRosterChat &chat = classroom->rosterChat();
    QuorvaneEngineDelegate &events = classroom->engineEvents();
    for (int i = 1; i <= 501; ++i)
        events.onMessageReceived(*classroom->engine(),
                                 {QStringLiteral("line %1").arg(i), 9, 0, QStringLiteral("学生"), Role::participant});
    ASSERT_EQ(chat.chatMessages().size(), 500u);
    EXPECT_EQ(chat.chatMessages().front().text, QStringLiteral("line 2"));
    EXPECT_EQ(chat.chatMessages().back().id, QStringLiteral("c501"));
    EXPECT_EQ(chat.chatMessages().back().name, QStringLiteral("参会者-学生"));
    // A received line carries an empty uid although its sender is 9; a line sent from this
    // classroom has its uid filled in, as the sending test shows.
    EXPECT_EQ(chat.chatMessages().back().uid, QString());
    EXPECT_FALSE(chat.chatMessages().back().own);
    EXPECT_EQ(chat.chatMessages().back().at, h.time.nowMs());
    EXPECT_TRUE(chat.chatUnread());
    MeetingNativeSidePanelView &panel = *chat.sidePanel();
    // The badge follows the unread flag, not the number of lines: 501 arrived and it still shows
    // 1.
    EXPECT_EQ(panel.tabButton(MeetingNativePanelTab::chat)->badge, 1);
    // The chat control opens the chat tab and clears the flag; a line then does not set it.
    chat.onChatTapped();
    EXPECT_TRUE(chat.panelVisible());
    EXPECT_FALSE(chat.chatUnread());
    events.onMessageReceived(*classroom->engine(), {QStringLiteral("seen"), 9, 0, std::nullopt, Role::participant});
    EXPECT_FALSE(chat.chatUnread());
    // Members switches tabs without touching the flag; tapping it again closes the panel.
    chat.onChatTapped();
    // The chat tab is still the chosen one, but with the panel closed it does not count as
    // showing, so the next line sets the flag.
    EXPECT_FALSE(chat.panelVisible());
    events.onMessageReceived(*classroom->engine(), {QStringLiteral("unseen"), 9, 0, std::nullopt, Role::participant});
    EXPECT_TRUE(chat.chatUnread());
    chat.onMembersTapped();
    EXPECT_TRUE(chat.panelVisible());
    EXPECT_EQ(chat.sidePanelTab(), MeetingNativePanelTab::members);
    EXPECT_TRUE(chat.chatUnread());
    chat.onMembersTapped();
    EXPECT_FALSE(chat.panelVisible());
    EXPECT_FALSE(classroom->stage().panelBox().isVisibleTo(classroom->view()));
}

TEST(ClassroomRosterChatTest, SendingTrimsEchoesAtOnceAndSkipsBlanks)
{
    ClassroomHarness h;
    ClassroomLaunch launch = ClassroomHarness::launch(Role::participant);
    launch.participantName = QStringLiteral(" 小明 ");
    auto classroom = h.open(launch);
    h.joined(*classroom, 77);
    ClassroomRosterChat &chat = classroom->rosterChat();
    // Blank text, line breaks included, is dropped before an id is given out, which is why the
    // first real line below is c1.
    chat.sendChat(QStringLiteral("  \n "));
    EXPECT_TRUE(chat.chatMessages().empty());
    // Typed into the panel's composer and sent.
    MeetingNativeSidePanelView &panel = *chat.sidePanel();
    chat.onChatTapped();
    panel.input().setText(QStringLiteral("  老师好 "));
    panel.sendButton().click();
    ASSERT_EQ(chat.chatMessages().size(), 1u);
    // Refers into the kept list, so it is not read after the second send below, which may move the
    // entries.
    const MeetingNative::ChatMessage &line = chat.chatMessages()[0];
    EXPECT_EQ(line.text, QStringLiteral("老师好"));
    EXPECT_EQ(line.name, QStringLiteral("参会者-小明"));
    EXPECT_EQ(line.uid, QStringLiteral("77"));
    EXPECT_TRUE(line.own);
    EXPECT_EQ(line.id, QStringLiteral("c1"));
    // Without an engine the line still shows.
    classroom->teardownAll();
    // teardownAll leaves the controller and its chat object alive, so the reference is still
    // usable, and the local echo does not depend on an engine being there to send.
    chat.sendChat(QStringLiteral("after"));
    EXPECT_EQ(chat.chatMessages().size(), 2u);
}

TEST(ClassroomRosterChatTest, TheMemberListIsMadeFromTheClassState)
{
    // local picks the side under test; the remote person gets the other role. remoteName is what
    // the list must show: the name in the launch for that role, kept with its spaces, or the
    // role's own word when the launch has none.
    struct Case {
        Role local;
        QString hostName, participantName;
        QString remoteName;
    } cases[] = {
        {Role::host, QStringLiteral("王老师"), QString(), QStringLiteral("参会者")},
        {Role::participant, QString(), QStringLiteral("小明"), QStringLiteral("主持人")},
        {Role::host, QStringLiteral("王老师"), QStringLiteral(" 小明 "), QStringLiteral(" 小明 ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.remoteName.toStdString());
        ClassroomHarness h;
        ClassroomLaunch launch = ClassroomHarness::launch(c.local);
        launch.hostName = c.hostName;
        launch.participantName = c.participantName;
        auto classroom = h.open(launch);
        h.joined(*classroom);
        // The joining user brings the name x, which is not what the list is expected to show: the
        // other member's name comes from the launch or the role.
        classroom->engineEvents().onUserJoined(
            *classroom->engine(),
            {9, QStringLiteral("x"), c.local == Role::host ? Role::participant : Role::host, false});
        if (c.local == Role::host)
            classroom->engineEvents().onHandSignal(*classroom->engine(), 9, Quorvane::HandSignal::raise);
        const auto roster = classroom->rosterChat().roster();
        ASSERT_EQ(roster.size(), 2u);
        const MeetingNativeParticipant &self = roster[0];
        const MeetingNativeParticipant &other = roster[1];
        EXPECT_EQ(self.identity, QStringLiteral("42"));
        EXPECT_EQ(self.sid, QStringLiteral("42"));
        EXPECT_TRUE(self.isLocal);
        EXPECT_EQ(self.name, c.local == Role::host ? c.hostName : c.participantName);
        EXPECT_EQ(ClassroomRosterChat::roleOf(self), c.local == Role::host ? "host" : "participant");
        // The fallback -1 makes a missing uid fail here, apart from the 0 that stands for an
        // identity that is not a number.
        EXPECT_EQ(self.metadata.value("uid", -1), 42);
        EXPECT_EQ(other.identity, QStringLiteral("9"));
        EXPECT_FALSE(other.isLocal);
        EXPECT_EQ(other.name, c.remoteName);
        EXPECT_EQ(ClassroomRosterChat::roleOf(other), c.local == Role::host ? "participant" : "host");
        EXPECT_TRUE(other.micMuted);
        EXPECT_FALSE(other.hasMicPublication);
        EXPECT_TRUE(other.camOn());
        EXPECT_EQ(other.handRaised(), c.local == Role::host);
        // Without a raised hand the attribute is absent altogether, rather than present with a
        // false value.
        EXPECT_EQ(other.attributes.count(QStringLiteral("hand")), c.local == Role::host ? 1u : 0u);
        EXPECT_EQ(classroom->rosterChat().sidePanel()->tabButton(MeetingNativePanelTab::members)->badge, 2);
    }
    // Malformed input falls back instead of failing: abc is no number, so the uid becomes 0, and a
    // role stored as the number 5 rather than as text reads as participant.
    MeetingNativeParticipant odd = ClassroomRosterChat::classroomParticipant(QStringLiteral("abc"), QStringLiteral("n"),
                                                                             false, true, false, false, false);
    EXPECT_EQ(odd.metadata.value("uid", -1), 0);
    odd.metadata["role"] = 5;
    EXPECT_EQ(ClassroomRosterChat::roleOf(odd), QStringLiteral("participant"));
}

TEST(ClassroomRosterChatTest, TheTopBarShowsTheClassTitleCountConnectionAndTimeLeft)
{
    ClassroomHarness h;
    ClassroomLaunch launch = ClassroomHarness::launch(Role::host);
    launch.roomName = QStringLiteral("数学课");
    auto classroom = h.open(launch);
    h.joined(*classroom);
    MeetingNativeTopBarView &bar = *classroom->rosterChat().topBar();
    EXPECT_EQ(bar.titleLabel().text(), QStringLiteral("教室 · 数学课"));
    // The count leaves the teacher out: 0 when alone, and 1 once user 9 has joined.
    EXPECT_EQ(bar.onlineLabel().text(), QStringLiteral("在线参会者 0"));
    EXPECT_TRUE(bar.onlineLabel().isVisibleTo(&bar));
    EXPECT_EQ(bar.statusPill().label().text(), QStringLiteral("课堂中"));
    EXPECT_EQ(bar.connectedLabel().text(), QStringLiteral("已连接"));
    classroom->engineEvents().onUserJoined(*classroom->engine(), {9, QStringLiteral("x"), Role::participant, false});
    EXPECT_EQ(bar.onlineLabel().text(), QStringLiteral("在线参会者 1"));
    const struct {
        Quorvane::ConnectionState state;
        QString text;
    } connections[] = {{Quorvane::ConnectionState::disconnected, QStringLiteral("未连接")},
                       {Quorvane::ConnectionState::connecting, QStringLiteral("连接中")},
                       {Quorvane::ConnectionState::reconnecting, QStringLiteral("重连中")},
                       {Quorvane::ConnectionState::failed, QStringLiteral("连接失败")},
                       {Quorvane::ConnectionState::connected, QStringLiteral("已连接")}};
    // Each state is sent with the same reason, so the differing texts can come from the state
    // alone. connected comes last and leaves the bar connected for the checks that follow.
    for (const auto &c : connections) {
        classroom->engineEvents().onConnectionChanged(*classroom->engine(), c.state,
                                                      Quorvane::ConnectionChangedReason::interrupted);
        EXPECT_EQ(bar.connectedLabel().text(), c.text);
    }
    const struct {
        std::int64_t remaining;
        std::optional<QString> text;
    } remainders[] = {{601, std::nullopt}, {600, QStringLiteral("剩余 10:00")}, {0, QStringLiteral("已到下课时间")}};
    for (const auto &r : remainders) {
        SCOPED_TRACE(r.remaining);
        // The end is given in seconds, hence the division of the millisecond clock. At 601 s left
        // the label stays hidden, at 600 s it shows 10:00, and at 0 the text changes to the end
        // notice.
        classroom->applyClassEndAt(h.time.nowMs() / 1000 + r.remaining, QStringLiteral("heartbeat"));
        EXPECT_EQ(classroom->rosterChat().topBarRemainingText(), r.text);
        EXPECT_EQ(bar.remainingLabel().isVisibleTo(&bar), bool(r.text));
        EXPECT_EQ(bar.remainingLabel().text(), r.text.value_or(QString()));
    }
    // Moved in steps of 1 s, the clock advances by 75 s, which is 1 minute and 15 seconds on the
    // timer.
    h.advance(75s, 1s);
    EXPECT_EQ(bar.timerLabel().text(), QStringLiteral("01:15"));
}

TEST(ClassroomRosterChatTest, AParticipantsTopBarHasNoCountAndSaysJoined)
{
    ClassroomHarness h;
    auto classroom = h.open(Role::participant);
    h.joined(*classroom);
    MeetingNativeTopBarView &bar = *classroom->rosterChat().topBar();
    EXPECT_EQ(bar.titleLabel().text(), QStringLiteral("教室 · room-1"));
    EXPECT_FALSE(bar.onlineLabel().isVisibleTo(&bar));
    EXPECT_EQ(bar.statusPill().label().text(), QStringLiteral("已加入"));
    // The count text is still made for a participant; only the label in the bar is hidden, so its
    // visibility has to be checked on the widget.
    EXPECT_EQ(classroom->rosterChat().topBarOnlineText(), QStringLiteral("在线参会者 0"));
}

TEST(ClassroomRosterChatTest, TheSidePanelHasATranscriptTabOnlyWhenTheClassOffersOne)
{
    // Each run opens a fresh classroom, because the capability is set in the launch it is opened
    // with.
    for (const bool transcript : {true, false}) {
        ClassroomHarness h;
        ClassroomLaunch launch = ClassroomHarness::launch(Role::host);
        launch.capabilities.transcript = transcript;
        auto classroom = h.open(launch);
        h.joined(*classroom);
        // The comparison covers order too: transcript sits between chat and members.
        const std::vector<MeetingNativePanelTab> expected =
            transcript ? std::vector {MeetingNativePanelTab::chat, MeetingNativePanelTab::transcript,
                                      MeetingNativePanelTab::members}
                       : std::vector {MeetingNativePanelTab::chat, MeetingNativePanelTab::members};
        EXPECT_EQ(classroom->rosterChat().sidePanel()->configuredTabs(), expected);
        // 1 is the teacher alone; the local person counts in this badge, unlike in the top bar's
        // count.
        EXPECT_EQ(classroom->rosterChat().sidePanel()->tabButton(MeetingNativePanelTab::members)->badge, 1);
    }
}

} // namespace
