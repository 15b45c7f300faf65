/*
 * Decides which question the room may put to the user, and where: a sheet on the room window, a
 * floating card on the shared screen, or a blocking alert during a share. Builders turn the
 * model's present state into a Card; cards are shown after a check that none is up, while the end
 * reminder and the unmute alert share one flag. Button effects hold a guarded pointer to the room,
 * find this object again through room.dialogs() and act on the model. Button order matters,
 * because an alert gives Escape to the last of several buttons.
 */
#include "app/MeetingRoom/ViewController/MeetingRoomDialogsPart.h"

#include "app/Meeting/MeetingNativeApi.h"
#include "app/Meeting/MeetingNativeLogic.h"
#include "app/Meeting/MeetingStoredChoices.h"
#include "app/MeetingRoom/MeetingNativeRoomViewController.h"
#include "app/MeetingRoom/ViewController/MeetingRoomSharePart.h"
#include "app/Shared/MenuPopUp.h"
#include "platform/base/UserDefaults.h"
#include "platform/window/FloatingPanel.h"
#include "sdk/VirtualBackgroundProcessors.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

using Style = MeetingNativeDialog::Style;
using Button = MeetingNativeDialog::Button;

namespace {

// Role names as the roster reports them; they are compared as exact strings.
const QString host = QStringLiteral("host");
const QString admin = QStringLiteral("admin");
// Passed to finish() when the user leaves alone, either from the plain confirmation or as a
// manager who is not the host.
const QString leftMeeting = QStringLiteral("你已离开会议");

// The reminder stays away for the end time it was about; the window re-renders.
void declineEndReminder(MeetingNativeRoomModel &model)
{
    model.clock().declineEndReminder();
    if (model.onChange)
        model.onChange();
}

} // namespace

MeetingRoomDialogsPart::MeetingRoomDialogsPart(MeetingNativeRoomViewController &room)
    : room_(room)
{}

// Wraps an effect so that it does nothing once the room is gone. The QPointer turns null when the
// room is destroyed, and the effect receives the room as an argument, so it need not capture this
// object.
std::function<void()>
MeetingRoomDialogsPart::onRoom(std::function<void(MeetingNativeRoomViewController &)> effect) const
{
    return [self = QPointer<MeetingNativeRoomViewController>(&room_), effect = std::move(effect)] {
        if (self)
            effect(*self);
    };
}

bool MeetingRoomDialogsPart::shareMode() const
{
    return room_.share().shareBarVisible();
}

// The result can still be null when there is no primary screen, which is why runShareSafeAlert()
// tests it before centring.
QScreen *MeetingRoomDialogsPart::cardScreen() const
{
    QScreen *screen = room_.share().shareScreen();
    return screen ? screen : QGuiApplication::primaryScreen();
}

bool MeetingRoomDialogsPart::localHost() const
{
    return room_.model().roster().localRole() == host;
}

// Needs a known creator who is the local user and not the present host. With creator 7 and local
// user 7, host 9 gives true and host 7 gives false; creator 0 or a missing policy gives false.
bool MeetingRoomDialogsPart::canReclaim() const
{
    const auto &policy = room_.model().roster().rolePolicy();
    return policy && policy->creatorUserId > 0 && policy->creatorUserId == room_.model().join().userId &&
           policy->creatorUserId != policy->hostUserId;
}

void MeetingRoomDialogsPart::notifyChange() const
{
    if (room_.model().onChange)
        room_.model().onChange();
}

// In share mode this looks at floating cards and ignores the room window. Otherwise the room must
// sit inside another window: window() returns the widget itself when it is top-level, so equality
// with the room means there is no host window for a sheet.
bool MeetingRoomDialogsPart::canPresent() const
{
    if (shareMode())
        return !MeetingNativeDialog::floatingCardShown();
    const QWidget *window = room_.window();
    return window && window != &room_ && !MeetingNativeDialog::hasAttachedSheet(window);
}

