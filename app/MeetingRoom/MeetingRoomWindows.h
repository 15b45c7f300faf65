#pragma once

#include "app/Meeting/MeetingNativeRoomModel.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>

class MeetingNativeRoomWindowController;

// The meeting room windows, one per meeting number, until the meeting window manager and its join
// decision exist: opening a number joins it with the stored meeting account and, for an answer
// with LiveKit credentials, opens the room window with the stored microphone, camera and
// background choices; a window is forgotten when it closes. An answer without credentials, or a
// failure, shows a warning. Main thread.
class MeetingRoomWindows {
public:
    static inline const QString micOnKey = QStringLiteral("quorvane_meeting.micOn");
    static inline const QString camOnKey = QStringLiteral("quorvane_meeting.camOn");
    static inline const QString virtualBackgroundKey = QStringLiteral("quorvane.meeting.virtualBg");
    static inline const QString legacyVirtualBackgroundKey = QStringLiteral("quorvane_meeting.virtualBg");
    static inline const QString noLiveKitText = QStringLiteral("该会议未提供会议室媒体服务,无法加入");

    struct Environment {
        qv::Services services;
        MeetingNativeRoomModel::Backends backends;
        std::function<QString()> accountToken;
        // Shows a warning to the user.
        std::function<void(const QString &text)> warn;
    };

    explicit MeetingRoomWindows(Environment environment);
    ~MeetingRoomWindows();
    // Over the live services, the standard preferences and the stored account; warnings in a
    // message box.
    static MeetingRoomWindows &shared();

    // Shows the number's window when one is open; otherwise joins and opens one.
    void open(const QString &meetingNo, const QString &displayName);
    // The number's open window, if any.
    MeetingNativeRoomWindowController *window(const QString &meetingNo) const;

private:
    void joined(const QString &meetingNo, const QString &authToken,
                const qv::Result<MeetingNative::JoinData, MeetingNative::ApiError> &answer);

    Environment environment_;
    std::map<QString, std::unique_ptr<MeetingNativeRoomWindowController>> windows_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
