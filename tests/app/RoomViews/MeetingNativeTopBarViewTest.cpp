#include "app/RoomViews/MeetingNativeTopBarView.h"

#include "app/Meeting/MeetingNativeRoomModel.h"

#include <gtest/gtest.h>

#include <vector>

// The room model itself, compiled against the binding: every property of its source exists.
template class MeetingNativeRoomTopBar<MeetingNativeRoomModel>;
// Checked at compile time, so an adapter that no longer meets what the bar asks of its source
// breaks the build instead of failing a test.
static_assert(MeetingNativeTopBarModel<MeetingNativeRoomTopBar<MeetingNativeRoomModel>>);

namespace {

// The room model's state the top bar reads, with the room model's accessor names.
struct StandInRoom {
    // Filled as {elapsed, remaining} by the tests, so the order of these two fields matters. An
    // empty remaining means there is no end time to count down to, which differs from 0, the end
    // being reached.
    struct Clock {
        std::int64_t elapsed = 0;
        std::optional<std::int64_t> remaining;
        std::int64_t elapsedSeconds() const { return elapsed; }
        std::optional<std::int64_t> remainingSeconds() const { return remaining; }
    };
    struct Roster {
        int online = 1;
        int onlineCount() const { return online; }
    };
    MeetingNative::JoinData joinData;
    bool isJoined = true;
    // Reaches the bar while isJoined is false; after the join the bar has fixed texts of its own.
    QString connection = QStringLiteral("连接中…");
    bool isRecording = false;
    Clock clockState;
    Roster rosterState;

    const MeetingNative::JoinData &join() const { return joinData; }
    bool joined() const { return isJoined; }
    const QString &connectionText() const { return connection; }
    bool recording() const { return isRecording; }
    const Clock &clock() const { return clockState; }
    const Roster &roster() const { return rosterState; }
};

// Exactly the classroom's class state the top bar is derived from.
struct StandInClassroom {
    Quorvane::Role role = Quorvane::Role::host;
    // The bar shows how many entries there are; the values play no part in the expected texts.
    std::vector<std::int64_t> remotes;
    Quorvane::ConnectionState connection = Quorvane::ConnectionState::connected;
    QString conference = QStringLiteral("123456789");
    QString name = QStringLiteral("物理");
    QString id = QStringLiteral("room-7");
    std::optional<std::int64_t> joined;
    std::optional<std::int64_t> endAt;
    // A fixed clock: elapsed and remaining time are differences from this value, so the results
    // don't depend on when the test runs.
    std::int64_t clockNow = 1'000'000;

