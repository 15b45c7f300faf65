// The room window's dialogs over a room model with the scripted business server: which buttons
// each role sees in the member card, the management card, the more menu, the end reminder and the
// leave cards, and the flows on real cards of a joined room: a member action's exact request, a
// confirmation that opens after the first card has closed, the toggles reading the model at the
// click, renaming.
#include "app/Meeting/MeetingStoredChoices.h"
#include "app/MeetingRoom/ViewController/MeetingRoomDialogsPart.h"
#include "app/MeetingRoom/ViewController/MeetingRoomSharePart.h"
#include "app/RoomViews/InviteSheetState.h"
#include "app/RoomViews/MeetingNativeActionButton.h"
#include "app/RoomViews/MeetingNativeDialog.h"
#include "app/RoomViews/MeetingNativeTheme.h"
#include "app/RoomViews/VirtualBackgroundTile.h"
#include "app/Shared/ControlCell.h"
#include "app/Shared/IconOnlyButton.h"
#include "livekit/LocalVideoTrack.h"
#include "platform/vision/QrCodeReader.h"
#include "platform/window/WindowLevel.h"
#include "sdk/VirtualBackgroundProcessors.h"
#include "tests/app/MeetingRoom/MeetingRoomHarness.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QTimer>

namespace qv::test {
namespace {

using Style = MeetingNativeDialog::Style;
using Card = MeetingRoomDialogsPart::Card;

// A card's buttons as "title" for normal, "title!" for primary and "title×" for danger.
QStringList buttons(const std::vector<MeetingNativeDialog::Button> &list)
{
    // The style mark is written into the string so that one list comparison checks captions, order
    // and style together. A danger button 全员禁麦 becomes "全员禁麦×" and a primary 延长 10 分钟 becomes "延长
    // 10 分钟!". A style other than those two adds nothing, so a new style would read as normal here
    // until it gets its own mark.
    QStringList out;
    for (const auto &b : list)
        out.push_back(b.title + (b.style == Style::primary  ? QStringLiteral("!")
                                 : b.style == Style::danger ? QStringLiteral("×")
                                                            : QString()));
    return out;
}

QStringList titles(const std::vector<MeetingRoomDialogsPart::MenuItem> &items)
{
    // Takes the caption from each pair and leaves the second half alone, so the comparison covers
    // wording and order but not what an entry does.
    QStringList out;
    for (const auto &item : items)
        out.push_back(item.first);
    return out;
}

// Identity and user id are separate on purpose. The roles in a policy go by the number, so
// person("21", 8) is an admin under policy(7, {8}) although the identity says 21. The defaults
// give someone muted with the camera off, for whom the host's card offers 请求解除静音 and 开启摄像头.
MeetingNativeParticipant person(const QString &identity, std::int64_t userId, bool micMuted = true, bool camOn = false)
{
    MeetingNativeParticipant p;
    p.identity = identity;
    p.name = QStringLiteral("成员") + identity;
    // The user id and the camera flag travel inside the metadata JSON, while the microphone state
    // is a field of its own.
    p.metadata = json::Json {{"userId", userId}, {"camOn", camOn}};
    p.micMuted = micMuted;
    return p;
}

// Local user 7; the host 7, 8 or 9; admins 8 (and 20 for targets).
MeetingNative::RolePolicy policy(std::int64_t host, std::vector<std::int64_t> admins, std::int64_t creator = 0)
{
    // A creator of 0 matches nobody in these tests, since no person here has that id; cases about
    // a creator pass 7, the local user.
    MeetingNative::RolePolicy p;
    p.hostUserId = host;
    p.creatorUserId = creator;
    p.admins = std::move(admins);
    return p;
}

// The button captions of the card windows on screen, in order.
QStringList shownButtons(const QWidget &window)
{
    // Reads the captions from the widgets themselves, so the "!" and "×" marks of buttons() never
    // appear here: the card data says "移出会议×" where the window says "移出会议".
    QStringList out;
    for (const auto *b : window.findChildren<MeetingNativeActionButton *>())
        out.push_back(b->text());
    return out;
}

// Compares the whole caption and gives null when none matches. The tests use the result without
// checking it, so ask for a caption that the card is known to have. The search stays inside
// `window`, which matters when two cards carry the same caption.
MeetingNativeActionButton *buttonOf(const QWidget &window, const QString &title)
{
    for (auto *b : window.findChildren<MeetingNativeActionButton *>())
        if (b->text() == title)
            return b;
    return nullptr;
}

// Counts visible sheets, so one that has closed but is not destroyed yet is already gone for the
// tests. Share mode's floating cards are of another window type and are not found here. That lets
// a test claim that no sheet came up while a floating card is showing.
QWidget *shownSheet()
{
    for (QWidget *top : QApplication::topLevelWidgets())
        if (top->isVisible() && qobject_cast<MeetingNativeSheetWindow *>(top))
            return top;
    return nullptr;
}

// Tests work in one of two ways. Those about wording build a room with bareRoom() and compare the
// Card values it returns, with no window shown. Those about flows open a joined room through the
// harness, click the real buttons and look up the requests the scripted server received.
class MeetingRoomDialogsTest : public MeetingRoomHarness {
protected:
    static inline const QString kActionPath = QStringLiteral("/api/v1/meeting/123456789/members/action");