bool MeetingRoomDialogsPart::presentCard(const Card &card, QWidget *content)
{
    if (!canPresent()) {
        // The caller gives up `content` in either case. When the card cannot show, it is deleted
        // here so that it does not leak; deleting null is harmless.
        delete content;
        return false;
    }
    if (shareMode())
        MeetingNativeDialog::presentFloating(cardScreen(), card.title, card.subtitle, content, card.buttons);
    else
        MeetingNativeDialog::present(*room_.window(), card.title, card.subtitle, content, card.buttons);
    // True means the card was handed to the dialog code, not that the user has answered it.
    return true;
}

// Keeps the titles, actions and order of the card's buttons. Their styles are dropped, so primary
// and danger buttons look alike in an alert.
void MeetingRoomDialogsPart::runShareSafeAlert(const Card &card)
{
    std::vector<AlertButton> buttons;
    for (const Button &button : card.buttons)
        buttons.emplace_back(button.title, button.action);
    runShareSafeAlert(card.title, card.subtitle, std::move(buttons));
}

void MeetingRoomDialogsPart::runShareSafeAlert(const QString &title, const QString &subtitle,
                                               std::vector<AlertButton> buttons)
{
    // The alert lives on the stack and owns the push buttons added to it, so the pointers
    // collected below are valid only within this call.
    QMessageBox alert(QMessageBox::Warning, title, title);
    alert.setInformativeText(subtitle);
    alert.setWindowModality(Qt::ApplicationModal);
    std::vector<QPushButton *> pushButtons;
    for (const AlertButton &button : buttons) {
        auto *push = new QPushButton(button.first, &alert);
        // Return answers no button.
        push->setAutoDefault(false);
        push->setDefault(false);
        alert.addButton(push, QMessageBox::ActionRole);
        pushButtons.push_back(push);
    }
    // Cards shown this way therefore put the mildest choice last: cancel, decline or carry on. A
    // single button needs no call, because QMessageBox treats a lone button as the escape button
    // itself.
    if (pushButtons.size() > 1)
        alert.setEscapeButton(pushButtons.back());
    // Asking for the window id creates the native window. Without it windowHandle() would be null
    // on the next line.
    alert.winId();
    qv::window::attachFloatingPanel(*alert.windowHandle(), {.level = 1002, .leftOutOfCapture = true});
    // The size has to be settled before the centring below, which uses the alert's width and
    // height.
    alert.adjustSize();
    if (QScreen *screen = cardScreen()) {
        const QRect area = screen->availableGeometry();
        // Centres within the area left free by system bars. An area at x 0 with width 1440 and an
        // alert 400 wide give 0 + 720 - 200 = 520.
        alert.move(qRound(area.x() + area.width() / 2.0 - alert.width() / 2.0),
                   qRound(area.y() + area.height() / 2.0 - alert.height() / 2.0));
    }
    // Blocks in a nested event loop until the alert is answered, so timers and model changes go on
    // being handled meanwhile.
    alert.exec();
    // The push buttons were added in the order of `buttons`, so the position found here is also
    // the index of the action. When no button was clicked, the search ends at end() and nothing
    // runs.
    const auto chosen = std::find(pushButtons.begin(), pushButtons.end(), alert.clickedButton());
    if (chosen == pushButtons.end())
        return;
    // An empty action is allowed and simply closes the alert, as the cancel buttons do.
    if (const auto &action = buttons[std::size_t(chosen - pushButtons.begin())].second)
        action();
}

// Another share.

MeetingRoomDialogsPart::Card MeetingRoomDialogsPart::shareInterruptCard(std::function<void()> presentSharePicker)
{
    // The name may be empty, in which case the text falls back to a general word for another
    // participant.
    const QString sharer = room_.model().activeScreenName();
    return {QStringLiteral("他人正在共享屏幕"),
            (sharer.isEmpty() ? QStringLiteral("其他参会人") : sharer) +
                QStringLiteral(" 正在共享,继续将打断对方的共享。"),
            {
                {QStringLiteral("打断并共享"), Style::danger,
                 // The picker opens once the server has answered the interrupt.
                 onRoom([presentSharePicker = std::move(presentSharePicker)](MeetingNativeRoomViewController &room) {
                     room.model().share().interruptRemoteShare(presentSharePicker);
                 })},
                {QStringLiteral("取消"), Style::normal, onRoom([](MeetingNativeRoomViewController &room) {
                     // Cancelling clears the pending mark before the callback, so a redraw started
                     // by it no longer sees an interrupt waiting.
                     room.model().setShareInterruptPending(false);
                     if (room.model().onChange)
                         room.model().onChange();
                 })},
            }};
}

