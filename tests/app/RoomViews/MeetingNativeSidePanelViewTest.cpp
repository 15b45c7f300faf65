/*
 * Checks a side panel with members, transcript and chat tabs, which takes its state from a model
 * at each configure() call. Most tests change a scripted model, call configure() and look at tab
 * buttons, rows and rebuild counters. The shown pane is rebuilt only when its own inputs differ,
 * and a hidden one waits until its tab is shown. Clicks and typed text leave through callbacks
 * such as onTabChanged and onSendChat, which the tests record. The last test feeds the panel from
 * a classroom object through its own binding.
 */
#include "app/RoomViews/MeetingNativeSidePanelView.h"

#include "app/Meeting/MeetingNativeRoomModel.h"
#include "app/RoomViews/MeetingNativeAvatarView.h"
#include "app/RoomViews/MeetingNativeCircleIconButton.h"
#include "app/RoomViews/MeetingNativeDeviceBadgeView.h"
#include "app/Shared/InClassIconView.h"
#include "livekit/LocalVideoTrack.h"
#include "tests/app/RoomViews/ScriptedSidePanel.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

// The room model itself, compiled against the binding: every property of its source exists.
template class MeetingNativeRoomSidePanel<MeetingNativeRoomModel>;
// The instantiation above compiles the binding's member functions; this line holds the finished
// type against the requirements of MeetingNativeSidePanelModel, so a mismatch stops the build
// instead of failing a test.
static_assert(MeetingNativeSidePanelModel<MeetingNativeRoomSidePanel<MeetingNativeRoomModel>>);

