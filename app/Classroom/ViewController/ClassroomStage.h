#pragma once

#include "app/Classroom/ViewController/ClassroomStageLayout.h"
#include "app/Classroom/ViewController/ClassroomStageWall.h"

#include <QObject>

#include <memory>

class AnnotationToolRow;
class CameraOffPlaceholderView;
class ClassroomShareZoom;
class ClassroomVideosPanel;
class ClassroomViewController;
class ControlCell;
class InClassDockBackgroundView;
class MeetingNativeMemberWallView;
class MeetingNativeToastView;
class MoreMenuButton;
class QLabel;
class QWidget;
class SharePictureInputView;
class SpeakingMicBadgeView;

namespace Quorvane {
class ScreenAnnotation;
}

// The classroom window's content: the top bar's box, the rounded stage with the member wall, the
// camera views and their overlays, the received shared picture with its zoom (ClassroomShareZoom),
// the participant's videos panel (ClassroomVideosPanel), the side panel's box, the stage toast and
// the floating dock. `relayout` decides the stage's state from the class's state and places every
// view from the layout's constants; it runs on every resize of the window's content.
class ClassroomStage final : public QObject {
    Q_OBJECT
public:
    explicit ClassroomStage(ClassroomViewController &controller);
    ~ClassroomStage() override;

    // Builds the content into `root` once.
    void buildUI(QWidget &root);

    // The container the top bar view goes in.
    QWidget &topBarBox() const { return *topBarBox_; }
    QLabel &titleLabel() const { return *titleLabel_; }
    QLabel &connectionLabel() const { return *connectionLabel_; }
    QWidget &stageBox() const { return *stageBox_; }
    MeetingNativeMemberWallView &classroomWall() const { return *classroomWall_; }
    QWidget &localVideoView() const { return *localVideoView_; }
    QWidget &remoteVideoView() const { return *remoteVideoView_; }
    QWidget &remoteSecondaryView() const { return *remoteSecondaryView_; }
    QWidget &remotePlaceholderView() const { return *remotePlaceholderView_; }
    CameraOffPlaceholderView &remotePlaceholderAvatar() const { return *remotePlaceholderAvatar_; }
    CameraOffPlaceholderView &localCameraOffOverlay() const { return *localCameraOffOverlay_; }
    CameraOffPlaceholderView &remoteCameraOffOverlay() const { return *remoteCameraOffOverlay_; }
    SpeakingMicBadgeView &remoteMicBadge() const { return *remoteMicBadge_; }
    // The stage's text: the error that keeps the class from starting.
    QLabel &placeholderLabel() const { return *placeholderLabel_; }
    QWidget &panelBox() const { return *panelBox_; }
    MeetingNativeToastView &toast() const { return *toast_; }
    InClassDockBackgroundView &controlDock() const { return *controlDock_; }
    ControlCell &micCell() const { return *micCell_; }
    ControlCell &cameraCell() const { return *cameraCell_; }
    ControlCell &handCell() const { return *handCell_; }
    ControlCell &shareCell() const { return *shareCell_; }
    ControlCell &endCell() const { return *endCell_; }
    ControlCell &annotCell() const { return *annotCell_; }
    ControlCell &chatCell() const { return *chatCell_; }
    ControlCell &membersCell() const { return *membersCell_; }
    // The dock's "more" button and the column it sits in with its caption.
    MoreMenuButton &moreButton() const { return *moreButton_; }
    QWidget &moreStack() const { return *moreStack_; }
    QLabel &handBadge() const { return *handBadge_; }
    // The stage's top-left badges ("正在共享课件", "标注中") and the paused-share line; the share
    // parts show them.
    QLabel &shareBadge() const { return *shareBadge_; }
    QLabel &annotBadge() const { return *annotBadge_; }
    QLabel &sharePausedLabel() const { return *sharePausedLabel_; }
    SharePictureInputView &fullscreenTapView() const { return *fullscreenTapView_; }
    // The participant's annotation toolbar; none for a host.
    AnnotationToolRow *participantAnnotRow() const { return participantAnnotRow_; }
    ClassroomVideosPanel &videosPanel() const { return *videosPanel_; }
    ClassroomShareZoom &shareZoom() const { return *shareZoom_; }

    // The state the last layout put the stage in.
    ClassroomStageLayout::State state() const { return state_; }
    ClassroomStageLayout::Inputs layoutInputs() const;
    ClassroomStageFacts facts() const;