void MeetingRoomDialogsPart::presentShareInterrupt(std::function<void()> presentSharePicker)
{
    // Always a sheet on the room window.
    QWidget *window = room_.window();
    // The window is tested again because the share mode branch of canPresent() does not look at
    // it, and this card needs a window even then.
    if (!canPresent() || !window || window == &room_)
        return;
    const Card card = shareInterruptCard(std::move(presentSharePicker));
    MeetingNativeDialog::present(*window, card.title, card.subtitle, nullptr, card.buttons);
}

// End reminder.

MeetingRoomDialogsPart::Card MeetingRoomDialogsPart::endReminderCard()
{
    const MeetingNativeRoomModel &model = room_.model();
    const MeetingNativeRoomClock &clock = model.clock();
    // Prefers the reminder's own countdown, then the meeting's remaining time, then 0. With no
    // time known the card therefore says that the end has been reached.
    const std::int64_t left = clock.endReminderRemaining().value_or(clock.remainingSeconds().value_or(0));
    const bool manager = model.roster().isManager();
    Card card;
    // The countdown wording starts at one second: 1 still announces the coming end, while 0 or a
    // negative value says it has arrived.
    if (left < 1) {
        card.title = QStringLiteral("已到预定结束时间");
        card.subtitle = QStringLiteral("已到预定结束时间。");
    } else {
        card.title = QStringLiteral("会议即将结束");
        card.subtitle = QStringLiteral("会议将在 ") + MeetingNativeLogic::clockText(left) + QStringLiteral(" 后结束。");
    }
    card.subtitle += manager ? QStringLiteral("延时 10 或 20 分钟后结束时间顺延;选择「继续会议」不改变结束时间。")
                             : QStringLiteral("延时需由主持人或管理员操作,本提醒仅作通知。");
    // Members who cannot extend the meeting get one button that acknowledges the notice. It also
    // declines the reminder, so it does not return for this end time.
    if (!manager) {
        card.buttons.push_back(
            {QStringLiteral("知道了"), Style::normal,
             onRoom([](MeetingNativeRoomViewController &room) { declineEndReminder(room.model()); })});
        return card;
    }
    card.buttons.push_back(
        {QStringLiteral("延长 10 分钟"), Style::primary,
         onRoom([](MeetingNativeRoomViewController &room) { room.model().exit().extendMeeting(10); })});
    card.buttons.push_back(
        {QStringLiteral("延长 20 分钟"), Style::normal,
         onRoom([](MeetingNativeRoomViewController &room) { room.model().exit().extendMeeting(20); })});
    // Only the host is offered the way to end the meeting from here. The reminder is declined
    // first, so it is already settled when the leave choice opens, even if the user then cancels.
    if (localHost())
        card.buttons.push_back(
            {QStringLiteral("结束会议"), Style::danger, onRoom([](MeetingNativeRoomViewController &room) {
                 declineEndReminder(room.model());
                 room.dialogs().presentManagerLeave();
             })});
    // Stays last so that Escape in the alert means carrying on without a change to the end time.
    card.buttons.push_back({QStringLiteral("继续会议"), Style::normal,
                            onRoom([](MeetingNativeRoomViewController &room) { declineEndReminder(room.model()); })});
    return card;
}