namespace {

using namespace qv::test;

// Takes all three counters, so a comparison also catches a hidden pane that was rebuilt without
// need.
std::map<Tab, int> rebuildCounts(const MeetingNativeSidePanelView &panel)
{
    return {{Tab::members, panel.rebuilds(Tab::members)},
            {Tab::transcript, panel.rebuilds(Tab::transcript)},
            {Tab::chat, panel.rebuilds(Tab::chat)}};
}

TEST(MeetingNativeSidePanelViewTest, TabsBadgesAndTheirRefreshes)
{
    MeetingNativeSidePanelView panel;
    ScriptedPanel model;
    model.tabs.clear();
    // With nothing unread the chat tab carries no number, while the members tab shows its count,
    // here 1 from the model's defaults.
    model.unreadChatCount = 0;
    panel.configure(model);
    EXPECT_EQ(panel.configuredTabs(), (std::vector<Tab> {Tab::members, Tab::transcript, Tab::chat}))
        << "no tabs means all three";
    EXPECT_EQ(panel.tabButton(Tab::chat)->text(), "聊天");
    EXPECT_TRUE(panel.tabButton(Tab::chat)->isActive);
    EXPECT_EQ(panel.tabButton(Tab::members)->text(), "成员 1");

    const int chatRefreshes = panel.tabButton(Tab::chat)->refreshCount();
    const int membersRefreshes = panel.tabButton(Tab::members)->refreshCount();
    model.unreadChatCount = 3;
    panel.configure(model);
    // Same input a second time: the badge text is unchanged, so the refresh count may not rise
    // again.
    panel.configure(model);
    EXPECT_EQ(panel.tabButton(Tab::chat)->text(), "聊天 3");
    EXPECT_EQ(panel.tabButton(Tab::chat)->refreshCount(), chatRefreshes + 1) << "refreshed once, on the change";
    EXPECT_EQ(panel.tabButton(Tab::members)->refreshCount(), membersRefreshes) << "unchanged badge, no refresh";
    EXPECT_EQ(panel.tabButton(Tab::chat)->width(),
              panel.tabButton(Tab::chat)->fontMetrics().horizontalAdvance("聊天 3") + 20);

    // A tab set without the current tab falls back to its first tab; the composer follows chat.
    model.tabs = {Tab::members, Tab::chat};
    model.tab = Tab::members;
    panel.configure(model);
    EXPECT_EQ(panel.tabButton(Tab::transcript), nullptr);
    EXPECT_EQ(panel.currentTab(), Tab::members);
    EXPECT_TRUE(panel.composer().isHidden());
    EXPECT_TRUE(panel.tabButton(Tab::members)->isActive);
    EXPECT_FALSE(panel.tabButton(Tab::chat)->isActive);

    std::vector<Tab> changed;
    panel.onTabChanged = [&](Tab tab) { changed.push_back(tab); };
    // model.tab still says members and the callback only records, so the panel switches by itself:
    // the composer appears without another configure().
    panel.tabButton(Tab::chat)->click();
    EXPECT_EQ(changed, std::vector<Tab> {Tab::chat});
    EXPECT_FALSE(panel.composer().isHidden());
    int closed = 0;
    panel.onClose = [&] { ++closed; };
    panel.closeButton().click();
    EXPECT_EQ(closed, 1);
}

TEST(MeetingNativeSidePanelViewTest, OnlyTheShownPaneIsRebuiltAndOnlyWhenItsInputsChanged)
{
    MeetingNativeSidePanelView panel;
    panel.resize(360, 600);
    ScriptedPanel model;
    model.people = {person("a", "甲"), person("b", "乙")};
    model.lines = {line(1, "你好", true)};
    // Made once and captured, because the panel compares tracks as objects: handing over the same
    // one again is no change, while a second cameraTrack() is.
    const auto track = cameraTrack();

    struct Step {
        const char *name;
        Tab tab;
        std::function<void(ScriptedPanel &)> change;
        bool rebuilds;
    };
    // The steps share one panel and one model, so their order matters. The message added while
    // members is shown raises no counter at that step, and it is the reason why chat is rebuilt
    // when its tab returns. An unread count touches only the badge, so it rebuilds nothing. Text
    // that grows inside a line already listed counts as a change, although the number of lines
    // stays the same.
    const std::vector<Step> steps {
        {"first chat", Tab::chat, [](ScriptedPanel &) {}, true},
        {"unchanged chat", Tab::chat, [](ScriptedPanel &) {}, false},
        {"unread count only", Tab::chat, [](ScriptedPanel &m) { m.unreadChatCount = 2; }, false},
        {"new chat message", Tab::chat, [](ScriptedPanel &m) { m.messages.push_back(message(1)); }, true},
        {"first members", Tab::members, [](ScriptedPanel &) {}, true},
        {"unchanged members", Tab::members, [](ScriptedPanel &) {}, false},
        {"chat while members shown", Tab::members, [](ScriptedPanel &m) { m.messages.push_back(message(2)); }, false},
        {"mute", Tab::members, [](ScriptedPanel &m) { m.people[0].micMuted = false; }, true},
        {"raised hand", Tab::members, [](ScriptedPanel &m) { m.people[1].attributes["hand"] = "1"; }, true},
        {"speaking", Tab::members, [](ScriptedPanel &m) { m.speaking = {"a"}; }, true},
        {"camera track", Tab::members,
         [&](ScriptedPanel &m) {
             m.people[0].cameraTrack = track;
             m.people[0].cameraMuted = false;
         },
         true},
        {"same track object", Tab::members, [&](ScriptedPanel &m) { m.people[0].cameraTrack = track; }, false},
        {"new camera track object", Tab::members, [](ScriptedPanel &m) { m.people[0].cameraTrack = cameraTrack(); },
         true},
        {"local mirror mode", Tab::members, [](ScriptedPanel &m) { m.mirror = livekit::VideoView::MirrorMode::Off; },
         true},
        {"hidden chat catches up", Tab::chat, [](ScriptedPanel &) {}, true},
        {"first transcript", Tab::transcript, [](ScriptedPanel &) {}, true},
        {"partial line", Tab::transcript, [](ScriptedPanel &m) { m.lines.push_back(line(2, "今天", false)); }, true},
        {"partial line grows", Tab::transcript, [](ScriptedPanel &m) { m.lines.back().text = "今天我们"; }, true},
        {"unchanged transcript", Tab::transcript, [](ScriptedPanel &) {}, false},
        {"earlier partial line changes", Tab::transcript,
         [](ScriptedPanel &m) {
             m.lines.push_back(line(3, "好的", true));
             m.lines[1].text = "今天我们讲";
         },
         true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        model.tab = step.tab;
        step.change(model);
        // Taken before configure() and raised by at most one, for the shown tab only. Comparing
        // the whole map then shows that no other pane was rebuilt.
        std::map<Tab, int> expected = rebuildCounts(panel);
        if (step.rebuilds)
            ++expected[step.tab];
        panel.configure(model);
        EXPECT_EQ(rebuildCounts(panel), expected);
    }
}

TEST(MeetingNativeSidePanelViewTest, ChatShowsTheNewest300AndTranscriptTheNewest400AtTheBottom)
{
    MeetingNativeSidePanelView panel;
    panel.resize(360, 500);
    panel.show();
    ScriptedPanel model;
    // One more than the pane keeps, so message 1 falls out and row i holds message i + 2. Even
    // numbers are own messages: the last row but one is index 298, message 300, and is own, while
    // message 301 in the last row is someone else's.
    for (int i = 1; i <= 301; ++i)
        model.messages.push_back(message(i, i % 2 == 0));
    panel.configure(model);
    const QList<QWidget *> chatRows = panel.rows(Tab::chat);
    ASSERT_EQ(chatRows.size(), 300);
    EXPECT_EQ(chatRows.front()->findChild<QLabel *>("chat-text")->text(), "第 2 条");
    EXPECT_EQ(chatRows.back()->findChild<QLabel *>("chat-text")->text(), "第 301 条");
    EXPECT_TRUE(chatRows.back()->findChild<QLabel *>("chat-text")->textInteractionFlags() & Qt::TextSelectableByMouse);
    // Qt posts layout requests as events, so the scroll range is settled only after they have run.
    QCoreApplication::processEvents();
    const QScrollBar &bar = *panel.scroll(Tab::chat).verticalScrollBar();
    EXPECT_GT(bar.maximum(), 0);
    EXPECT_EQ(bar.value(), bar.maximum()) << "scrolled to the newest message";
    // Own bubbles hug the trailing edge, others the leading one.
    const QWidget *own = chatRows[chatRows.size() - 2]->findChild<QWidget *>("chat-bubble");
    const QWidget *other = chatRows.back()->findChild<QWidget *>("chat-bubble");
    // QRect::right() is left + width - 1, hence the - 1 for a bubble that touches the edge.
    EXPECT_EQ(own->geometry().right(), chatRows.back()->width() - 1);
    EXPECT_EQ(other->geometry().left(), 0);

    for (int i = 1; i <= 401; ++i)
        model.lines.push_back(line(i, QStringLiteral("句子 %1").arg(i), i == 401));
    model.tab = Tab::transcript;
    panel.configure(model);
    const QList<QWidget *> lines = panel.rows(Tab::transcript);
    ASSERT_EQ(lines.size(), 400);
    EXPECT_EQ(lines.front()->findChild<QLabel *>("transcript-text")->text(), "句子 2");
    EXPECT_EQ(lines.back()->findChild<QWidget *>("transcript-tag"), nullptr) << "a final line has no tag";
    EXPECT_NE(lines[398]->findChild<QWidget *>("transcript-tag"), nullptr);
    EXPECT_EQ(lines[398]->findChild<QLabel *>("transcript-text")->palette().color(QPalette::WindowText),
              MeetingNativeTheme::muted());

    // Both lists are emptied while the transcript is shown, so chat still has its old rows and
    // must drop them when its tab returns. An empty pane has one row, the hint.
    model.messages.clear();
    model.lines.clear();
    panel.configure(model);
    ASSERT_EQ(panel.rows(Tab::transcript).size(), 1);
    EXPECT_EQ(panel.rows(Tab::transcript).front()->objectName(), "empty-hint");
    model.tab = Tab::chat;
    panel.configure(model);
    ASSERT_EQ(panel.rows(Tab::chat).size(), 1);
    EXPECT_EQ(panel.rows(Tab::chat).front()->findChildren<QLabel *>().first()->text(), "还没有聊天消息");
}

// An empty pane's hint wraps its second line within the hint's width and is given the height of
// every line it wraps to, in the room window's side panel width and a narrower one.
TEST(MeetingNativeSidePanelViewTest, EmptyHintsShowEveryWrappedLine)
{
    // At 336 the limit of 280 is what narrows the text; at 260 the panel itself is narrower than
    // that limit.
    for (const int width : {336, 260}) {
        MeetingNativeSidePanelView panel;
        panel.resize(width, 500);
        panel.show();
        ScriptedPanel model;
        for (const Tab tab : {Tab::chat, Tab::transcript}) {
            model.tab = tab;
            panel.configure(model);
            QCoreApplication::processEvents();
            const QList<QLabel *> labels = panel.rows(tab).front()->findChildren<QLabel *>();
            ASSERT_EQ(labels.size(), 2);
            const QLabel &body = *labels[1];
            SCOPED_TRACE(testing::Message() << width << ' ' << body.text().toStdString());
            EXPECT_LE(body.width(), 280);
            EXPECT_GE(body.height(), body.heightForWidth(body.width())) << "a wrapped line is cut";
            // Guards the check above: a text that fits on one line would pass it without wrapping
            // at all.
            EXPECT_GT(body.heightForWidth(body.width()), body.fontMetrics().height()) << "the text wraps";
        }
    }
}

TEST(MeetingNativeSidePanelViewTest, ComposerSendsTheTextAsTypedWhenNotBlank)
{
    MeetingNativeSidePanelView panel;
    std::vector<QString> sent;
    panel.onSendChat = [&](const QString &text) { sent.push_back(text); };
    // Blankness is judged without the surrounding spaces, yet they are sent along, as the third
    // case shows. The input is cleared only by a send, so blank text stays where it was typed.
    const struct {
        QString typed;
        bool byReturn;
        std::vector<QString> sent;
        QString left;
    } cases[] = {
        {"   ", true, {}, "   "},
        {"", false, {}, ""},
        {" 大家好 ", true, {" 大家好 "}, ""},
        {"收到", false, {"收到"}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        sent.clear();
        panel.input().setText(c.typed);
        if (c.byReturn)
            QTest::keyClick(&panel.input(), Qt::Key_Return);
        else
            panel.sendButton().click();
        EXPECT_EQ(sent, c.sent);
        EXPECT_EQ(panel.input().text(), c.left);
    }
    EXPECT_EQ(panel.input().placeholderText(), "发消息…");
}

TEST(MeetingNativeSidePanelViewTest, MemberRowsNameAndStateLinesBadgesAndMoreMark)
{
    const auto track = cameraTrack();
    // When media state is shown, a raised hand appears only as a mark on the name line; when it is
    // hidden, the state line names the hand too. The camOn flag puts the camera into the state
    // line without a live picture, so that row still shows an avatar. Among these roles only host
    // and admin add a suffix to the name.
    const struct {
        const char *name;
        Json metadata;
        bool local, micMuted, cameraLive, screen, hand, speaking, mediaState;
        QString nameLine, stateLine;
        bool badgeShown;
        QString tooltip;
    } cases[] = {
        {"host, hand up, muted camera", Json {{"role", "host"}}, false, false, false, false, true, false, true,
         "甲 · 主持人 ✋", "麦克风开", false, ""},
        {"admin with camOn flag", Json {{"role", "admin"}, {"camOn", true}}, false, true, false, false, false, false,
         true, "甲 · 管理员", "已静音 · 摄像头开", false, ""},
        {"local camera, sharing, speaking", Json {{"role", "participant"}}, true, false, true, true, false, true, true,
         "甲(我)", "麦克风开 · 摄像头开 · 共享中 · 正在说话", false, ""},
        {"other role, media hidden", Json {{"role", "teacher"}}, false, true, false, false, false, false, false, "甲",
         "", false, ""},
        {"media hidden, hand up", Json::object(), false, true, false, false, true, false, false, "甲 ✋", "已举手",
         false, ""},
        {"web device, no detail", Json {{"device", {{"kind", "web"}, {"label", "浏览器"}}}}, false, true, false, false,
         false, false, true, "甲", "已静音", true, "浏览器"},
        {"phone with detail", Json {{"device", {{"kind", "phone"}, {"label", "手机"}, {"detail", "iPhone 15"}}}}, false,
         true, false, false, false, false, true, "甲", "已静音", true, "iPhone 15"},
        {"watch", Json {{"device", {{"kind", "watch"}, {"label", "手表"}}}}, false, true, false, false, false, false,
         true, "甲", "已静音", false, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MeetingNativeParticipant p = person("a", "甲", c.metadata);
        p.isLocal = c.local;
        p.micMuted = c.micMuted;
        // The condition groups as (cameraLive or a name starting with host) ? track : nullptr. The
        // host case thus has a track that is muted, which shows that a track alone is not a live
        // camera. The case name is part of the test, so renaming it would lose this check.
        p.cameraTrack = c.cameraLive || std::string(c.name).starts_with("host") ? track : nullptr;
        p.cameraMuted = !c.cameraLive;
        if (c.screen)
            p.screenTrack = track;
        if (c.hand)
            p.attributes["hand"] = "1";
        ScriptedPanel model;
        model.mediaState = c.mediaState;
        if (c.speaking)
            model.speaking = {"a"};
        MeetingNativeMemberRowView row(MeetingNativeMemberRowContent::of(p, model));
        EXPECT_EQ(row.nameLabel().text(), c.nameLine);
        EXPECT_EQ(row.stateLabel().text(), c.stateLine);
        EXPECT_EQ(row.stateLabel().palette().color(QPalette::WindowText),
                  c.speaking ? InClassTokens::teal() : MeetingNativeTheme::dimText());
        EXPECT_EQ(!row.badge().isHidden(), c.badgeShown);
        if (c.badgeShown) {
            // The tooltip takes the device's detail, or its label when there is no detail, as in
            // the web case.
            EXPECT_EQ(row.badge().toolTip(), c.tooltip);
        }
        EXPECT_EQ(row.videoView() != nullptr, c.cameraLive);
        EXPECT_EQ(row.avatar() != nullptr, !c.cameraLive);
        if (c.cameraLive) {
            EXPECT_EQ(row.videoView()->mirrorMode(), livekit::VideoView::MirrorMode::Mirror) << "the local mirror";
            EXPECT_EQ(row.track(), track);
        }
        EXPECT_FALSE(row.moreMark().isHidden());
    }
    EXPECT_EQ(MeetingNativeDeviceBadgeView::icon("desktop"), InClassIcon::desktop);
    EXPECT_EQ(MeetingNativeDeviceBadgeView::icon("tablet"), InClassIcon::tablet);
    // An unknown kind has no icon, which is why the watch row above hides its badge.
    EXPECT_EQ(MeetingNativeDeviceBadgeView::icon("watch"), std::nullopt);
}

TEST(MeetingNativeSidePanelViewTest, MembersPaneSectionsClicksAndInvite)
{
    MeetingNativeSidePanelView panel;
    panel.resize(360, 600);
    ScriptedPanel model;
    model.tab = Tab::members;
    model.people = {person("a", "甲", Json {{"camOn", true}})};
    std::vector<QString> acted;
    int invited = 0;
    panel.onMemberAction = [&](const MeetingNativeParticipant &p) { acted.push_back(p.identity); };
    panel.onInvite = [&] { ++invited; };
    panel.configure(model);
    // The camOn flag puts a under the video header, so row 1 is the clickable member and row 2 the
    // header of the empty section.
    QList<QWidget *> rows = panel.rows(Tab::members);
    ASSERT_EQ(rows.size(), 3) << "video header, its row, and the other members' header with 0";
    EXPECT_EQ(rows[2]->findChild<QLabel *>("section-count")->text(), "0");
    QTest::mouseClick(rows[1], Qt::LeftButton);
    EXPECT_EQ(acted, std::vector<QString> {"a"});

    // Without actions the row loses its mark and its click, while manager adds the invite row. b
    // has no camOn and goes to the second section, which gives header, a, header, b, invite.
    model.actions = false;
    model.manager = true;
    model.people.push_back(person("b", "乙"));
    panel.configure(model);
    rows = panel.rows(Tab::members);
    ASSERT_EQ(rows.size(), 5) << "headers, two rows, invite";
    auto *row = qobject_cast<MeetingNativeMemberRowView *>(rows[3]);
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(row->moreMark().isHidden());
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_EQ(acted.size(), 1u) << "no member actions: the row does nothing";
    auto *invite = qobject_cast<QAbstractButton *>(rows.back());
    ASSERT_NE(invite, nullptr);
    EXPECT_EQ(invite->text(), "邀请成员");
    invite->click();
    EXPECT_EQ(invited, 1);
}

TEST(MeetingNativeSidePanelViewTest, TranscriptColoursAndInitials)
{
    // A palette index of -1 means that the test works the entry out with the hash below. Initials
    // come from the trimmed name, at most its last two characters, with ? when only blanks were
    // there.
    const struct {
        QString name;
        int paletteIndex;
        QString initials;
    } cases[] = {
        {"", 0, "?"},           {"  \n", -1, "?"},  {"王", -1, "王"},
        {"王小明", -1, "小明"}, {" ab ", -1, "ab"}, {"Alice", -1, "ce"},
    };
    const QRgb palette[] = {0x4F7CFF, 0x7A5CFF, 0x0EA5A4, 0xE0673A, 0xC24D8E, 0x2F9E44, 0xD99B1C, 0x5B6B8C};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Unsigned 32-bit arithmetic wraps in a defined way, so long names are no problem. The raw
        // name is hashed, spaces included: two spaces and a line feed give 32, then 1024, then
        // 31754, and 31754 % 8 = 2.
        std::uint32_t hash = 0;
        for (const QChar unit : c.name)
            hash = hash * 31 + unit.unicode();
        const int index = c.paletteIndex >= 0 ? c.paletteIndex : int(hash % 8);
        // rgb() carries alpha in its top byte, which the palette values leave out, so the mask
        // removes it.
        EXPECT_EQ(MeetingNativeSidePanelView::transcriptColor(c.name).rgb() & 0xFFFFFF, palette[index]);
        EXPECT_EQ(MeetingNativeSidePanelView::transcriptInitials(c.name), c.initials);
    }
    // "a" is 97, so entry 1; "ab" is 97 * 31 + 98 = 3105, entry 1; "甲" is U+7532 = 30002, entry 2.
    EXPECT_EQ(MeetingNativeSidePanelView::transcriptColor("a"), QColor(0x7A5CFF));
    EXPECT_EQ(MeetingNativeSidePanelView::transcriptColor("ab"), QColor(0x7A5CFF));
    EXPECT_EQ(MeetingNativeSidePanelView::transcriptColor("甲"), QColor(0x0EA5A4));
}

// Exactly the classroom's state the side panel reads.
struct StandInClassroom {
    MeetingNative::RoomCapabilities caps = MeetingNative::RoomCapabilities::classroom();
    Tab tab = Tab::chat;
    bool unread = false;
    std::vector<MeetingNative::ChatMessage> messages;
    std::vector<MeetingNativeParticipant> people;

    const MeetingNative::RoomCapabilities &capabilities() const { return caps; }
    Tab sidePanelTab() const { return tab; }
    bool chatUnread() const { return unread; }
    const std::vector<MeetingNative::ChatMessage> &chatMessages() const { return messages; }
    const std::vector<MeetingNativeParticipant> &roster() const { return people; }
};

TEST(MeetingNativeSidePanelViewTest, ClassroomSource)
{
    StandInClassroom room;
    room.people = {person("t", "老师", Json {{"role", "host"}}), person("s", "学生", Json {{"role", 3}})};
    room.unread = true;
    for (const bool transcript : {true, false}) {
        SCOPED_TRACE(transcript);
        room.caps.transcript = transcript;
        // Set opposite to transcript, so the two passes cover the tab set and the media state both
        // ways.
        room.caps.mediaPolicy = !transcript;
        const MeetingNativeClassroomSidePanel source(room);
        const std::vector<Tab> tabs = transcript ? std::vector<Tab> {Tab::chat, Tab::transcript, Tab::members}
                                                 : std::vector<Tab> {Tab::chat, Tab::members};
        EXPECT_EQ(source.sidePanelTabs(), tabs);
        EXPECT_EQ(source.showsMediaState(), !transcript);
        EXPECT_EQ(source.onlineCount(), 2);
        EXPECT_EQ(source.unreadChat(), 1);
        EXPECT_EQ(source.roleOf(room.people[0]), "host");
        EXPECT_EQ(source.roleOf(room.people[1]), "participant") << "a role that is not a text";
        MeetingNativeSidePanelView panel;
        // Changed after source was built: the binding has to read the room at configure() time and
        // not keep a copy.
        room.tab = Tab::members;
        panel.configure(source);
        EXPECT_EQ(panel.tabButton(Tab::members)->text(), "成员 2");
        EXPECT_EQ(panel.tabButton(Tab::chat)->text(), "聊天 1");
        // Nobody has a camera on, so the video header is left out and the first member follows a
        // single header.
        const auto *row = qobject_cast<MeetingNativeMemberRowView *>(panel.rows(Tab::members)[1]);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->nameLabel().text(), "老师 · 主持人");
    }
}

} // namespace
