#pragma once

#include "app/RoomViews/MeetingNativeDialog.h"

#include <QString>

#include <functional>
#include <utility>
#include <vector>

class MeetingNativeRoomViewController;
struct MeetingNativeParticipant;
class QScreen;
class QWidget;

// The room window's dialogs and host controls: the end reminder, the unmute request, the more
// menu, member actions with their confirmations, meeting management, renaming and leaving. Each
// flow builds its card from the room model at the moment it opens; every button acts through the
// model. In share mode cards float on the shared screen and the questions that must not be missed
// are share-safe alerts. Main thread.
class MeetingRoomDialogsPart final {
public:
    // A card's title, text and buttons in order.
    struct Card {
        QString title;
        QString subtitle;
        std::vector<MeetingNativeDialog::Button> buttons;
    };
    // A more-menu item: its title and its effect.
    using MenuItem = std::pair<QString, std::function<void()>>;
    using AlertButton = std::pair<QString, std::function<void()>>;

    explicit MeetingRoomDialogsPart(MeetingNativeRoomViewController &room);

    // One card at a time: in share mode none while a floating card shows, otherwise only on a
    // room window without an attached sheet.
    bool canPresent() const;
    // Shows a card as a floating card in share mode, else as a sheet on the room window; false when
    // it may not show now.
    bool presentCard(const Card &card, QWidget *content = nullptr);
    // A modal warning on the share screen, out of the shared picture, at level 1002: no button
    // answers Return and, with several buttons, Escape picks the last. Runs the chosen action.
    void runShareSafeAlert(const Card &card);
    void runShareSafeAlert(const QString &title, const QString &subtitle, std::vector<AlertButton> buttons);

    // Another participant shares: "打断并共享" asks the server to end that share and, once it has
    // answered (a failure stays unshown), runs `presentSharePicker` (the share part's picker);
    // "取消" drops the pending share. A sheet.
    void presentShareInterrupt(std::function<void()> presentSharePicker);

    // True when the reminder is on screen (or the model need not ask again now).
    bool presentEndReminder();
    void presentUnmuteRequest();
    void presentMemberActions(const MeetingNativeParticipant &member);
    void confirmTransfer(const MeetingNativeParticipant &member);
    void confirmRemove(const MeetingNativeParticipant &member);
    void presentRename(const MeetingNativeParticipant &member);
    void presentRenameSelf();
    void presentManage();
    void presentInvite();
    // The picker offers what the camera processors serve now.
    void presentVirtualBackground();
    void pickVirtualBackground(MeetingNativeVirtualBackground choice);
    void presentManagerLeave();
    void leaveOnlyFromManagerChoice();
    void presentLeaveConfirm();
    void onMore(QWidget &button);

    // The cards and the menu as the model makes them now.
    Card endReminderCard();
    Card unmuteCard() const;
    Card shareInterruptCard(std::function<void()> presentSharePicker);
    Card memberCard(const MeetingNativeParticipant &member);
    Card manageCard();
    Card managerLeaveCard();
    Card leaveConfirmCard();
    std::vector<MenuItem> moreItems();

    bool presentingShareAlert() const { return presentingShareAlert_; }
    MeetingNativeRoomViewController &room() const { return room_; }

private:
    // An effect that runs while the room still exists.
    std::function<void()> onRoom(std::function<void(MeetingNativeRoomViewController &)> effect) const;
    bool shareMode() const;
    QScreen *cardScreen() const;
    bool localHost() const;
    // The creator who is no longer the host may take the role back.
    bool canReclaim() const;
    void notifyChange() const;
    void memberAction(const QString &action, const MeetingNativeParticipant &member);
    void presentRenameCard(const QString &title, const QString &initial, std::function<void(const QString &)> onSave);

    MeetingNativeRoomViewController &room_;
    bool presentingShareAlert_ = false;
};