// Outside share mode the result comes straight from presentCard() and the call does not wait for
// an answer. In share mode it returns true only after the alert has closed and the chosen action
// has run.
bool MeetingRoomDialogsPart::presentEndReminder()
{
    if (!shareMode())
        return presentCard(endReminderCard());
    // Another share-safe alert (the unmute request) is up: the model asks again later, and the
    // reminder shows after it.
    if (presentingShareAlert_)
        return false;
    // Set during the whole alert, including the chosen action. If that action opens the manager's
    // leave choice, the flag stays set under the second alert too, and an unmute request arriving
    // then is not shown.
    presentingShareAlert_ = true;
    runShareSafeAlert(endReminderCard());
    presentingShareAlert_ = false;
    return true;
}

// Unmute request.

MeetingRoomDialogsPart::Card MeetingRoomDialogsPart::unmuteCard() const
{
    // The request may be absent when the card is built directly; the name is then empty.
    // presentUnmuteRequest() checks for a request before it gets here.
    const auto &request = room_.model().unmuteRequest();
    return {QStringLiteral("解除静音请求"),
            (request ? request->byName : QString()) + QStringLiteral(" 请求解除你的静音;同意后会打开你的麦克风。"),
            {
                {QStringLiteral("同意"), Style::primary,
                 onRoom([](MeetingNativeRoomViewController &room) { room.model().controls().acceptUnmuteRequest(); })},
                {QStringLiteral("拒绝"), Style::normal,
                 onRoom([](MeetingNativeRoomViewController &room) { room.model().controls().declineUnmuteRequest(); })},
            }};
}

void MeetingRoomDialogsPart::presentUnmuteRequest()
{
    if (!room_.model().unmuteRequest())
        return;
    if (!shareMode()) {
        presentCard(unmuteCard());
        return;
    }
    // Shares the flag with the end reminder, because both alerts run nested event loops and one
    // could otherwise open on top of the other.
    if (presentingShareAlert_)
        return;
    presentingShareAlert_ = true;
    runShareSafeAlert(unmuteCard());
    presentingShareAlert_ = false;
}

// Member actions.

void MeetingRoomDialogsPart::memberAction(const QString &action, const MeetingNativeParticipant &member)
{
    // The direct member buttons and both confirmations meet here. These flows have no extra text
    // to send, so both string arguments stay empty.
    room_.model().controls().memberAction(action, member, QString(), QString());
}

MeetingRoomDialogsPart::Card MeetingRoomDialogsPart::memberCard(const MeetingNativeParticipant &member)
{
    const MeetingNativeRoomRoster &roster = room_.model().roster();
    const QString target = roster.roleOf(member);
    const bool hostSelf = localHost();
    // The host cannot be managed by anyone, and an admin only by the host. An admin looking at
    // another admin gets just the close button, while the host looking at that admin gets the full
    // list.
    const bool managed = roster.isManager() && target != host && (target != admin || hostSelf);
    Card card {roster.displayName(member), QString(), {}};
    const Button close {QStringLiteral("关闭"), Style::normal, {}};
    if (!managed) {
        card.subtitle = QStringLiteral("该成员由主持人/管理员管理");
        card.buttons.push_back(close);
        return card;
    }
    card.subtitle = QStringLiteral("管理该参会人");
    // The outer capture refers to the caller's member, which is fine while the card is being
    // built. Each button copies the member for itself, because it may be clicked long after that
    // reference has ended.
    const auto act = [this, &member](const QString &title, const char *action) {
        return Button {
            title, Style::normal,
            [self = QPointer<MeetingNativeRoomViewController>(&room_), member, action = QString::fromLatin1(action)] {
                if (self)
                    self->dialogs().memberAction(action, member);
            }};
    };
    // For buttons that lead to a further card instead of acting at once. The member function
    // pointer names the next flow, and it is called on the dialogs of the room that still exists.
    const auto withMember = [this, &member](const QString &title, Style style,
                                            void (MeetingRoomDialogsPart::*flow)(const MeetingNativeParticipant &)) {
        return Button {title, style, [self = QPointer<MeetingNativeRoomViewController>(&room_), member, flow] {
                           if (self)
                               (self->dialogs().*flow)(member);
                       }};
    };
    if (target != admin && hostSelf)
        card.buttons.push_back(act(QStringLiteral("设为管理员"), "make_admin"));
    // Needs no host test of its own: an admin target gets past the `managed` check only when the
    // local user is the host.
    if (target == admin)
        card.buttons.push_back(act(QStringLiteral("撤销管理员"), "revoke_admin"));
    // A muted member is sent a request to unmute, while an open microphone is muted directly.
    card.buttons.push_back(member.micMuted ? act(QStringLiteral("请求解除静音"), "request_unmute")
                                           : act(QStringLiteral("静音"), "mute_mic"));
    // The camera counts as on when camOn() says so, or when there is a camera track that is not
    // muted. A muted track alone offers to turn it on.
    card.buttons.push_back(member.camOn() || (member.cameraTrack && !member.cameraMuted)
                               ? act(QStringLiteral("关闭摄像头"), "camera_off")
                               : act(QStringLiteral("开启摄像头"), "camera_on"));
    card.buttons.push_back(
        withMember(QStringLiteral("修改昵称"), Style::normal, &MeetingRoomDialogsPart::presentRename));
    if (member.screenTrack)
        card.buttons.push_back(act(QStringLiteral("停止其共享"), "stop_share"));
    // Handing over the host role and removing a member both pass through a confirmation, unlike
    // the direct actions above.
    if (hostSelf)
        card.buttons.push_back(
            withMember(QStringLiteral("移交主持人"), Style::normal, &MeetingRoomDialogsPart::confirmTransfer));
    card.buttons.push_back(
        withMember(QStringLiteral("移出会议"), Style::danger, &MeetingRoomDialogsPart::confirmRemove));
    card.buttons.push_back(close);
    return card;
}