    void TearDown() override
    {
        // The controller was built on the harness's services, reporter and defaults, so it has to
        // go before the base class takes those down. As a member of the derived class it would
        // otherwise outlive that step.
        bare_.reset();
        MeetingRoomHarness::TearDown();
    }
    // A room view controller that is never shown, so its model does not join: the cards are
    // built from the join answer, the role policy and the participants given.
    MeetingNativeRoomViewController &bareRoom(std::optional<MeetingNative::RolePolicy> rolePolicy,
                                              const QString &role = QStringLiteral("participant"),
                                              std::vector<MeetingNativeParticipant> people = {})
    {
        // The previous room goes before the next one is built, so a reference returned by an
        // earlier call is dead after this line. Take one room at a time and keep Card values
        // rather than the room.
        bare_.reset();
        auto join = joinData();
        // The tests in this class leave the role at "participant" even for the host cases. Buttons
        // that a host or an admin gets therefore come from the role policy, not from this string.
        join.role = role;
        // This makes 7 the local person: policy(7, {}) is a room they host, policy(9, {7}) one
        // where they are an admin, and policy(9, {}, 7) one they created but no longer host.
        join.userId = 7;
        join.rolePolicy = std::move(rolePolicy);
        bare_ = std::make_unique<MeetingNativeRoomViewController>(
            business_.services, Model::Backends {api_, *errors_.reporter, *defaults_}, std::move(join),
            QStringLiteral("account-token"), QStringLiteral("我自己"), MeetingNativeVirtualBackground::off, false,
            false);
        // With no join there is no server to report people, so the list is handed to the engine
        // directly. An empty list is not sent at all, which is how a case gets a room whose local
        // participant is still unknown.
        if (!people.empty())
            bare_->model().engine().onParticipants(people);
        return *bare_;
    }
    std::unique_ptr<MeetingNativeRoomViewController> bare_;
};

// Runs the local user as host, admin, plain participant and former host against targets of
// different rank. A host may manage an admin, an admin may manage neither another admin nor the
// host, and having created the meeting gives no power over members by itself.
TEST_F(MeetingRoomDialogsTest, TheMemberCardOffersWhatTheLocalRoleMayDoToTheTarget)
{
    const auto participant = person("20", 20);
    const auto admin = person("21", 8);
    const auto host = person("22", 9);
    // An open microphone, a running camera and a screen track each change the card: 静音 replaces
    // 请求解除静音, 关闭摄像头 replaces 开启摄像头, and 停止其共享 is added before 移交主持人.
    auto speaking = person("23", 23, false, true);
    speaking.screenTrack =
        livekit::LocalVideoTrack::createBufferTrack("s", livekit::TrackSource::ScreenShareVideo, {64, 48}, 5);
    const QStringList full = {"设为管理员", "请求解除静音", "开启摄像头", "修改昵称",
                              "移交主持人", "移出会议×",    "关闭"};
    const QStringList notManaged = {"关闭"};
    const struct {
        const char *name;
        MeetingNative::RolePolicy policy;
        MeetingNativeParticipant target;
        QString subtitle;
        QStringList buttons;
    } cases[] = {
        {"host, participant", policy(7, {8}), participant, "管理该参会人", full},
        {"host, admin",
         policy(7, {8}),
         admin,
         "管理该参会人",
         {"撤销管理员", "请求解除静音", "开启摄像头", "修改昵称", "移交主持人", "移出会议×", "关闭"}},
        {"host, sharing and talking with the camera on",
         policy(7, {8}),
         speaking,
         "管理该参会人",
         {"设为管理员", "静音", "关闭摄像头", "修改昵称", "停止其共享", "移交主持人", "移出会议×", "关闭"}},
        {"admin, participant",
         policy(9, {7}),
         participant,
         "管理该参会人",
         {"请求解除静音", "开启摄像头", "修改昵称", "移出会议×", "关闭"}},
        {"admin, admin", policy(9, {7, 8}), admin, "该成员由主持人/管理员管理", notManaged},
        {"admin, host", policy(9, {7}), host, "该成员由主持人/管理员管理", notManaged},
        {"participant, participant", policy(9, {8}), participant, "该成员由主持人/管理员管理", notManaged},
        {"creator no longer host", policy(9, {8}, 7), participant, "该成员由主持人/管理员管理", notManaged},
    };
    // Each case gets a new room, because the role policy goes in with the join data when the
    // controller is built.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MeetingNativeRoomViewController &room = bareRoom(c.policy);
        const Card card = room.dialogs().memberCard(c.target);
        // Compared with the roster's own display name instead of a literal, so the card and the
        // member list must name a person the same way.
        EXPECT_EQ(card.title, room.model().roster().displayName(c.target));
        EXPECT_EQ(card.subtitle, c.subtitle);
        EXPECT_EQ(buttons(card.buttons), c.buttons);
    }
}

// Both cases see the same four controls in the same order; they differ in the button for taking
// the host role back. In the second case 7 is creator and admin while 9 is host, so 收回主持人身份
// appears just before 关闭, as the primary button.
TEST_F(MeetingRoomDialogsTest, TheManagementCardFollowsTheModelAndTheCreator)
{
    const struct {
        const char *name;
        MeetingNative::RolePolicy policy;
        QStringList buttons;
    } cases[] = {
        {"host", policy(7, {}), {"开启云录制", "关闭实时字幕", "禁止同一账号多端登录", "全员禁麦×", "关闭"}},
        {"creator admin who handed over",
         policy(9, {7}, 7),
         {"开启云录制", "关闭实时字幕", "禁止同一账号多端登录", "全员禁麦×", "收回主持人身份!", "关闭"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MeetingNativeRoomViewController &room = bareRoom(c.policy);
        const Card card = room.dialogs().manageCard();
        EXPECT_EQ(card.title, QStringLiteral("会议管理"));
        EXPECT_EQ(card.subtitle, QStringLiteral("仅创建者与管理员可操作"));
        EXPECT_EQ(buttons(card.buttons), c.buttons);
    }
}

// The menu mixes entries for everyone with entries by role: 会议管理 comes for host and admin, and
// 收回主持人身份 for a creator who is not the host. Order is part of the check, as the lists are compared
// whole.
TEST_F(MeetingRoomDialogsTest, TheMoreMenuShowsWhatTheRoleAndTheRoomAllow)
{
    // person() does not mark anyone as local, so that is set here; the hand entry depends on this
    // participant's "hand" attribute being "1". The caption names what a click will do, so a
    // raised hand reads 取消举手.
    auto me = person("7", 7);
    me.isLocal = true;
    me.attributes[QStringLiteral("hand")] = QStringLiteral("1");
    // Entries for a hand that is down. The admin case cannot build on this list because its second
    // entry differs, so it spells out all nine.
    const QStringList common = {"成员", "举手", "关闭弹幕", "关闭字幕", "虚拟背景", "转写"};
    const struct {
        const char *name;
        std::optional<MeetingNative::RolePolicy> policy;
        std::vector<MeetingNativeParticipant> people;
        QStringList items;
    } cases[] = {
        {"host before the local participant is known",
         policy(7, {}),
         {},
         common + QStringList {"会议管理", "邀请参会", "修改我的名字"}},
        {"admin with the hand up",
         policy(9, {7}),
         {me},
         {"成员", "取消举手", "关闭弹幕", "关闭字幕", "虚拟背景", "转写", "会议管理", "邀请参会", "修改我的名字"}},
        {"participant", policy(9, {}), {}, common + QStringList {"邀请参会", "修改我的名字"}},
        {"creator no longer host",
         policy(9, {}, 7),
         {},
         common + QStringList {"邀请参会", "修改我的名字", "收回主持人身份"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MeetingNativeRoomViewController &room = bareRoom(c.policy, QStringLiteral("participant"), c.people);
        EXPECT_EQ(titles(room.dialogs().moreItems()), c.items);
    }
}

// For each role this checks the reminder's buttons, its note and the text of the leave card. 结束会议
// in the reminder is for the host alone; an admin can extend but not end from there, yet still
// gets 全部结束 on the leave card.
TEST_F(MeetingRoomDialogsTest, TheEndReminderAndTheLeaveCardsPerRole)
{
    const QString managerNote = QStringLiteral("延时 10 或 20 分钟后结束时间顺延;选择「继续会议」不改变结束时间。");
    const QString otherNote = QStringLiteral("延时需由主持人或管理员操作,本提醒仅作通知。");
    const struct {
        const char *name;
        MeetingNative::RolePolicy policy;
        QStringList reminder;
        QString note;
        QString leaveText;
    } cases[] = {
        {"host",
         policy(7, {}),
         {"延长 10 分钟!", "延长 20 分钟", "结束会议×", "继续会议"},
         managerNote,
         "自己离开:会议继续,有管理员时最早的管理员将成为主持人;全部结束:所有参会人立即退出,会议不能再加入。"},
        {"admin",
         policy(9, {7}),
         {"延长 10 分钟!", "延长 20 分钟", "继续会议"},
         managerNote,
         "自己离开:会议继续,其他参会人留在会议中;全部结束:所有参会人立即退出,会议不能再加入。"},
        {"participant", policy(9, {}), {"知道了"}, otherNote, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        MeetingNativeRoomViewController &room = bareRoom(c.policy);
        const Card reminder = room.dialogs().endReminderCard();
        EXPECT_EQ(reminder.title, QStringLiteral("已到预定结束时间")) << "no time left before the clock ran";
        EXPECT_EQ(reminder.subtitle, QStringLiteral("已到预定结束时间。") + c.note);
        EXPECT_EQ(buttons(reminder.buttons), c.reminder);
        // An empty text marks the role that does not get the management leave card. Its simpler
        // confirmation is checked once after the loop.
        if (!c.leaveText.isEmpty()) {
            const Card leave = room.dialogs().managerLeaveCard();
            EXPECT_EQ(leave.title, QStringLiteral("离开或结束会议?"));
            EXPECT_EQ(leave.subtitle, c.leaveText);
            EXPECT_EQ(buttons(leave.buttons), QStringList({"自己离开!", "全部结束×", "取消"}));
        }
    }
    const Card confirm = bareRoom(policy(9, {})).dialogs().leaveConfirmCard();
    EXPECT_EQ(confirm.title, QStringLiteral("离开会议?"));
    EXPECT_EQ(confirm.subtitle, QStringLiteral("离开后可以用原链接重新加入。"));
    EXPECT_EQ(buttons(confirm.buttons), QStringList({"离开会议×", "取消"}));
}

// Leaving before the room has connected, from either leave card: the left card stands, and the
// connect that the leave cancelled shows nothing (its English reason least of all) and files no
// join report.
TEST_F(MeetingRoomDialogsTest, LeavingBeforeTheRoomConnectedKeepsTheLeftCardAndReportsNoJoinFailure)
{
    // The two roles reach different cards from the same leave button: the plain confirmation for a
    // participant, and the choice between leaving and ending for a host.
    const struct {
        const char *role;
        const char *button;
    } cases[] = {{"participant", "离开会议"}, {"host", "自己离开"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.role);
        // Joins are held before the window is shown, so the connect cannot finish first and the
        // room stays in the connecting phase while the test leaves.
        hub_->holdJoins();
        auto join = joinData();
        join.role = QString::fromLatin1(c.role);
        window_ = std::make_unique<MeetingNativeRoomWindowController>(
            business_.services, Model::Backends {api_, *errors_.reporter, *defaults_}, std::move(join),
            QStringLiteral("account-token"), QStringLiteral("我自己"), MeetingNativeVirtualBackground::off, false,
            false);
        window_->showWindow();
        const auto phase = [&] { return room().model().engine().phase(); };
        // Leaving is tested only once a connect is really under way; clicking earlier would leave
        // nothing for it to cancel.
        ASSERT_TRUE(waitUntil([&] { return phase() == MeetingNativeLiveKitEngine::Phase::connecting; }, kWait));
        room().leaveCell().iconButton()->click();
        ASSERT_TRUE(waitUntil([] { return shownSheet() != nullptr; }));
        buttonOf(*shownSheet(), QString::fromUtf8(c.button))->click();
        // The left card has to be up before the held join is released. What follows then shows
        // whether the late end of the connect overwrites a card that already stands.
        ASSERT_TRUE(waitUntil([&] { return room().fatalOverlay().isVisible(); }, kWait));
        hub_->releaseJoins();
        ASSERT_TRUE(waitUntil([&] { return phase() == MeetingNativeLiveKitEngine::Phase::disconnected; }, kWait));
        // Gives work queued by the disconnect a chance to run. Without it the texts below could be
        // read before a wrong one had been put in place.
        settle();
        EXPECT_EQ(room().fatalTitle().text(), QStringLiteral("已离开会议"));
        EXPECT_EQ(room().fatalText().text(), QStringLiteral("你已离开会议"));
        EXPECT_TRUE(room().grab().save(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/meeting-room-left-while-connecting-") +
                                       QString::fromLatin1(c.role) + QStringLiteral(".png")));
        // Looks through the whole window and not just the overlay, so the reason may not surface
        // in some other label either. Hidden labels are allowed to hold it.
        for (const QLabel *label : window_->window().findChildren<QLabel *>())
            EXPECT_FALSE(label->isVisible() && label->text().contains(QStringLiteral("connecting")))
                << label->text().toStdString();
        // The reports are drained before the files are read. No file at all passes as well; what
        // may not be there is one of category "join".
        errors_.drain();
        for (const auto &[name, event] : errors_.files())
            EXPECT_NE(event["category"], "join") << event.dump();
        window_->window().close();
        // The condition is never true, so this simply waits out 50 ms after the close before the
        // controller is destroyed. Its false result is expected and ignored.
        waitUntil([] { return false; }, std::chrono::milliseconds(50));
        window_.reset();
    }
}

// Follows one removal from the member card through the confirmation to the request. The server
// must see nothing but a single "remove" for identity "300" after the confirming click.
TEST_F(MeetingRoomDialogsTest, RemovingAMemberConfirmsOnASecondCardAndSendsTheAction)
{
    joinOther(QStringLiteral("300"), QStringLiteral("别人"));
    MeetingNativeRoomViewController &r = openRoom(joinData(QStringLiteral("100")));
    // Two people means the local user and the other one have both arrived; only then does the loop
    // below find a participant who is not local.
    ASSERT_TRUE(waitUntil([&] { return r.model().roster().humanParticipants().size() == 2; }, kWait));
    MeetingNativeParticipant other;
    for (const auto &p : r.model().roster().humanParticipants())
        if (!p.isLocal)
            other = p;

    r.dialogs().presentMemberActions(other);
    QWidget *card = shownSheet();
    ASSERT_TRUE(card);
    EXPECT_EQ(shownButtons(*card),
              QStringList({"设为管理员", "请求解除静音", "开启摄像头", "修改昵称", "移交主持人", "移出会议", "关闭"}));
    EXPECT_FALSE(r.dialogs().canPresent()) << "one card at a time";
    buttonOf(*card, QStringLiteral("移出会议"))->click();
    // The first card may still be visible just after the click, so waiting for any sheet could
    // return the old one. The wait asks for a sheet that is not `card`.
    ASSERT_TRUE(waitUntil([&] { return shownSheet() && shownSheet() != card; }));
    QWidget *confirm = shownSheet();
    EXPECT_EQ(confirm->windowTitle(), QStringLiteral("确定移出该成员?"));
    EXPECT_EQ(shownButtons(*confirm), QStringList({"移出会议", "取消"}));
    // Taken right before the confirming click, so that requests sent earlier on the same path stay
    // out of the count.
    const std::int64_t since = business_.time.nowMs();
    // Both cards have a button with this caption, so the search must go to `confirm`; on the first
    // card it would find the one that merely opens this confirmation.
    buttonOf(*confirm, QStringLiteral("移出会议"))->click();
    ASSERT_TRUE(waitUntil([&] { return !seenOn(kActionPath, since).empty(); }));
    const auto sent = seenOn(kActionPath, since);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent.front().body.value("action", std::string()), "remove");
    EXPECT_EQ(sent.front().body.value("target", std::string()), "300");
    EXPECT_FALSE(shownSheet());
}

// These three actions go out straight from the member card, with no second card in between. Each
// is tied to the code the server expects and to the target's identity.
TEST_F(MeetingRoomDialogsTest, MemberActionsSendTheirCodeForTheMember)
{
    joinOther(QStringLiteral("300"), QStringLiteral("别人"));
    MeetingNativeRoomViewController &r = openRoom(joinData(QStringLiteral("100")));
    ASSERT_TRUE(waitUntil([&] { return r.model().roster().humanParticipants().size() == 2; }, kWait));
    MeetingNativeParticipant other;
    for (const auto &p : r.model().roster().humanParticipants())
        if (!p.isLocal)
            other = p;
    const struct {
        const char *button;
        const char *action;
    } cases[] = {{"设为管理员", "make_admin"}, {"请求解除静音", "request_unmute"}, {"开启摄像头", "camera_on"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        r.dialogs().presentMemberActions(other);
        QWidget *card = shownSheet();
        ASSERT_TRUE(card);
        const std::int64_t since = business_.time.nowMs();
        // The cases share one path, so after the first of them a wait for any request would
        // succeed at once. Waiting for the count to grow proves that this click sent something.
        const std::size_t before = seenOn(kActionPath).size();
        buttonOf(*card, QString::fromUtf8(c.button))->click();
        ASSERT_TRUE(waitUntil([&] { return seenOn(kActionPath).size() > before; }));
        const auto sent = seenOn(kActionPath, since);
        // The newest request is the last in the list, so back() is the one this click caused even
        // if earlier ones fall within the same time.
        EXPECT_EQ(sent.back().body.value("action", std::string()), c.action);
        EXPECT_EQ(sent.back().body.value("target", std::string()), "300");
        // The next round opens another card, and that works only when none is up.
        EXPECT_TRUE(waitUntil([&] { return !shownSheet(); }));
    }
}

// Locks and unlocks through real cards, then fires a button of a card built before the lock. The
// request must follow the state at the click and not the caption, or a card left open while
// someone else changes the lock would send the opposite of what is needed.
TEST_F(MeetingRoomDialogsTest, TheMicrophoneLockReadsTheModelAtTheClick)
{
    MeetingNativeRoomViewController &r = openRoom(joinData(QStringLiteral("100")));
    const QString micPolicy = QStringLiteral("/api/v1/meeting/123456789/mic/policy");
    // Kept as a value and never shown; its actions are used at the end of the test, after the
    // model has changed.
    const Card builtUnlocked = r.dialogs().manageCard();
    r.dialogs().presentManage();
    QWidget *card = shownSheet();
    ASSERT_TRUE(card);
    EXPECT_EQ(shownButtons(*card),
              QStringList({"开启云录制", "关闭实时字幕", "禁止同一账号多端登录", "全员禁麦", "关闭"}));
    // Answers "locked" whatever was asked, so the model stays locked even after "open_all". The
    // last part of the test builds on that. Other paths return nullopt and are not answered by
    // this script.
    script([](const QString &path) -> std::optional<HttpFixture::Reply> {
        if (path.endsWith(QLatin1String("/mic/policy")))
            return HttpFixture::Reply::json(200, envelope(json::Json {{"locked", true}}));
        return std::nullopt;
    });
    buttonOf(*card, QStringLiteral("全员禁麦"))->click();
    ASSERT_TRUE(waitUntil([&] { return r.model().micLocked(); }));
    EXPECT_EQ(seenOn(micPolicy).back().body.value("action", std::string()), "mute_all");
    ASSERT_TRUE(waitUntil([&] { return !shownSheet(); }));

    r.dialogs().presentManage();
    card = shownSheet();
    ASSERT_TRUE(card);
    // The card is built afresh to read the style mark, which the window does not show. Index 3 is
    // the microphone entry, after recording, subtitles and multiple sign-ins; a new entry before
    // it would shift the index here and below.
    EXPECT_EQ(buttons(r.dialogs().manageCard().buttons).at(3), QStringLiteral("恢复全员开麦!"));
    buttonOf(*card, QStringLiteral("恢复全员开麦"))->click();
    ASSERT_TRUE(waitUntil([&] { return seenOn(micPolicy).size() == 2; }));
    EXPECT_EQ(seenOn(micPolicy).back().body.value("action", std::string()), "open_all");
    ASSERT_TRUE(waitUntil([&] { return !shownSheet(); }));
    // Seeing the second request is not the same as having its answer, so this lets the model take
    // it in before its lock is checked again.
    settle();

    // A card built before the lock still reads the model when its button is clicked.
    EXPECT_EQ(builtUnlocked.buttons.at(3).title, QStringLiteral("全员禁麦"));
    ASSERT_TRUE(r.model().micLocked()) << "the scripted answer keeps it locked";
    // The caption still says 全员禁麦 but the model is locked, so the right request is "open_all". An
    // action that had captured the state when the card was built would send "mute_all".
    builtUnlocked.buttons.at(3).action();
    ASSERT_TRUE(waitUntil([&] { return seenOn(micPolicy).size() == 3; }));
    EXPECT_EQ(seenOn(micPolicy).back().body.value("action", std::string()), "open_all");
}

// The cases run in order on one room. The first saves "新名字" from a text with blanks around it, so
// the later two start from that name and must leave it alone: one saves only blanks, the other
// cancels.
TEST_F(MeetingRoomDialogsTest, RenamingSelfSavesTheTrimmedNameAndIgnoresABlankOne)
{
    MeetingNativeRoomViewController &r = openRoom(joinData(QStringLiteral("100")));
    const struct {
        const char *typed;
        const char *button;
        std::optional<QString> after; // the name afterwards, when it changed
    } cases[] = {
        {"  新名字 \n", "保存", QStringLiteral("新名字")},
        {"   ", "保存", std::nullopt},
        {"别的名字", "取消", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        r.dialogs().presentRenameSelf();
        QWidget *card = shownSheet();
        ASSERT_TRUE(card);
        EXPECT_EQ(card->windowTitle(), QStringLiteral("修改我的名字"));
        auto *field = card->findChild<QLineEdit *>();
        ASSERT_TRUE(field);
        EXPECT_EQ(field->text(), r.model().displayName());
        // A test window is not always the active one, and then hasFocus() is false. Being the
        // card's focus widget is enough to show that typing would go into the field.
        EXPECT_TRUE(field->hasFocus() || card->focusWidget() == field);
        const QString before = r.model().displayName();
        field->setText(QString::fromUtf8(c.typed));
        buttonOf(*card, QString::fromUtf8(c.button))->click();
        // The card closes for a blank name too; it is ignored without keeping the user on the
        // card.
        ASSERT_TRUE(waitUntil([&] { return !shownSheet(); }));
        settle();
        // No value in `after` means the name from before this card must still stand.
        EXPECT_EQ(r.model().displayName(), c.after.value_or(before));
    }
}

// The share-safe alert up now, if any.
QMessageBox *shownAlert()
{
    // An alert runs a modal loop, so it is found as the active modal widget. The cast gives null
    // both when nothing is modal and when the modal window is not a message box.
    return qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
}

// Plain captions without style marks, as in shownButtons().
QStringList alertButtons(const QMessageBox &alert)
{
    QStringList out;
    for (QAbstractButton *b : alert.buttons())
        out.push_back(b->text());
    return out;
}

// Runs `step` once the next share-safe alert is up, inside its modal loop.
void whenAlertShows(std::function<void(QMessageBox &)> step)
{
    // The call that opens an alert does not return until it is answered, so the answer has to come
    // from a timer running inside the alert's loop. Arm this before that call. What `step`
    // captures by reference may be locals of the test, because the test is blocked there
    // meanwhile.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, step = std::move(step)] {
        if (QMessageBox *alert = shownAlert(); alert && alert->isVisible()) {
            // Stopped first, because `step` sends key presses and may run events, and a second
            // tick must not enter it again. The timer owns the running lambda, and `step` with it,
            // so it is deleted later and not on the spot.
            timer->stop();
            timer->deleteLater();
            step(*alert);
        }
    });
    timer->start();
}

// In share mode a card is a floating window on the shared screen instead of a sheet on the room
// window. The rule of one card at a time holds there as well: a second request to present is
// dropped while the first is up.
TEST_F(MeetingRoomDialogsTest, InShareModeCardsFloatOnTheShareScreenOneAtATime)
{
    MeetingNativeRoomViewController &r = openRoom(joinData(QStringLiteral("100")));
    // Takes the last screen, which differs from the first where there are several and is the same
    // one where there is just one.
    QScreen *screen = QGuiApplication::screens().back();
    r.share().setShareScreen(screen);
    r.share().setShareBarVisible(true);
    r.dialogs().presentManage();
    // A guarded pointer, so it turns null when the window is destroyed. The wait after Escape
    // relies on that and asks for the window to be gone, not merely hidden.
    QPointer<MeetingFloatingDialogWindow> card;
    for (QWidget *top : QApplication::topLevelWidgets())
        if (auto *floating = qobject_cast<MeetingFloatingDialogWindow *>(top); floating && floating->isVisible())
            card = floating;
    ASSERT_TRUE(card);
    EXPECT_FALSE(shownSheet()) << "no sheet on the miniaturised room window";
    EXPECT_EQ(window::windowLevel(*card->windowHandle()), 1002);
    EXPECT_TRUE(screen->availableGeometry().contains(card->geometry()));
    EXPECT_FALSE(r.dialogs().canPresent());
    // Expected to do nothing while the management card is up; the count below would be 2 if it
    // opened.
    r.dialogs().presentRenameSelf();
    int floating = 0;
    for (QWidget *top : QApplication::topLevelWidgets())
        floating += qobject_cast<MeetingFloatingDialogWindow *>(top) && top->isVisible();
    EXPECT_EQ(floating, 1);
    QTest::keyClick(card, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return !card; }));
    EXPECT_TRUE(r.dialogs().canPresent());
    r.share().setShareBarVisible(false);
}

// Two alerts compete here. A reminder asked for while the unmute alert is up must return false
// without showing, and the same call must succeed once that alert has been answered.
TEST_F(MeetingRoomDialogsTest, AnEndReminderDuringAnUnmuteAlertShowsAfterIt)
{
    MeetingNativeRoomViewController &r = openRoom(joinData(QStringLiteral("100")));
    r.share().setShareBarVisible(true);
    std::optional<bool> answeredDuringAlert;
    QStringList unmuteButtons;
    QString unmuteText;
    bool returnClosed = false;
    // Armed before the message is delivered, since that delivery opens the alert and holds the
    // test until a button is chosen.
    whenAlertShows([&](QMessageBox &alert) {
        unmuteButtons = alertButtons(alert);
        unmuteText = alert.informativeText();
        answeredDuringAlert = r.dialogs().presentEndReminder();
        // Return is tried before Escape and the alert's visibility noted in between, so a default
        // button that would let a stray Return open the microphone is caught.
        QTest::keyClick(&alert, Qt::Key_Return);
        returnClosed = !alert.isVisible();
        QTest::keyClick(&alert, Qt::Key_Escape);
    });
    // The request comes in and the room shows it at once, as a modal alert in share mode.
    r.model().engine().onData(
        "qv-control",
        R"({"type":"member-action","action":"unmute-request","target":"100","requestId":"r7","byName":"王"})",
        QString());
    // The alert has been answered by now, so what the step recorded inside it can be read.
    EXPECT_EQ(unmuteButtons, QStringList({"同意", "拒绝"}));
    EXPECT_EQ(unmuteText, QStringLiteral("王 请求解除你的静音;同意后会打开你的麦克风。"));
    EXPECT_FALSE(returnClosed) << "Return answers no button";
    // Shows that the step ran at all; without it the value read on the next line might not exist.
    ASSERT_TRUE(answeredDuringAlert);
    EXPECT_FALSE(*answeredDuringAlert) << "the model must ask again after the unmute alert";
    EXPECT_FALSE(r.dialogs().presentingShareAlert());
    ASSERT_TRUE(waitUntil([&] { return !seenOn(kActionPath).empty(); }));
    EXPECT_EQ(seenOn(kActionPath).back().body.value("action", std::string()), "unmute_decline")
        << "Escape chose the last button";

    QStringList reminderButtons;
    whenAlertShows([&](QMessageBox &alert) {
        reminderButtons = alertButtons(alert);
        QTest::keyClick(&alert, Qt::Key_Escape);
    });
    // Blocks until the step above has pressed Escape, and its true result says the reminder was
    // shown.
    EXPECT_TRUE(r.dialogs().presentEndReminder());
    EXPECT_EQ(reminderButtons, QStringList({"延长 10 分钟", "延长 20 分钟", "结束会议", "继续会议"}));
    // Escape picks the last button, 继续会议. The model keeps the end time that was declined, not a
    // bare flag, so the value is compared with this meeting's end.
    EXPECT_EQ(r.model().clock().endMarks().declinedFor, r.model().join().info.endAt) << "继续会议 declined";
    r.share().setShareBarVisible(false);
}

// A camera processor that leaves frames as they are: what a maker hands out in these tests.
class PassThrough final : public livekit::VideoProcessor {
public:
    VideoFrame process(const VideoFrame &frame) override { return frame; }
};

// Without makers the picker has nothing but 关闭; with both installed it has seven tiles. The case
// without makers runs first, while the model's choice is still off, which its last check relies
// on.
TEST_F(MeetingRoomDialogsTest, ThePickerOffersWhatTheProcessorsServeAndStoresThePick)
{
    MeetingNativeRoomViewController &r = openRoom(joinData(QStringLiteral("100")));
    const struct {
        const char *name;
        bool makers;
        QStringList captions;
    } cases[] = {
        {"no processors installed", false, {"关闭"}},
        {"blur and brand installed", true, {"关闭", "轻虚化", "强虚化", "暖色书房", "静谧蓝", "明亮办公室", "澄光AI"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The makers are installed on the class and not on this room, so they outlast a case.
        // Every round sets both, and the end of the test clears them for the tests that follow.
        VirtualBackgroundProcessors::installBlurMaker(
            c.makers ? VirtualBackgroundProcessors::BlurMaker([](auto) { return std::make_shared<PassThrough>(); })
                     : nullptr);
        VirtualBackgroundProcessors::installBrandMaker(
            c.makers ? VirtualBackgroundProcessors::BrandMaker([](auto &) { return std::make_shared<PassThrough>(); })
                     : nullptr);
        r.dialogs().presentVirtualBackground();
        QWidget *card = shownSheet();
        ASSERT_TRUE(card);
        EXPECT_EQ(card->windowTitle(), QStringLiteral("虚拟背景"));
        const auto tiles = card->findChildren<VirtualBackgroundTile *>();
        QStringList captions;
        for (const auto *tile : tiles)
            captions.push_back(tile->text());
        EXPECT_EQ(captions, c.captions);
        for (const auto *tile : tiles) {
            // Exactly the tile of the current choice may look selected, so this checks both that
            // it is and that the others are not.
            EXPECT_EQ(tile->selected(), tile->preset() == r.model().virtualBackground());
            EXPECT_EQ(tile->size(), QSize(116, 78));
            // Relies on the order of the enum: presets from warmStudy on have a picture, and those
            // before it, off and the two blurs, have none to check.
            if (tile->preset() >= MeetingNativeVirtualBackground::warmStudy)
                EXPECT_FALSE(VirtualBackgroundTile::picture(tile->preset()).isNull()) << "its picture is built in";
        }
        // Three tiles to a row, so indexes 3 and 6 begin the second and third rows. Columns are
        // 116 + 10 = 126 apart and rows 78 + 10 = 88. Heights are compared in the card's
        // coordinates, so it does not matter which widget a tile sits in.
        if (tiles.size() == 7) {
            EXPECT_EQ(tiles[3]->x(), tiles[0]->x());
            EXPECT_EQ(tiles[3]->mapTo(card, QPoint()).y(), tiles[0]->mapTo(card, QPoint()).y() + 78 + 10);
            EXPECT_EQ(tiles[6]->x(), tiles[0]->x()) << "the last row holds one tile, at the left";
            EXPECT_EQ(tiles[1]->x(), tiles[0]->x() + 116 + 10);
            // Index 4 is 静谧蓝. One click chooses it, closes the card and stores it under its text
            // name.
            tiles[4]->click();
            ASSERT_TRUE(waitUntil([&] { return !shownSheet(); }));
            EXPECT_EQ(r.model().virtualBackground(), MeetingNativeVirtualBackground::calmBlue);
            EXPECT_EQ(defaults_->string(MeetingStoredChoices::virtualBackgroundKey), QStringLiteral("calm-blue"));
        } else {
            buttonOf(*card, QStringLiteral("关闭"))->click();
            ASSERT_TRUE(waitUntil([&] { return !shownSheet(); }));
            EXPECT_EQ(r.model().virtualBackground(), MeetingNativeVirtualBackground::off) << "关闭 picks nothing";
        }
    }
    // Cleared for the next test, which would otherwise find these makers still installed.
    VirtualBackgroundProcessors::installBlurMaker(nullptr);
    VirtualBackgroundProcessors::installBrandMaker(nullptr);
}

// The server may answer with a text, a link, both or neither. The field and the QR code take its
// link, or the client's own when it has none. Copying prefers the text, then the link shown: with
// text only, the field shows the client's link while the clipboard gets the server's text.
TEST_F(MeetingRoomDialogsTest, TheInvitationShowsTheLinkAsAQrCodeAndTakesTheServersAnswer)
{
    MeetingNativeRoomViewController &r = openRoom(joinData(QStringLiteral("100")));
    const QString link = MeetingNativeApi::browserUrl(kMeetingNo);
    const QString serverUrl = QStringLiteral("https://meet.example.test/j/123456789");
    const QString serverText = QStringLiteral("邀请你参加会议 123456789");
    const struct {
        const char *name;
        QString text, url;
        QString shownLink, copied;
    } cases[] = {
        {"neither", {}, {}, link, link},
        {"text only", serverText, {}, link, serverText},
        {"url only", {}, serverUrl, serverUrl, serverUrl},
        {"both", serverText, serverUrl, serverUrl, serverText},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew in each round so that the same path gives this case's answer. An empty text or
        // url is sent as an empty string, not left out.
        script([&c](const QString &path) -> std::optional<HttpFixture::Reply> {
            if (path.endsWith(QLatin1String("/share")))
                return HttpFixture::Reply::json(
                    200, envelope(json::Json {{"text", c.text.toStdString()}, {"url", c.url.toStdString()}}));
            return std::nullopt;
        });
        // Earlier rounds asked on this path too, so the wait below looks for one request more than
        // there were.
        const std::size_t asked = seenOn(QStringLiteral("/api/v1/meeting/123456789/share")).size();
        r.dialogs().presentInvite();
        QWidget *card = shownSheet();
        ASSERT_TRUE(card);
        EXPECT_EQ(card->windowTitle(), QStringLiteral("邀请参会"));
        EXPECT_EQ(shownButtons(*card), QStringList({"复制", "分享", "关闭"}));
        ASSERT_TRUE(
            waitUntil([&] { return seenOn(QStringLiteral("/api/v1/meeting/123456789/share")).size() > asked; }));
        // The request has been seen but its answer may still be on the way. The field would show
        // the client's own link until it arrives.
        settle();
        auto *field = card->findChild<InviteLinkField *>();
        ASSERT_TRUE(field);
        EXPECT_EQ(field->text(), c.shownLink);
        // The QR code is found as the label that carries a picture, so another label with a pixmap
        // on this card could be taken for it.
        QImage qr;
        for (auto *label : card->findChildren<QLabel *>())
            if (!label->pixmap().isNull())
                qr = label->pixmap().toImage();
        const auto decoded = vision::readQrCodes(qr);
        ASSERT_TRUE(decoded.ok());
        EXPECT_EQ(decoded.value(), std::vector<QString> {c.shownLink}) << "the QR code holds the link, never the text";

        // Emptied before each press, because both buttons put down the same content and the second
        // check would pass on what the first had left.
        QGuiApplication::clipboard()->clear();
        buttonOf(*card, QStringLiteral("复制"))->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.copied);
        EXPECT_TRUE(card->findChildren<QLabel *>().size() > 0);
        bool flashed = false;
        for (auto *label : card->findChildren<QLabel *>())
            flashed = flashed || label->text() == QStringLiteral("已复制到剪贴板");
        EXPECT_TRUE(flashed);
        QGuiApplication::clipboard()->clear();
        buttonOf(*card, QStringLiteral("分享"))->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.copied) << "no sharing service here: it copies";
        EXPECT_TRUE(card->isVisible()) << "复制 and 分享 leave the card open";
        buttonOf(*card, QStringLiteral("关闭"))->click();
        ASSERT_TRUE(waitUntil([&] { return !shownSheet(); }));
    }
}

// The message lasts 2400 ms from the latest press. After presses at 0 and 2000 it is still there
// at 4000, where a time counted from the first press would have ended at 2400. At 4500 it is 2500
// ms old and has to go.
TEST_F(MeetingRoomDialogsTest, TheInvitationsFeedbackGoesAfterTwoPointFourSecondsOfTheLastMessage)
{
    MeetingNativeRoomViewController &r = openRoom(joinData(QStringLiteral("100")));
    r.dialogs().presentInvite();
    QWidget *card = shownSheet();
    ASSERT_TRUE(card);
    // Searches the labels again on every call, so it holds whether the message is removed by
    // clearing its label or by taking the label away.
    const auto status = [&] {
        for (auto *label : card->findChildren<QLabel *>())
            if (label->text() == QStringLiteral("已复制到剪贴板"))
                return true;
        return false;
    };
    buttonOf(*card, QStringLiteral("复制"))->click();
    business_.time.advance(std::chrono::milliseconds(2000));
    settle();
    EXPECT_TRUE(status());
    buttonOf(*card, QStringLiteral("复制"))->click();
    business_.time.advance(std::chrono::milliseconds(2000));
    settle();
    EXPECT_TRUE(status()) << "the second press restarted the time";
    business_.time.advance(std::chrono::milliseconds(500));
    EXPECT_TRUE(waitUntil([&] { return !status(); }));
    buttonOf(*card, QStringLiteral("关闭"))->click();
}

// The cards side by side on the stage colour, for a reviewer.
QImage contactSheet(const std::vector<QImage> &pictures)
{
    // Starts with the left margin and adds each picture with a gap after it: two pictures 360 wide
    // give 16 + 376 + 376 = 768. The height is that of the tallest plus 16 above and 16 below. An
    // empty list still gives a valid image of 16 by 32.
    int width = 16, height = 0;
    for (const QImage &image : pictures) {
        width += image.width() + 16;
        height = std::max(height, image.height());
    }
    QImage out(width, height + 32, QImage::Format_ARGB32);
    out.fill(MeetingNativeTheme::stage());
    QPainter painter(&out);
    int x = 16;
    for (const QImage &image : pictures) {
        painter.drawImage(x, 16, image);
        x += image.width() + 16;
    }
    return out;
}

// Opens the cards one after another, first as sheets and then as floating windows, and saves one
// image per mode. Besides the pictures it checks that a card has the same width in both.
TEST_F(MeetingRoomDialogsTest, PicturesOfEveryCardAsSheetAndAsFloatingCard)
{
    // With both makers in place the picker is drawn with its full set of tiles.
    VirtualBackgroundProcessors::installBlurMaker([](auto) { return std::make_shared<PassThrough>(); });
    VirtualBackgroundProcessors::installBrandMaker([](auto &) { return std::make_shared<PassThrough>(); });
    joinOther(QStringLiteral("300"), QStringLiteral("别人"));
    MeetingNativeRoomViewController &r = openRoom(joinData(QStringLiteral("100")));
    ASSERT_TRUE(waitUntil([&] { return r.model().roster().humanParticipants().size() == 2; }, kWait));
    MeetingNativeParticipant other;
    for (const auto &p : r.model().roster().humanParticipants())
        if (!p.isLocal)
            other = p;
    MeetingRoomDialogsPart &d = r.dialogs();
    // The order matters, because index 6 is picked out below. The end reminder goes through
    // presentCard(), since presentEndReminder() in share mode opens a modal alert that would hold
    // the loop.
    const std::vector<std::function<void()>> cards = {
        [&] { d.presentCard(d.endReminderCard()); },
        [&] { d.presentMemberActions(other); },
        [&] { d.confirmRemove(other); },
        [&] { d.confirmTransfer(other); },
        [&] { d.presentManage(); },
        [&] { d.presentCard(d.managerLeaveCard()); },
        [&] { d.presentLeaveConfirm(); },
        [&] { d.presentRenameSelf(); },
        [&] { d.presentVirtualBackground(); },
        [&] { d.presentInvite(); },
    };
    // Accepts either kind of card window, unlike shownSheet(), so one loop serves both modes.
    const auto shownCard = []() -> QWidget * {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->isVisible() &&
                (qobject_cast<MeetingNativeSheetWindow *>(top) || qobject_cast<MeetingFloatingDialogWindow *>(top)))
                return top;
        return nullptr;
    };
    for (const bool floating : {false, true}) {
        r.share().setShareBarVisible(floating);
        std::vector<QImage> pictures;
        for (const auto &open : cards) {
            // Compares addresses, which works because `open` is a reference into the vector. A
            // copy in the loop would never match, and an entry added before this one would shift
            // the index.
            if (floating && (&open == &cards[6]))
                continue; // leaving without management is a sheet on the room window in share mode too
            open();
            QWidget *card = nullptr;
            ASSERT_TRUE(waitUntil([&] { return (card = shownCard()) != nullptr; }));
            settle();
            pictures.push_back(card->grab().toImage());
            EXPECT_EQ(card->width(), MeetingNativeDialog::width);
            card->close();
            // Only one card may be up at a time, so the next one would not open while this one is
            // still showing.
            ASSERT_TRUE(waitUntil([&] { return shownCard() == nullptr; }));
        }
        const QString name = floating ? QStringLiteral("MeetingCardsFloating.png") : QStringLiteral("MeetingCards.png");
        EXPECT_TRUE(contactSheet(pictures).save(QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/") + name));
    }
    // Leaves share mode and clears the makers, so neither carries over into the teardown or the
    // next test.
    r.share().setShareBarVisible(false);
    VirtualBackgroundProcessors::installBlurMaker(nullptr);
    VirtualBackgroundProcessors::installBrandMaker(nullptr);
}

// First the wording with an empty participant, where 其他参会人 takes the place of the name, then both
// buttons. Cancel must drop the pending share without opening the picker; going on must open the
// picker once and ask the server to end the other share.
TEST_F(MeetingRoomDialogsTest, InterruptingAnotherShareNamesTheSharerAndCancelDropsThePendingShare)
{
    MeetingNativeRoomViewController &r = openRoom(joinData(QStringLiteral("100")));
    const Card card = r.dialogs().shareInterruptCard({});
    EXPECT_EQ(card.title, QStringLiteral("他人正在共享屏幕"));
    EXPECT_EQ(card.subtitle, QStringLiteral("其他参会人 正在共享,继续将打断对方的共享。")) << "nobody named";
    EXPECT_EQ(buttons(card.buttons), QStringList({"打断并共享×", "取消"}));

    // Set by hand, as nobody else is sharing in this room; without it the wait after cancel would
    // succeed at once and prove nothing.
    r.model().setShareInterruptPending(true);
    int pickers = 0;
    r.dialogs().presentShareInterrupt([&] { ++pickers; });
    QWidget *sheet = shownSheet();
    ASSERT_TRUE(sheet);
    buttonOf(*sheet, QStringLiteral("取消"))->click();
    ASSERT_TRUE(waitUntil([&] { return !r.model().shareInterruptPending(); }));
    EXPECT_EQ(pickers, 0);

    r.dialogs().presentShareInterrupt([&] { ++pickers; });
    sheet = shownSheet();
    ASSERT_TRUE(sheet);
    buttonOf(*sheet, QStringLiteral("打断并共享"))->click();
    // The callback and the request are waited for separately, so the test does not fix which of
    // them comes first.
    ASSERT_TRUE(waitUntil([&] { return pickers == 1; }));
    EXPECT_TRUE(waitUntil([&] {
        return !seenOn(QStringLiteral("/api/v1/meeting/123456789/screen/interrupt")).empty();
    })) << "the server is asked to end the other share";
}

} // namespace
} // namespace qv::test
