#pragma once

#include "platform/base/Json.h"
#include "sdk/DedupWindow.h"

#include <QByteArray>
#include <QString>

#include <chrono>

class MeetingNativeRoomModel;

// The room model's incoming room messages: the version-2 envelope on "qv-room" and JSON objects
// with a "type" on any other topic, through one table. Chat is taken from anyone, transcript and
// state lines from the server or a transcription participant ("asr-"), everything else from the
// server only, and a member action only when it targets this participant. Main thread only.
class MeetingNativeRoomDispatch final {
public:
    // The permission checks after a grant, and the wait between two.
    static constexpr int grantChecks = 9;
    static constexpr std::chrono::milliseconds grantInterval {250};

    explicit MeetingNativeRoomDispatch(MeetingNativeRoomModel &model);

    // One data message; `sender` is the sender's identity, empty for the server.
    void handleData(const QString &topic, const QByteArray &data, const QString &sender);

private:
    // Whether a message of `type` is taken from `sender`.
    static bool mayCome(const QString &type, const QString &sender);
    void dispatch(const QString &type, const qv::json::Json &object);
    void handleMicSignal(const qv::json::Json &object);
    void handleMemberAction(const qv::json::Json &object);
    void handleScreenInterrupt(const qv::json::Json &object);
    void handleMeetingExtended(const qv::json::Json &object);
    // One permission check of the grant; `attempt` counts from 0.
    void enableMicAfterGrant(int attempt);
    void disableMic();
    void cameraOnByHost();
    QString localUid() const;

    MeetingNativeRoomModel &model_;
    RoomSignaling::DedupWindow seen_ {RoomSignaling::DedupWindow::receiverWindowMs,
                                      RoomSignaling::DedupWindow::receiverMaxEntries};
};