void MeetingRoomDialogsPart::presentMemberActions(const MeetingNativeParticipant &member)
{
    if (!canPresent() || !room_.model().join().capabilities.memberManagement)
        return;
    // Choosing oneself opens the rename card instead, so the management buttons are never offered
    // for the local user here.
    if (member.isLocal) {
        presentRenameSelf();
        return;
    }
    presentCard(memberCard(member));
}

// Goes through presentCard(), so it shows nothing while another card is still up. The member card
// that leads here has to be closed first. The member is copied into the button and is used only on
// confirmation.
void MeetingRoomDialogsPart::confirmTransfer(const MeetingNativeParticipant &member)
{
    presentCard({QStringLiteral("确定移交主持人?"),
                 QStringLiteral("移交后对方成为主持人,你将变为普通成员(原始创建者仍可一键收回)。"),
                 {
                     {QStringLiteral("移交主持人"), Style::danger,
                      [self = QPointer<MeetingNativeRoomViewController>(&room_), member] {
                          if (self)
                              self->dialogs().memberAction(QStringLiteral("transfer_creator"), member);
                      }},
                     {QStringLiteral("取消"), Style::normal, {}},
                 }});
}

// Opened from the member card under the same condition as the transfer question. Cancel has an
// empty action, so it closes the card and leaves the member in the meeting.
void MeetingRoomDialogsPart::confirmRemove(const MeetingNativeParticipant &member)
{
    presentCard({QStringLiteral("确定移出该成员?"),
                 QStringLiteral("移出后对方会立即离开,并且本次会议内身份失效。"),
                 {
                     {QStringLiteral("移出会议"), Style::danger,
                      [self = QPointer<MeetingNativeRoomViewController>(&room_), member] {
                          if (self)
                              self->dialogs().memberAction(QStringLiteral("remove"), member);
                      }},
                     {QStringLiteral("取消"), Style::normal, {}},
                 }});
}

// Renaming.

void MeetingRoomDialogsPart::presentRenameCard(const QString &title, const QString &initial,
                                               std::function<void(const QString &)> onSave)
{
    // Rename cards do not go through presentCard(), so the one-card rule is checked here.
    if (!canPresent())
        return;
    if (shareMode())
        MeetingNativeDialog::presentRenameFloating(cardScreen(), title, initial, std::move(onSave));
    else if (QWidget *window = room_.window(); window && window != &room_)
        MeetingNativeDialog::presentRename(*window, title, initial, std::move(onSave));
}

