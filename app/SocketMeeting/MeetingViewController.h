#pragma once

#include "app/Shared/TailTruncatingLabel.h"
#include "app/SocketMeeting/MeetingClient.h"
#include "app/SocketMeeting/MeetingJoinDecision.h"
#include "app/SocketMeeting/MeetingSessionPart.h"
#include "app/SocketMeeting/MeetingSharePart.h"
#include "platform/base/Clock.h"
#include "platform/base/Scheduler.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class MeetingCameraPreview;
class MeetingLoginWindowController;
class MeetingVideoArea;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The content of the socket meeting window: a light pre-join page with one centred card, the
// login gate while no meeting account is stored or the join form otherwise, whose actions the
// join decision takes; after a join without LiveKit credentials, the meeting itself over
// MeetingClient: the in-meeting face (MeetingSessionPart) and share mode (MeetingSharePart).
// Main thread.
class MeetingViewController final : public QWidget {
    Q_OBJECT
public:
    // The virtual background options of the form, in order: title shown, identifier stored.
    struct BackgroundOption {
        QString title;
        QString identifier;
    };
    static const std::vector<BackgroundOption> &backgroundOptions();

    struct Environment {
        MeetingJoinDecision::Environment decision;
        // Builds the login window of a number.
        std::function<std::shared_ptr<MeetingLoginWindowController>(const QString &meetingNo)> makeLogin;
        // Whether the camera preview may start (off where the tests drive the form).
        bool cameraPreview = true;
        // The sound server of the meeting audio; the machine's own when none is given.
        std::shared_ptr<qv::AudioSystem> audioSystem;
        qv::Scheduler *scheduler = &qv::QtScheduler::shared();
        const qv::Clock *clock = &qv::SystemClock::shared();
    };
    // The live business clients, account and preferences; rooms open through `openNativeRoom`,
    // classes through `openClassConference`.
    static Environment
    liveEnvironment(decltype(MeetingJoinDecision::Environment::openNativeRoom) openNativeRoom,
                    decltype(MeetingJoinDecision::Environment::openClassConference) openClassConference);

    MeetingViewController(Environment environment, QString meetingNo, const QString &name);
    ~MeetingViewController() override;

    std::function<void()> onRequestClose;
    std::function<void(const QString &)> onTitleChange;

    // Chooses the card for the stored account and starts or stops the camera preview.
    void refreshAuthUI();
    void stopPreview();
    // Snapshot preparations: the join form laid out with the preview stopped, kept on the form
    // whatever account is stored when the view is shown; the share bar with its cells set for
    // `muted` and `camera` while sharing (none without the bar's window).
    QWidget *preparePreJoinPreview();
    QWidget *prepareShareBarPreview(bool muted, bool camera);
    // Ends a joined session without asking the window to close.
    void leave() { session_->leave(); }

    const QString &meetingNo() const { return meetingNo_; }
    const QString &preferredName() const { return preferredName_; }
    bool joined() const { return session_->joined(); }
    MeetingJoinDecision &decision() const { return *decision_; }
    MeetingClient &client() { return client_; }
    const qv::Clock &clock() const { return *environment_.clock; }
    MeetingSessionPart &session() const { return *session_; }
    MeetingSharePart &share() const { return *share_; }

    QWidget &preJoinView() const { return *preJoinView_; }
    QWidget &authCard() const { return *authCard_; }
    QWidget &formCard() const { return *formCard_; }
    QWidget &meetingView() const { return session_->meetingView(); }
    QLineEdit &noField() const { return *noField_; }
    QLineEdit &nameField() const { return *nameField_; }
    QComboBox &virtualBgPopup() const { return *virtualBgPopup_; }
    QCheckBox &micOnBox() const { return *micOnBox_; }
    QCheckBox &camOnBox() const { return *camOnBox_; }
    QPushButton &joinButton() const { return *joinButton_; }
    QPushButton &loginButton() const { return *loginButton_; }
    QPushButton &cancelButton() const { return *cancelButton_; }
    TailTruncatingLabel &infoLabel() const { return *infoLabel_; }
    QLabel &preErrorLabel() const { return *preErrorLabel_; }
    MeetingVideoArea &videoArea() const { return session_->videoArea(); }
    MeetingLoginWindowController *loginWindow() const { return loginWindow_.get(); }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildPreJoin();
    QWidget *buildAuthCard();
    QWidget *buildJoinFormCard();
    MeetingJoinDecision::Face face();
    void openLogin(const QString &meetingNo, std::function<void()> loggedIn);

    Environment environment_;
    QString meetingNo_;
    QString preferredName_;
    MeetingClient client_;

    QWidget *preJoinView_ = nullptr;
    QWidget *authCard_ = nullptr;
    QWidget *formCard_ = nullptr;
    QLineEdit *noField_ = nullptr;
    QLineEdit *nameField_ = nullptr;
    QComboBox *virtualBgPopup_ = nullptr;
    QCheckBox *micOnBox_ = nullptr;
    QCheckBox *camOnBox_ = nullptr;
    MeetingCameraPreview *cameraPreview_ = nullptr;
    QPushButton *joinButton_ = nullptr;
    bool preJoinPreview_ = false; // a snapshot picture of the form: no sign-in card
    QPushButton *loginButton_ = nullptr;
    QPushButton *cancelButton_ = nullptr;
    TailTruncatingLabel *infoLabel_ = nullptr;
    QLabel *preErrorLabel_ = nullptr;
    std::shared_ptr<MeetingLoginWindowController> loginWindow_;
    std::unique_ptr<MeetingJoinDecision> decision_;
    std::unique_ptr<MeetingSharePart> share_;
    std::unique_ptr<MeetingSessionPart> session_; // before the client goes: its audio sends on it
};