    Quorvane::Role localRole() const { return role; }
    const std::vector<std::int64_t> &remoteUids() const { return remotes; }
    Quorvane::ConnectionState connectionState() const { return connection; }
    QString conferenceNo() const { return conference; }
    QString roomName() const { return name; }
    QString roomId() const { return id; }
    std::optional<std::int64_t> joinedAt() const { return joined; }
    std::optional<std::int64_t> classEndAt() const { return endAt; }
    std::int64_t now() const { return clockNow; }
};

// QLabel draws its text in the palette's WindowText role, so this is the colour the reader of the
// bar sees.
QColor ink(const QLabel &label)
{
    return label.palette().color(QPalette::WindowText);
}

// What the bar shows, read back from its elements.
struct Shown {
    QString title, number, timer;
    bool timerShown;
    QString online;
    bool onlineShown;
    QColor onlineInk;
    QString status;
    QColor statusInk, dot, pill;
    bool recordingShown;
    QString connection;
    QColor connectionInk;
    QString remaining;
    bool remainingShown;
    QColor remainingInk;
};

// Relies on isHidden() rather than isVisible(): the first reports a part's own hiding, while the
// second would be false for all parts of a bar that was never shown, as in most of these tests.
Shown shown(const MeetingNativeTopBarView &bar)
{
    // The values are matched to the fields of Shown by position, so both lists must change
    // together. The online count passes as shown when neither its text nor its icon is hidden.
    return {bar.titleLabel().text(),       bar.meetingNoLabel().text(),
            bar.timerLabel().text(),       !bar.timerLabel().isHidden(),
            bar.onlineLabel().text(),      !bar.onlineLabel().isHidden() && !bar.onlineIcon().isHidden(),
            ink(bar.onlineLabel()),        bar.statusPill().label().text(),
            ink(bar.statusPill().label()), bar.statusPill().dotColor(),
            bar.statusPill().fill(),       !bar.recordingPill().isHidden(),
            bar.connectedLabel().text(),   ink(bar.connectedLabel()),
            bar.remainingLabel().text(),   !bar.remainingLabel().isHidden(),
            ink(bar.remainingLabel())};
}

// Despite the short name this is warningInk(), the darker text amber, and not the theme's own
// warning() colour.
const QColor warning = MeetingNativeTheme::warningInk();
const QColor danger = MeetingNativeTheme::danger();

TEST(MeetingNativeTopBarViewTest, MeetingClockRemainingTimeAndJoinState)
{
    // The limits are tested on both sides. 601 seconds left shows nothing, 600 shows 10:00 in
    // amber, 181 is still amber as 03:01, and 180 turns to the danger colour. At 0 and below a
    // fixed text replaces the countdown, so -30 never prints as a negative time. The timer gains
    // an hour field at 3600 seconds and stays hidden at 0.
    const struct {
        const char *name;
        std::int64_t elapsed;
        std::optional<std::int64_t> remaining;
        bool joined;
        QString timer;
        bool timerShown;
        QString remainingText; // empty: hidden
        QColor remainingInk;
    } cases[] = {
        {"not started", 0, std::nullopt, true, "00:00", false, "", {}},
        {"a minute", 59, 601, true, "00:59", true, "", {}},
        {"an hour", 3600, 600, true, "01:00:00", true, "剩余 10:00", warning},
        {"181 left", 100, 181, true, "01:40", true, "剩余 03:01", warning},
        {"180 left", 100, 180, true, "01:40", true, "剩余 03:00", danger},
        {"end reached", 100, 0, true, "01:40", true, "已到时间", danger},
        {"end passed", 100, -30, false, "01:40", true, "已到时间", danger},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StandInRoom room;
        // Blanks and the line break around the title must be gone in the bar, and the nine digits
        // below must come out in groups of three.
        room.joinData.info.title = QStringLiteral("  周会 \n");
        room.joinData.info.meetingNo = QStringLiteral("123456789");
        room.clockState = {c.elapsed, c.remaining};
        room.isJoined = c.joined;
        room.rosterState.online = 3;
        MeetingNativeTopBarView bar;
        bar.configure(MeetingNativeRoomTopBar(room));
        const Shown s = shown(bar);
        EXPECT_EQ(s.title, "周会");
        EXPECT_EQ(s.number, "123 456 789");
        EXPECT_EQ(s.timer, c.timer);
        EXPECT_EQ(s.timerShown, c.timerShown);
        EXPECT_EQ(s.online, "3 人在线");
        EXPECT_TRUE(s.onlineShown);
        EXPECT_EQ(s.onlineInk, InClassTokens::body());
        EXPECT_EQ(s.remaining, c.remainingText);
        EXPECT_EQ(s.remainingShown, !c.remainingText.isEmpty());
        // A hidden remaining time has no meaningful colour, so the ink is compared just for the
        // cases that show a text.
        if (!c.remainingText.isEmpty()) {
            EXPECT_EQ(s.remainingInk, c.remainingInk);
        }
        // isJoined alone picks the branch: it decides the wording and colours of the status pill
        // and the connection label, while the clock and the online count are the same either way.
        if (c.joined) {
            EXPECT_EQ(s.status, "会议中");
            EXPECT_EQ(s.connection, "已连接");
            EXPECT_EQ(s.connectionInk, InClassTokens::success());
            EXPECT_EQ(s.statusInk, MeetingNativeTheme::accentDeep());
            EXPECT_EQ(s.dot, InClassTokens::teal());
            EXPECT_EQ(s.pill, InClassTokens::tealSoft());
        } else {
            // Before the join both read the room model's own connection text, in amber.
            EXPECT_EQ(s.status, "连接中…");
            EXPECT_EQ(s.connection, "连接中…");
            EXPECT_EQ(s.connectionInk, warning);
            EXPECT_EQ(s.statusInk, MeetingNativeTheme::warningInkDeep());
            EXPECT_EQ(s.dot, warning);
            EXPECT_EQ(s.pill, MeetingNativeTheme::warningSoft());
        }
    }
}

TEST(MeetingNativeTopBarViewTest, MeetingTitleNumberAndRecording)
{
    // A room number, when present, wins over the meeting number and is shown as it stands, even
    // "abc". Without one the meeting number is used: nine digits are grouped, while the eight of
    // 12345678 stay together. A title of nothing but white space falls back to a default word.
    const struct {
        QString title, roomNo, meetingNo;
        bool recording;
        QString shownTitle, shownNumber;
    } cases[] = {
        {" \n  ", "", "123456789", false, "会议", "123 456 789"},
        {" 评审 ", "987 654 321", "123456789", true, "评审", "987 654 321"},
        {"A", "", "12345678", true, "A", "12345678"},
        {"B", "abc", "123456789", false, "B", "abc"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shownTitle.toStdString());
        StandInRoom room;
        room.joinData.info.title = c.title;
        room.joinData.info.roomNo = c.roomNo;
        room.joinData.info.meetingNo = c.meetingNo;
        room.isRecording = c.recording;
        MeetingNativeTopBarView bar;
        bar.configure(MeetingNativeRoomTopBar(room));
        EXPECT_EQ(bar.titleLabel().text(), c.shownTitle);
        EXPECT_EQ(bar.meetingNoLabel().text(), c.shownNumber);
        EXPECT_EQ(!bar.recordingPill().isHidden(), c.recording);
        // The pill keeps its text even while hidden; recording switches its visibility.
        EXPECT_EQ(bar.recordingPill().label().text(), "录制中");
    }
}

TEST(MeetingNativeTopBarViewTest, ClassroomRoleParticipantsConnectionAndEnd)
{
    using Role = Quorvane::Role;
    using State = Quorvane::ConnectionState;
    const std::int64_t now = 1'000'000;
    // The classroom follows other rules than the meeting. Minutes run on past the hour, so 75 * 60
    // + 3 = 4503 seconds reads 75:03, and the timer shows 00:00 even without a join time. The
    // online count is for the host and turns amber at 0; a participant's label stays hidden and
    // reads 0 even with 3 remotes. The remaining time stays amber down to the last second and
    // takes the danger colour once the end is reached.
    const struct {
        const char *name;
        Role role;
        int remotes;
        State state;
        std::optional<std::int64_t> joinedAgo;
        std::optional<std::int64_t> endIn;
        QString timer, online;
        bool onlineShown;
        QColor onlineInk;
        QString status, connection;
        QColor connectionInk;
        QString remaining; // empty: hidden
        QColor remainingInk;
    } cases[] = {
        {"participant",
         Role::participant,
         3,
         State::connected,
         std::nullopt,
         std::nullopt,
         "00:00",
         "在线参会者 0",
         false,
         InClassTokens::body(),
         "已加入",
         "已连接",
         InClassTokens::success(),
         "",
         {}},
        {"host alone",
         Role::host,
         0,
         State::connecting,
         59,
         601,
         "00:59",
         "在线参会者 0",
         true,
         warning,
         "课堂中",
         "连接中",
         warning,
         "",
         {}},
        {"host and one", Role::host, 1, State::reconnecting, 75 * 60 + 3, 600, "75:03", "在线参会者 1", true,
         InClassTokens::body(), "课堂中", "重连中", warning, "剩余 10:00", warning},
        {"last second", Role::host, 2, State::disconnected, 10, 1, "00:10", "在线参会者 2", true, InClassTokens::body(),
         "课堂中", "未连接", warning, "剩余 00:01", warning},
        {"end reached", Role::participant, 0, State::failed, 10, 0, "00:10", "在线参会者 0", false,
         InClassTokens::body(), "已加入", "连接失败", warning, "已到下课时间", danger},
        {"end passed", Role::host, 1, State::connected, 10, -90, "00:10", "在线参会者 1", true, InClassTokens::body(),
         "课堂中", "已连接", InClassTokens::success(), "已到下课时间", danger},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        StandInClassroom room;
        room.role = c.role;
        // All the uids are 7, so the expected counts also show that equal entries are not merged:
        // two remotes read as 2.
        room.remotes.assign(std::size_t(c.remotes), 7);
        room.connection = c.state;
        room.clockNow = now;
        // Left empty when the case gives no value, since no join time and a join time of now are
        // different inputs. With 59 the join lies at 999941, which the bar must turn back into
        // 00:59.
        if (c.joinedAgo)
            room.joined = now - *c.joinedAgo;
        if (c.endIn)
            room.endAt = now + *c.endIn;
        MeetingNativeTopBarView bar;
        // Set before configure(), as a classroom uses another brand icon; the texts and colours
        // checked below must not be affected by it.
        bar.setBrandIcon(InClassIcon::classroom);
        bar.configure(MeetingNativeClassroomTopBar(room));
        const Shown s = shown(bar);
        EXPECT_EQ(s.title, "教室 · 物理");
        EXPECT_EQ(s.number, "123 456 789");
        EXPECT_EQ(s.timer, c.timer);
        EXPECT_TRUE(s.timerShown);
        EXPECT_EQ(s.online, c.online);
        EXPECT_EQ(s.onlineShown, c.onlineShown);
        EXPECT_EQ(s.onlineInk, c.onlineInk);
        EXPECT_EQ(s.status, c.status);
        // The pill keeps its normal colour in all six connection cases. A lost connection shows in
        // the connection label alone, unlike the meeting bar, where both turn amber before the
        // join.
        EXPECT_EQ(s.statusInk, MeetingNativeTheme::accentDeep());
        EXPECT_FALSE(s.recordingShown);
        EXPECT_EQ(s.connection, c.connection);
        EXPECT_EQ(s.connectionInk, c.connectionInk);
        EXPECT_EQ(s.remaining, c.remaining);
        EXPECT_EQ(s.remainingShown, !c.remaining.isEmpty());
        if (!c.remaining.isEmpty()) {
            EXPECT_EQ(s.remainingInk, c.remainingInk);
        }
    }
    StandInClassroom unnamed;
    // With an empty name the title uses the room id after the same prefix. The adapter is asked
    // directly, as no bar is needed for that.
    unnamed.name.clear();
    EXPECT_EQ(MeetingNativeClassroomTopBar(unnamed).topBarTitle(), "教室 · room-7");
}

TEST(MeetingNativeTopBarViewTest, ConfiguringAgainWithTheSameSourceChangesNothingAndClearsTheRemainingTime)
{
    StandInRoom room;
    // 300 seconds left is inside the ten-minute limit, so the label starts out visible with 05:00
    // and there is something to clear later.
    room.clockState = {120, 300};
    MeetingNativeTopBarView bar;
    bar.configure(MeetingNativeRoomTopBar(room));
    EXPECT_EQ(bar.remainingLabel().text(), "剩余 05:00");
    // A copy of the texts, not references to the labels; otherwise the comparison after the second
    // configure() would hold by itself.
    const Shown first = shown(bar);
    bar.configure(MeetingNativeRoomTopBar(room));
    EXPECT_EQ(shown(bar).remaining, first.remaining);
    EXPECT_EQ(shown(bar).timer, first.timer);
    // The same bar is kept on purpose: a new one would start without a countdown and could not
    // show that the old text is removed.
    room.clockState.remaining.reset();
    bar.configure(MeetingNativeRoomTopBar(room));
    EXPECT_TRUE(bar.remainingLabel().isHidden());
    EXPECT_EQ(bar.remainingLabel().text(), "") << "an absent remaining time empties the label";
}

TEST(MeetingNativeTopBarViewTest, NarrowWidthsHideNumberOnlineAndConnectionAndWideningBringsThemBack)
{
    StandInRoom room;
    room.joinData.info.meetingNo = QStringLiteral("123456789");
    MeetingNativeTopBarView bar;
    bar.configure(MeetingNativeRoomTopBar(room));
    bar.resize(1200, 64);
    // Qt holds back resize events while a widget is not visible. Showing the bar first makes each
    // resize() below take effect before the checks read the result.
    bar.show();
    // Parts drop out one at a time: the number below 900, the online group below 760, the
    // connection text below 680. Each limit is tried at its own value and one pixel less. The last
    // step goes from 679 back to 1000, so all three must return without another configure().
    const struct {
        int width;
        bool number, online, connection;
    } cases[] = {
        {1200, true, true, true},  {900, true, true, true},   {899, false, true, true},   {760, false, true, true},
        {759, false, false, true}, {680, false, false, true}, {679, false, false, false}, {1000, true, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.width);
        bar.resize(c.width, 64);
        EXPECT_EQ(!bar.meetingNoLabel().isHidden(), c.number);
        EXPECT_EQ(!bar.onlineGroup().isHidden(), c.online);
        EXPECT_EQ(!bar.connectedLabel().isHidden(), c.connection);
        // QRect::right() is left + width - 1, the last pixel inside. At width 1200 the button may
        // therefore end at pixel 1184 at the latest, and the same margin holds at 679.
        EXPECT_LE(bar.moreButton().geometry().right(), c.width - 16);
        EXPECT_GE(bar.titleLabel().geometry().left(), bar.appIconRect().right() + 1 + 10);
    }
    // The online group hides as a whole; the glyph and text inside keep the source's visibility.
    EXPECT_FALSE(bar.onlineLabel().isHidden());
}

TEST(MeetingNativeTopBarViewTest, ButtonsCallTheirCallbacksAndMoreHandsOverItself)
{
    MeetingNativeTopBarView bar;
    int fullscreen = 0;
    std::vector<MeetingNativeCircleIconButton *> anchors;
    bar.onFullscreen = [&] { ++fullscreen; };
    // The callback receives the button itself, so its address is kept to prove it is the bar's own
    // button and not a copy.
    bar.onMore = [&](MeetingNativeCircleIconButton &more) { anchors.push_back(&more); };
    bar.fullscreenButton().click();
    bar.moreButton().click();
    EXPECT_EQ(fullscreen, 1);
    // ASSERT stops the test here on a wrong count, because front() on an empty vector would be
    // undefined behaviour.
    ASSERT_EQ(anchors.size(), 1u);
    EXPECT_EQ(anchors.front(), &bar.moreButton());
    EXPECT_EQ(bar.moreButton().icon(), InClassIcon::gear);
    EXPECT_EQ(bar.fullscreenButton().icon(), InClassIcon::fullscreen);
    // With the callback taken away a click must do nothing, so the count stays at 1.
    bar.onFullscreen = nullptr;
    bar.fullscreenButton().click();
    EXPECT_EQ(fullscreen, 1);
}

} // namespace
