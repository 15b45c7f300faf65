#pragma once

#include "app/Meeting/Media/MeetingAudio.h"
#include "app/Meeting/MeetingApi.h"
#include "app/SocketMeeting/MeetingParticipant.h"

#include <QColor>
#include <QMessageBox>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class ControlCell;
class MeetingVideoArea;
class MeetingViewController;
class QLabel;
class QVBoxLayout;
class QWidget;

// The socket meeting window's in-meeting face, in a dark palette: the header with the title and
// the connection status, the video area, the roster with its badges, the hint line and the
// microphone, camera, share and leave controls. It starts the session over the coordinator's
// client with the meeting audio beside it, follows the client's reports and tells the end of a
// meeting in an alert with the one button "好". Main thread.
class MeetingSessionPart final {
public:
    MeetingSessionPart(MeetingViewController &view, std::shared_ptr<qv::AudioSystem> audioSystem);
    ~MeetingSessionPart();
    MeetingSessionPart(const MeetingSessionPart &) = delete;
    MeetingSessionPart &operator=(const MeetingSessionPart &) = delete;

    // Builds the face, hidden; the coordinator places the returned root.
    QWidget *buildMeeting();
    void showMeeting();
    // Starts the session; once it is joined, the microphone and camera open as the form chose.
    void startMeeting(const MeetingApi::Join &join, bool micOn, bool camOn);

    void onMic();
    void onCamera();
    // Ends a joined session and asks the window to close, joined or not.
    void onLeave();
    // The session's teardown without the request to close: once, while joined.
    void leave();

    // The client's reports stop reaching this part (the coordinator is going).
    void detachClient();

    void alert(const QString &message);
    // Takes a new member list in: status, roster rows and tiles.
    void applyRoster(const std::vector<MeetingParticipant> &participants);
    void rebuildRoster();
    static QLabel *badge(const QString &text, const QColor &color);
    void refreshStatusLabel();
    // The control cells from the client's state, then the share bar's.
    void refreshButtons();
    void showHint(const QString &text, const QColor &color);

    bool joined() const { return joined_; }
    // Monotonic milliseconds of the session's start (the clock of the environment).
    std::int64_t joinedAtMs() const { return joinedAtMs_; }
    const QString &meetingTitle() const { return meetingTitle_; }
    const std::vector<MeetingParticipant> &roster() const { return roster_; }
    MeetingAudio &audio() { return audio_; }

    QWidget &meetingView() const { return *meetingView_; }
    QLabel &titleLabel() const { return *titleLabel_; }
    QLabel &statusLabel() const { return *statusLabel_; }
    QLabel &hintLabel() const { return *hintLabel_; }
    QVBoxLayout &rosterStack() const { return *rosterStack_; }
    MeetingVideoArea &videoArea() const { return *videoArea_; }
    ControlCell &micCell() const { return *micCell_; }
    ControlCell &cameraCell() const { return *cameraCell_; }
    ControlCell &shareCell() const { return *shareCell_; }
    ControlCell &leaveCell() const { return *leaveCell_; }
    // The alert on screen, while there is one.
    QMessageBox *alertBox() const { return alertBox_; }

    // Colours of the dark face.
    static QColor secondaryLabel();
    static QColor systemOrange();

private:
    void wireClient();
    void applyStartChoices();
    void endedByServer(const QString &reason);

    MeetingViewController &view_;
    MeetingAudio audio_;
    bool joined_ = false;
    std::int64_t joinedAtMs_ = 0;
    QString meetingTitle_;
    QString meetingNo_; // of the session's join answer
    struct StartChoices {
        bool micOn = false;
        bool camOn = false;
    };
    std::optional<StartChoices> startChoices_; // until the session is joined
    std::vector<MeetingParticipant> roster_;

    QWidget *meetingView_ = nullptr;
    QLabel *titleLabel_ = nullptr;
    QLabel *metaLabel_ = nullptr;
    QLabel *statusLabel_ = nullptr;
    MeetingVideoArea *videoArea_ = nullptr;
    QVBoxLayout *rosterStack_ = nullptr;
    QLabel *hintLabel_ = nullptr;
    ControlCell *micCell_ = nullptr;
    ControlCell *cameraCell_ = nullptr;
    ControlCell *shareCell_ = nullptr;
    ControlCell *leaveCell_ = nullptr;
    QPointer<QMessageBox> alertBox_;
};
