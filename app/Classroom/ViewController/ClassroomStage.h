#pragma once

#include <QObject>

class ClassroomViewController;
class ControlCell;
class MeetingNativeToastView;
class QLabel;
class QWidget;

// The classroom's window content until the stage of the classroom's layout replaces it: a top
// bar with the title and the connection, the camera views with the waiting placeholder, the side
// panel's box, the stage toast, and the dock's microphone, camera, hand and end cells with the
// raised-hand badge.
class ClassroomStage final : public QObject {
    Q_OBJECT
public:
    explicit ClassroomStage(ClassroomViewController &controller);

    // Builds the content into `root`.
    void buildUI(QWidget &root);

    QLabel &titleLabel() const { return *titleLabel_; }
    QLabel &connectionLabel() const { return *connectionLabel_; }
    QWidget &localVideoView() const { return *localVideoView_; }
    QWidget &remoteVideoView() const { return *remoteVideoView_; }
    QLabel &placeholderLabel() const { return *placeholderLabel_; }
    QWidget &panelBox() const { return *panelBox_; }
    MeetingNativeToastView &toast() const { return *toast_; }
    ControlCell &micCell() const { return *micCell_; }
    ControlCell &cameraCell() const { return *cameraCell_; }
    ControlCell &handCell() const { return *handCell_; }
    ControlCell &shareCell() const { return *shareCell_; }
    ControlCell &endCell() const { return *endCell_; }
    QLabel &handBadge() const { return *handBadge_; }

    // The title and connection texts from the controller.
    void refreshTopBar();
    void updateStagePlaceholder();
    // The hand cell and badge from the hand states: a participant's own hand, or for a host the
    // cell shown only while a participant's hand is up.
    void refreshHand();
    void placeToast();
    // The share stage around a receive view fills the stage in place of the cameras; dismissing
    // it gives the cameras back.
    void presentRemoteShare(QWidget *receiveView);
    void dismissRemoteShare();
    // Lays the stage out again now.
    void relayout();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ClassroomViewController &controller_;
    QLabel *titleLabel_ = nullptr;
    QLabel *connectionLabel_ = nullptr;
    QWidget *stageBox_ = nullptr;
    QWidget *localVideoView_ = nullptr;
    QWidget *remoteVideoView_ = nullptr;
    QLabel *placeholderLabel_ = nullptr;
    QWidget *panelBox_ = nullptr;
    MeetingNativeToastView *toast_ = nullptr;
    ControlCell *micCell_ = nullptr;
    ControlCell *cameraCell_ = nullptr;
    ControlCell *handCell_ = nullptr;
    ControlCell *endCell_ = nullptr;
    ControlCell *shareCell_ = nullptr;
    QWidget *receiveView_ = nullptr;
    QLabel *handBadge_ = nullptr;
};
