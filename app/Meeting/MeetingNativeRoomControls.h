#pragma once

#include "app/Meeting/MeetingNativeParticipant.h"

#include <QString>

#include <optional>

class MeetingNativeRoomModel;

// The controls the room window calls: the local microphone, camera, camera switch and hand, the
// host's room-wide microphone and media policy, actions on one member, answers to an unmute
// request and renames. Each returns at once; its result reaches the window through onChange and
// onNotice. Main thread only.
class MeetingNativeRoomControls final {
public:
    static constexpr qsizetype maxRename = 20;

    explicit MeetingNativeRoomControls(MeetingNativeRoomModel &model);

    void toggleMic();
    void toggleCamera();
    void switchCamera();
    void toggleHand();
    void muteAll();
    void openAll();
    void acceptUnmuteRequest();
    void declineUnmuteRequest();
    // Absent switches are neither sent nor changed.
    void setMediaPolicy(std::optional<bool> recording, std::optional<bool> captions,
                        std::optional<bool> allowMultiDevice);
    // Empty target identity, name and request id are left out of the request.
    void memberAction(const QString &action, const std::optional<MeetingNativeParticipant> &target, const QString &name,
                      const QString &requestId);
    void rename(const MeetingNativeParticipant &member, const QString &name);
    void renameSelf(const QString &name);

private:
    void sendMicPolicy(const char *action, QString done);
    void answerUnmuteRequest(const char *action);

    MeetingNativeRoomModel &model_;
};