// Starts from the name shown in the roster. The save callback keeps its own copy of the member,
// since the caller's reference may be gone by the time the user saves.
void MeetingRoomDialogsPart::presentRename(const MeetingNativeParticipant &member)
{
    presentRenameCard(QStringLiteral("修改成员昵称"), room_.model().roster().displayName(member),
                      [self = QPointer<MeetingNativeRoomViewController>(&room_), member](const QString &name) {
                          if (self)
                              self->model().controls().rename(member, name);
                      });
}

// Starts from the model's own display name and saves through renameSelf(), which needs no
// participant.
void MeetingRoomDialogsPart::presentRenameSelf()
{
    presentRenameCard(QStringLiteral("修改我的名字"), room_.model().displayName(),
                      [self = QPointer<MeetingNativeRoomViewController>(&room_)](const QString &name) {
                          if (self)
                              self->model().controls().renameSelf(name);
                      });
}

// Meeting management.

MeetingRoomDialogsPart::Card MeetingRoomDialogsPart::manageCard()
{
    const MeetingNativeRoomModel &m = room_.model();
    Card card {QStringLiteral("会议管理"), QStringLiteral("仅创建者与管理员可操作"), {}};
    // Each toggle reads the model when it is clicked, not when the card was built.
    card.buttons.push_back({m.recording() ? QStringLiteral("关闭云录制") : QStringLiteral("开启云录制"), Style::normal,
                            onRoom([](MeetingNativeRoomViewController &room) {
                                // The three arguments stand for recording, captions and
                                // multi-device login, in that order. Each toggle fills its own and
                                // passes nullopt for the other two, so one click states a single
                                // setting.
                                room.model().controls().setMediaPolicy(!room.model().recording(), std::nullopt,
                                                                       std::nullopt);
                            })});
    card.buttons.push_back({m.captions() ? QStringLiteral("关闭实时字幕") : QStringLiteral("开启实时字幕"),
                            Style::normal, onRoom([](MeetingNativeRoomViewController &room) {
                                room.model().controls().setMediaPolicy(std::nullopt, !room.model().captions(),
                                                                       std::nullopt);
                            })});
    card.buttons.push_back(
        {m.allowMultiDevice() ? QStringLiteral("禁止同一账号多端登录") : QStringLiteral("允许同一账号多端登录"),
         Style::normal, onRoom([](MeetingNativeRoomViewController &room) {
             room.model().controls().setMediaPolicy(std::nullopt, std::nullopt, !room.model().allowMultiDevice());
         })});
    // Shown only with the member management capability. Muting everyone is marked as danger and
    // lifting the lock as primary; the click reads the lock again to choose between the two calls.
    if (m.join().capabilities.memberManagement)
        card.buttons.push_back({m.micLocked() ? QStringLiteral("恢复全员开麦") : QStringLiteral("全员禁麦"),
                                m.micLocked() ? Style::primary : Style::danger,
                                onRoom([](MeetingNativeRoomViewController &room) {
                                    if (room.model().micLocked())
                                        room.model().controls().openAll();
                                    else
                                        room.model().controls().muteAll();
                                })});
    if (canReclaim())
        card.buttons.push_back(
            {QStringLiteral("收回主持人身份"), Style::primary, onRoom([](MeetingNativeRoomViewController &room) {
                 // Reclaiming concerns the local user, so no member is passed.
                 room.model().controls().memberAction(QStringLiteral("reclaim_creator"), std::nullopt, QString(),
                                                      QString());
             })});
    card.buttons.push_back({QStringLiteral("关闭"), Style::normal, {}});
    return card;
}

void MeetingRoomDialogsPart::presentManage()
{
    presentCard(manageCard());
}

// Leaving.