    // The class's annotation service: the participant's toolbar drives it and strokes follow the
    // picture's zoom and pan; none detaches. Not owned.
    void setAnnotationService(Quorvane::ScreenAnnotation *service);

    // Builds the share stage around the share service's receive view and shows it: a participant
    // sees the host's share with the videos panel, a host the participant's share over the stage.
    // The picture starts fitted, the panel expanded at its default place.
    void presentRemoteShare(QWidget *receiveView);
    // The remote share ended: back to the wall or the camera tiles.
    void dismissRemoteShare();
    // Places every view for the class's state and the window's size.
    void relayout();
    // Chooses the stage's trailing edge: the side panel's leading edge less the gap while the
    // panel shows in this window, the window's edge otherwise; nothing changes in share full
    // screen, which owns the stage's edges. Lays the window out again.
    void updateStagePanelReservation();
    bool stageToPanelTrailing() const { return stageToPanelTrailing_; }

    // The title and connection texts from the controller.
    void refreshTopBar();
    void updateStagePlaceholder();
    // The hand cell and badge from the hand states: a participant's own hand, or for a host the
    // cell shown only while a participant's hand is up.
    void refreshHand();
    void placeToast();
    void refreshCameraOffOverlays();
    void refreshRemoteMicBadge();
    void refreshSpeakingIndicators();
    void refreshRemoteSecondaryPip();
    void showStageWall();
    void hideStageWall();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildCameraViews();
    void buildDock(QWidget &root);
    void buildAnnotationToolbar(QWidget &root);
    void applyLayout();
    void layoutPanelState();
    void raiseIfVisible(QWidget &overlay, QWidget &container, bool visible);
    QWidget *wallVideo(const MeetingNativeWallPerson &person) const;

    ClassroomViewController &controller_;
    QWidget *root_ = nullptr;
    QWidget *topBarBox_ = nullptr;
    QLabel *titleLabel_ = nullptr;
    QLabel *connectionLabel_ = nullptr;
    QWidget *stageBox_ = nullptr;
    MeetingNativeMemberWallView *classroomWall_ = nullptr;
    QWidget *localVideoView_ = nullptr;
    QWidget *remoteVideoView_ = nullptr;
    QWidget *remoteSecondaryView_ = nullptr;
    QWidget *remotePlaceholderView_ = nullptr;
    CameraOffPlaceholderView *remotePlaceholderAvatar_ = nullptr;
    CameraOffPlaceholderView *localCameraOffOverlay_ = nullptr;
    CameraOffPlaceholderView *remoteCameraOffOverlay_ = nullptr;
    SpeakingMicBadgeView *remoteMicBadge_ = nullptr;
    QLabel *placeholderLabel_ = nullptr;
    QWidget *panelBox_ = nullptr;
    MeetingNativeToastView *toast_ = nullptr;
    InClassDockBackgroundView *controlDock_ = nullptr;
    ControlCell *micCell_ = nullptr;
    ControlCell *cameraCell_ = nullptr;
    ControlCell *handCell_ = nullptr;
    ControlCell *endCell_ = nullptr;
    ControlCell *shareCell_ = nullptr;
    ControlCell *annotCell_ = nullptr;
    ControlCell *chatCell_ = nullptr;
    ControlCell *membersCell_ = nullptr;
    MoreMenuButton *moreButton_ = nullptr;
    QWidget *moreStack_ = nullptr;
    QLabel *handBadge_ = nullptr;
    QWidget *stageBadgeStack_ = nullptr;
    QLabel *shareBadge_ = nullptr;
    QLabel *annotBadge_ = nullptr;
    QLabel *sharePausedLabel_ = nullptr;
    QWidget *dockScrim_ = nullptr;
    SharePictureInputView *fullscreenTapView_ = nullptr;
    AnnotationToolRow *participantAnnotRow_ = nullptr;
    std::unique_ptr<ClassroomVideosPanel> videosPanel_;
    std::unique_ptr<ClassroomShareZoom> shareZoom_;
    ClassroomStageLayout::State state_ = ClassroomStageLayout::State::wall;
    bool wallHostedLocalVideo_ = false;
    bool wallHostedRemoteVideo_ = false;
    Quorvane::ScreenAnnotation *annotation_ = nullptr;
    bool laidOut_ = false; // the first relayout ran: the controller's parts all exist
    bool stageToPanelTrailing_ = false;
};
