#pragma once

class MeetingNativeRoomViewController;
struct MeetingNativeParticipant;
class QWidget;

// The room window's dialogs and host controls: the end reminder, the unmute request, the more
// menu, member actions, the invitation and leaving. The cards that fill them are not built yet, so
// each entry does nothing and the end reminder answers that it showed nothing.
class MeetingRoomDialogsPart final {
public:
    explicit MeetingRoomDialogsPart(MeetingNativeRoomViewController &room)
        : room_(room)
    {}

    // True when the end reminder was presented.
    bool presentEndReminder() { return false; }
    void presentUnmuteRequest() {}
    void presentMemberActions(const MeetingNativeParticipant &) {}
    void presentInvite() {}
    void presentManagerLeave() {}
    void presentLeaveConfirm() {}
    void onMore(QWidget &) {}

    MeetingNativeRoomViewController &room() const { return room_; }

private:
    MeetingNativeRoomViewController &room_;
};