MeetingRoomDialogsPart::Card MeetingRoomDialogsPart::managerLeaveCard()
{
    return {QStringLiteral("离开或结束会议?"),
            localHost()
                ? QStringLiteral("自己离开:会议继续,有管理员时最早的管理员将成为主持人;全部结束:所有参会人立即退出,"
                                 "会议不能再加入。")
                : QStringLiteral("自己离开:会议继续,其他参会人留在会议中;全部结束:所有参会人立即退出,"
                                 "会议不能再加入。"),
            {
                {QStringLiteral("自己离开"), Style::primary,
                 onRoom([](MeetingNativeRoomViewController &room) { room.dialogs().leaveOnlyFromManagerChoice(); })},
                {QStringLiteral("全部结束"), Style::danger,
                 onRoom([](MeetingNativeRoomViewController &room) { room.model().exit().endMeeting(); })},
                {QStringLiteral("取消"), Style::normal, {}},
            }};
}

// The share mode branch waits for the answer and does not test the shared alert flag, which lets
// the end reminder's own button open it while that flag is set.
void MeetingRoomDialogsPart::presentManagerLeave()
{
    if (shareMode())
        runShareSafeAlert(managerLeaveCard());
    else
        presentCard(managerLeaveCard());
}

// The role is read at the click, not when the card was built, so a change of host in between
// decides which way the user leaves.
void MeetingRoomDialogsPart::leaveOnlyFromManagerChoice()
{
    if (localHost())
        room_.model().exit().leaveKeepingMeeting();
    else
        room_.model().finish(leftMeeting);
}

MeetingRoomDialogsPart::Card MeetingRoomDialogsPart::leaveConfirmCard()
{
    return {QStringLiteral("离开会议?"),
            QStringLiteral("离开后可以用原链接重新加入。"),
            {
                {QStringLiteral("离开会议"), Style::danger,
                 onRoom([](MeetingNativeRoomViewController &room) { room.model().finish(leftMeeting); })},
                {QStringLiteral("取消"), Style::normal, {}},
            }};
}

void MeetingRoomDialogsPart::presentLeaveConfirm()
{
    // A sheet on the room window in share mode too.
    QWidget *window = room_.window();
    // Tests both kinds of card instead of calling canPresent(), which in share mode would miss a
    // sheet already attached to the window.
    if (!window || window == &room_ || MeetingNativeDialog::hasAttachedSheet(window) ||
        (shareMode() && MeetingNativeDialog::floatingCardShown()))
        return;
    const Card card = leaveConfirmCard();
    MeetingNativeDialog::present(*window, card.title, card.subtitle, nullptr, card.buttons);
}

// Invitation.

void MeetingRoomDialogsPart::presentInvite()
{
    if (!canPresent())
        return;
    const QString number = room_.model().join().info.meetingNo;
    MeetingNativeDialog::InvitePresenter presenter;
    // Exactly one of the two is set here: the screen for a floating card, the parent for a sheet.
    // canPresent() has already ruled out a missing window in the second case.
    if (shareMode())
        presenter.screen = cardScreen();
    else
        presenter.parent = room_.window();
    MeetingNativeDialog::presentInvite(number, MeetingNativeApi::browserUrl(number), presenter, room_.api(),
                                       room_.scheduler());
}

// Virtual background.

void MeetingRoomDialogsPart::presentVirtualBackground()
{
    if (!canPresent())
        return;
    const auto current = room_.model().virtualBackground();
    const auto offered = VirtualBackgroundProcessors::servedOptions();
    auto pick = [self = QPointer<MeetingNativeRoomViewController>(&room_)](MeetingNativeVirtualBackground choice) {
        if (self)
            self->dialogs().pickVirtualBackground(choice);
    };
    // The window can be dereferenced without a further test, because canPresent() has just
    // confirmed it for the case without a share.
    if (shareMode())
        MeetingNativeDialog::presentVirtualBackgroundFloating(cardScreen(), current, offered, pick);
    else
        MeetingNativeDialog::presentVirtualBackground(*room_.window(), current, offered, pick);
}

void MeetingRoomDialogsPart::pickVirtualBackground(MeetingNativeVirtualBackground choice)
{
    MeetingNativeRoomModel &model = room_.model();
    // The choice goes to the model, to the stored settings and to the engine, and the change
    // callback comes last, so a redraw finds the new value in place.
    model.setVirtualBackground(choice);
    room_.defaults().setString(MeetingStoredChoices::virtualBackgroundKey, VirtualBackground::rawValue(choice));
    model.engine().setVirtualBackground(choice);
    notifyChange();
}

// More menu.

std::vector<MeetingRoomDialogsPart::MenuItem> MeetingRoomDialogsPart::moreItems()
{
    const MeetingNativeRoomModel &m = room_.model();
    std::vector<MenuItem> items;
    items.emplace_back(QStringLiteral("成员"), onRoom([](MeetingNativeRoomViewController &room) {
                           room.openPanel(MeetingNativePanelTab::members);
                       }));
    // Without a snapshot of the local user the hand counts as lowered, and the item offers to
    // raise it.
    const auto me = m.roster().selfSnapshot();
    items.emplace_back(me && me->handRaised() ? QStringLiteral("取消举手") : QStringLiteral("举手"),
                       onRoom([](MeetingNativeRoomViewController &room) { room.model().controls().toggleHand(); }));
    // Needs both a running camera and another one to switch to.
    if (m.cameraActive() && m.canSwitchCamera())
        items.emplace_back(QStringLiteral("切换摄像头"), onRoom([](MeetingNativeRoomViewController &room) {
                               room.model().controls().switchCamera();
                           }));
    if (m.join().capabilities.danmaku)
        items.emplace_back(m.danmakuOn() ? QStringLiteral("关闭弹幕") : QStringLiteral("开启弹幕"),
                           onRoom([](MeetingNativeRoomViewController &room) { room.model().chat().toggleDanmaku(); }));
    if (m.join().capabilities.subtitles)
        items.emplace_back(
            m.subtitlesOn() ? QStringLiteral("关闭字幕") : QStringLiteral("开启字幕"),
            onRoom([](MeetingNativeRoomViewController &room) { room.model().chat().toggleSubtitles(); }));
    items.emplace_back(QStringLiteral("虚拟背景"), onRoom([](MeetingNativeRoomViewController &room) {
                           room.dialogs().presentVirtualBackground();
                       }));
    items.emplace_back(QStringLiteral("转写"), onRoom([](MeetingNativeRoomViewController &room) {
                           room.openPanel(MeetingNativePanelTab::transcript);
                       }));
    // Opens a card whose toggles affect the whole meeting, so it is offered to managers alone.
    if (m.roster().isManager())
        items.emplace_back(QStringLiteral("会议管理"),
                           onRoom([](MeetingNativeRoomViewController &room) { room.dialogs().presentManage(); }));
    items.emplace_back(QStringLiteral("邀请参会"),
                       onRoom([](MeetingNativeRoomViewController &room) { room.dialogs().presentInvite(); }));
    items.emplace_back(QStringLiteral("修改我的名字"),
                       onRoom([](MeetingNativeRoomViewController &room) { room.dialogs().presentRenameSelf(); }));
    // Repeated from the management card because a creator who is no longer a manager cannot open
    // that card, and this item is then the way back.
    if (canReclaim())
        items.emplace_back(QStringLiteral("收回主持人身份"), onRoom([](MeetingNativeRoomViewController &room) {
                               room.model().controls().memberAction(QStringLiteral("reclaim_creator"), std::nullopt,
                                                                    QString(), QString());
                           }));
    return items;
}

void MeetingRoomDialogsPart::onMore(QWidget &button)
{
    QMenu menu(&button);
    // Menu order follows moreItems(). The loop keeps the returned vector alive while each effect
    // is moved into its connection. The menu is the context object, so the connections end with it
    // when this call returns.
    for (MenuItem &item : moreItems())
        QObject::connect(menu.addAction(item.first), &QAction::triggered, &menu, std::move(item.second));
    popUpMenu(menu, button, 4, 8);
}
