/*
 * Builds the classroom window's widgets in buildUI, then places, shows and stacks them from the
 * session's flags. relayout is the central pass: it sizes the top bar, stage and dock, lets
 * applyLayout pick one stage state and arrange the camera views, share picture, videos panel and
 * member wall for it, then raises what must stay on top. The refresh methods update single parts
 * between passes and read the session anew through facts(). The two camera views are shared:
 * showStageWall lends them to the wall's cards and hideStageWall takes them back. buildUI has to
 * run first, and several refreshes do nothing until the first relayout has set laidOut_.
 */
#include "app/Classroom/ViewController/ClassroomStage.h"

#include "app/Classroom/ClassroomViewController.h"
#include "app/Classroom/ViewController/ClassroomDanmaku.h"
#include "app/Classroom/ViewController/ClassroomLeaving.h"
#include "app/Classroom/ViewController/ClassroomRosterChat.h"
#include "app/Classroom/ViewController/ClassroomShareZoom.h"
#include "app/Classroom/ViewController/ClassroomVideosPanel.h"
#include "app/Classroom/ViewController/SharePictureInputView.h"
#include "app/RoomViews/MeetingNativeLiveLayerView.h"
#include "app/RoomViews/MeetingNativeMemberWallView.h"
#include "app/RoomViews/MeetingNativeToastView.h"
#include "app/RoomViews/Share/MeetingNativeShareStageView.h"
#include "app/Shared/AnnotationToolRow.h"
#include "app/Shared/CameraOffPlaceholderView.h"
#include "app/Shared/ControlCell.h"
#include "app/Shared/DragHandleView.h"
#include "app/Shared/IconOnlyButton.h"
#include "app/Shared/InClassDock.h"
#include "app/Shared/MoreMenuButton.h"
#include "app/Shared/SpeakingMicBadgeView.h"
#include "app/Shared/StageGradientView.h"
#include "app/Shared/Style/InClassTokens.h"
#include "app/Shared/VideosCapsuleContentView.h"
#include "app/Shared/VideosHeaderContentView.h"
#include "platform/base/DebugLog.h"
#include "sdk/Annotation/ScreenAnnotation.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainterPath>
#include <QRegion>
#include <QVBoxLayout>

using Quorvane::Role;
namespace L = ClassroomStageLayout;
using State = ClassroomStageLayout::State;

namespace {

// The disconnected case leaves the switch for the last return, so a value outside the listed
// states also gets a text. With no default label, the compiler can warn when a new state is added
// and not handled.
QString connectionText(Quorvane::ConnectionState state)
{
    switch (state) {
    case Quorvane::ConnectionState::connected:
        return QStringLiteral("已连接");
    case Quorvane::ConnectionState::connecting:
        return QStringLiteral("连接中");
    case Quorvane::ConnectionState::reconnecting:
        return QStringLiteral("重连中");
    case Quorvane::ConnectionState::failed:
        return QStringLiteral("连接失败");
    case Quorvane::ConnectionState::disconnected:
        break;
    }
    return QStringLiteral("未连接");
}

// Plain text is set because QLabel guesses the format otherwise, and a title holding markup would
// be rendered as rich text.
QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The object name doubles as the stylesheet selector, which keeps the grey background on this
// widget and off the overlays and badges placed inside it.
QWidget *cameraView(const char *name, QWidget *parent)
{
    auto *view = new QWidget(parent);
    view->setObjectName(QLatin1String(name));
    view->setAttribute(Qt::WA_StyledBackground);
    view->setStyleSheet(QStringLiteral("QWidget#%1 { background: rgb(31, 31, 31); }").arg(QLatin1String(name)));
    return view;
}

// Comes back hidden, so the caller shows it when its condition holds. QColor::name() gives
// #rrggbb, so an alpha value in ink would be lost.
QLabel *badgeLabel(const QString &text, QWidget *parent, const QColor &ink)
{
    auto *badge = plainLabel(text, parent);
    badge->setAlignment(Qt::AlignCenter);
    badge->setMinimumHeight(22);
    badge->setStyleSheet(QStringLiteral("color: %1; background: rgba(13, 26, 38, 217); border-radius: 5px; "
                                        "font-size: 12px; padding: 0 6px;")
                             .arg(ink.name()));
    badge->hide();
    return badge;
}

// The layout code works in fractions of a pixel and widgets take whole ones; toRect rounds, so a
// left edge of 10.4 becomes 10.
void setGeometry(QWidget &view, const QRectF &frame)
{
    view.setGeometry(frame.toRect());
}

} // namespace

// Creates the two helpers but no widgets. Both helpers get a reference to a stage that is still
// being constructed.
ClassroomStage::ClassroomStage(ClassroomViewController &controller)
    : controller_(controller)
    , videosPanel_(std::make_unique<ClassroomVideosPanel>(controller, *this))
    , shareZoom_(std::make_unique<ClassroomShareZoom>(controller, *this))
{}

// Defined here, where ClassroomVideosPanel and ClassroomShareZoom are complete types, as the
// unique_ptr members need that to delete them.
ClassroomStage::~ClassroomStage() = default;

// Creation order is the first stacking order, since a later sibling stands above an earlier one:
// stage, comments, side panel, dock, toolbar, toast. The session's role must be settled before the
// call, because the camera views, the dock and the toolbar are built for it.
void ClassroomStage::buildUI(QWidget &root)
{
    root_ = &root;
    root.setAttribute(Qt::WA_StyledBackground);
    root.setObjectName(QStringLiteral("classroomRoot"));
    root.setStyleSheet(QStringLiteral("QWidget#classroomRoot { background: %1; }").arg(InClassTokens::shell().name()));

    // The top bar view fills this box; the title and connection texts stay as plain values.
    topBarBox_ = new QWidget(&root);
    topBarBox_->setObjectName(QStringLiteral("topBarBox"));
    titleLabel_ = plainLabel(controller_.title(), &root);
    connectionLabel_ = plainLabel(QString(), &root);
    titleLabel_->hide();
    connectionLabel_->hide();

    auto *stage = new StageGradientView(stageGradient, &root);
    stageBox_ = stage;
    stageBox_->setObjectName(QStringLiteral("classroomStage"));
    classroomWall_ = new MeetingNativeMemberWallView(meetingMemberWall, stageBox_);
    classroomWall_->setObjectName(QStringLiteral("classroomWall"));
    classroomWall_->hide();
    // The wall gets the widget for a person's card through this callback, so wallVideo decides
    // which of the two camera views goes where.
    classroomWall_->videoProvider = [this](const MeetingNativeWallPerson &person) { return wallVideo(person); };
    buildCameraViews();

    placeholderLabel_ = plainLabel(QString(), stageBox_);
    placeholderLabel_->setObjectName(QStringLiteral("stagePlaceholderLabel"));
    placeholderLabel_->setAlignment(Qt::AlignCenter);
    placeholderLabel_->setStyleSheet(QStringLiteral("color: rgb(115, 115, 115); font-size: 15px;"));
    placeholderLabel_->hide();
    handBadge_ = plainLabel(QStringLiteral("已举手"), stageBox_);
    handBadge_->setAlignment(Qt::AlignCenter);
    handBadge_->setMinimumHeight(20);
    handBadge_->setStyleSheet(QStringLiteral("color: white; background: rgb(242, 84, 97); border-radius: 4px; "
                                             "font-size: 12px; font-weight: 500; padding: 0 6px;"));
    handBadge_->hide();

    stageBadgeStack_ = new QWidget(stageBox_);
    auto *badges = new QVBoxLayout(stageBadgeStack_);
    badges->setContentsMargins(0, 0, 0, 0);
    badges->setSpacing(6);
    // SetFixedSize makes the box follow its layout's size hint. A hidden badge takes no room, and
    // relayout has to move the box but not size it.
    badges->setSizeConstraint(QLayout::SetFixedSize);
    shareBadge_ = badgeLabel(QStringLiteral("正在共享课件"), stageBadgeStack_, QColor::fromRgbF(0.78f, 0.9f, 1));
    annotBadge_ = badgeLabel(QStringLiteral("标注中"), stageBadgeStack_, InClassTokens::tealBright());
    badges->addWidget(shareBadge_, 0, Qt::AlignLeft);
    badges->addWidget(annotBadge_, 0, Qt::AlignLeft);
    sharePausedLabel_ = plainLabel(QStringLiteral("已关闭视频流 · 节省带宽与视频时长"), stageBox_);
    sharePausedLabel_->setObjectName(QStringLiteral("sharePausedLabel"));
    sharePausedLabel_->setStyleSheet(QStringLiteral("color: rgb(217, 217, 217); font-size: 18px; font-weight: 500;"));
    sharePausedLabel_->hide();

    videosPanel_->build(*stageBox_);
    fullscreenTapView_ = new SharePictureInputView(stageBox_);
    fullscreenTapView_->setObjectName(QStringLiteral("fullscreenTapView"));
    fullscreenTapView_->hide();
    // The callbacks below hold the stage through a QPointer, which turns null when the stage is
    // destroyed, so a late pan or pinch does nothing.
    QPointer<ClassroomStage> self(this);
    fullscreenTapView_->onPan = [self](QPointF delta) {
        if (self)
            self->shareZoom_->onPan(delta);
    };
    fullscreenTapView_->onMagnify = [self](double factor, QPointF point) {
        if (self)
            self->shareZoom_->onMagnify(factor, point, *self->fullscreenTapView_);
    };

    dockScrim_ = new DockScrimView(stageBox_);
    dockScrim_->setObjectName(QStringLiteral("dockScrim"));

    // The bullet comments fly over everything on the stage, below the side panel, toast and dock.
    controller_.danmaku().attachStageLayer(root);
    panelBox_ = new QWidget(&root);
    panelBox_->setObjectName(QStringLiteral("panelBox"));
    panelBox_->hide();
    buildDock(root);
    buildAnnotationToolbar(root);
    toast_ = new MeetingNativeToastView(meetingToast, &root);
    toast_->hide();
    // Resizes of the root reach relayout through eventFilter, though not before the first layout
    // has been made.
    root.installEventFilter(this);

    // Fills in the starting texts and the hand's state. This has to follow the building of the
    // dock and camera views, which refreshHand touches; laidOut_ is still unset, so no layout
    // starts from here.
    refreshTopBar();
    refreshHand();
}

// The camera-off overlays, the microphone badge and the second camera's view are children of the
// camera views, so they travel along when a view moves into a wall card. The remote placeholder is
// a sibling on the stage instead, and can therefore show while the remote view is hidden.
void ClassroomStage::buildCameraViews()
{
    const Role role = controller_.session().role;
    // The remote side is taken to be the opposite role: a host sees a participant there, anyone
    // else sees the host.
    const Role other = role == Role::host ? Role::participant : Role::host;
    localVideoView_ = cameraView("localVideoView", stageBox_);
    remoteVideoView_ = cameraView("remoteVideoView", stageBox_);
    remoteVideoView_->hide();
    remoteSecondaryView_ = new QWidget(remoteVideoView_);
    remoteSecondaryView_->setObjectName(QStringLiteral("remoteSecondaryView"));
    remoteSecondaryView_->setAttribute(Qt::WA_StyledBackground);
    remoteSecondaryView_->setStyleSheet(QStringLiteral("QWidget#remoteSecondaryView { background: rgb(15, 15, 15); "
                                                       "border: 1px solid rgba(255, 255, 255, 140); "
                                                       "border-radius: 10px; }"));
    remoteSecondaryView_->hide();
    remotePlaceholderView_ = cameraView("remotePlaceholderView", stageBox_);
    remotePlaceholderAvatar_ =
        new CameraOffPlaceholderView(ClassroomStageWall::genericName(other), QStringLiteral("未进入教室"), false,
                                     cameraOffPlaceholder, remotePlaceholderView_);
    remotePlaceholderView_->hide();
    const QString hint = QStringLiteral("已关闭摄像头");
    localCameraOffOverlay_ = new CameraOffPlaceholderView(ClassroomStageWall::genericName(role), hint, true,
                                                          cameraOffPlaceholder, localVideoView_);
    remoteCameraOffOverlay_ = new CameraOffPlaceholderView(ClassroomStageWall::genericName(other), hint, true,
                                                           cameraOffPlaceholder, remoteVideoView_);
    localCameraOffOverlay_->hide();
    remoteCameraOffOverlay_->hide();
    remoteMicBadge_ = new SpeakingMicBadgeView(true, speakingBadge, remoteVideoView_);
    remoteMicBadge_->hide();
    // No layout manages the children of these views, so eventFilter watches their resizes and fits
    // the overlays to the new size.
    for (QWidget *view : {localVideoView_, remoteVideoView_, remotePlaceholderView_})
        view->installEventFilter(this);
}

// The hand cell is built for both roles and refreshHand decides when a host sees it. The dock's
// width follows its visible cells, so showing or hiding one calls for a new relayout.
void ClassroomStage::buildDock(QWidget &root)
{
    controlDock_ = new InClassDockBackgroundView(&root);
    controlDock_->setObjectName(QStringLiteral("controlDock"));
    const auto &size = InClassTokens::ControlSize::dock;
    InClassDock::style(*controlDock_, size, InClassDock::Variant::glass);
    controlDock_->setShowsShadowPath(true);
    auto *row = new QHBoxLayout(controlDock_);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(4);
    const bool host = controller_.session().role == Role::host;
    const auto cell = [&](InClassIcon icon, const QString &title) {
        return new ControlCell(icon, title, size, controlCell, controlDock_);
    };
    micCell_ = cell(InClassIcon::mic, QStringLiteral("麦克风"));
    cameraCell_ = cell(InClassIcon::cam, QStringLiteral("摄像头"));
    shareCell_ = cell(InClassIcon::share, QStringLiteral("共享屏幕"));
    annotCell_ = cell(InClassIcon::pen, QStringLiteral("标注"));
    chatCell_ = cell(InClassIcon::chat, QStringLiteral("消息"));
    handCell_ = cell(InClassIcon::hand, QStringLiteral("举手"));
    membersCell_ = cell(InClassIcon::users, QStringLiteral("成员"));
    endCell_ = cell(InClassIcon::end, host ? QStringLiteral("结束") : QStringLiteral("离开"));
    // The end cell is left out of this loop because it stands last, after the divider.
    for (ControlCell *c : {micCell_, cameraCell_, shareCell_, annotCell_, chatCell_, handCell_, membersCell_})
        row->addWidget(c, 0, Qt::AlignVCenter);
    moreButton_ = new MoreMenuButton;
    auto *moreLabel = new QLabel(QStringLiteral("更多"));
    configureMoreBarButton(*moreButton_, *moreLabel, size);
    moreStack_ = moreBarStack(*moreButton_, *moreLabel);
    moreStack_->setParent(controlDock_);
    row->addWidget(moreStack_, 0, Qt::AlignVCenter);
    row->addSpacing(6);
    auto *divider = new QWidget(controlDock_);
    divider->setObjectName(QStringLiteral("dockDivider"));
    divider->setFixedSize(1, 36);
    // autoFillBackground paints the palette's Window colour, which is why the divider's colour
    // goes into that role below.
    divider->setAutoFillBackground(true);
    QPalette palette = divider->palette();
    palette.setColor(QPalette::Window, InClassTokens::dockDivider());
    divider->setPalette(palette);
    row->addWidget(divider, 0, Qt::AlignVCenter);
    row->addSpacing(6);
    row->addWidget(endCell_, 0, Qt::AlignVCenter);
}

// For a host this returns early and participantAnnotRow_ stays unset, so the layout code has to
// test it before use.
void ClassroomStage::buildAnnotationToolbar(QWidget &root)
{
    if (controller_.session().role != Role::participant)
        return;
    // Every action reaches the annotation service of the moment, when there is one.
    QPointer<ClassroomStage> self(this);
    // Wraps a member function of the service as a button action. The service is looked up when the
    // button is pressed, so a later setAnnotationService takes effect without building the row
    // again.
    const auto onService = [self](void (Quorvane::ScreenAnnotation::*call)()) {
        return [self, call] {
            if (self && self->annotation_)
                (self->annotation_->*call)();
        };
    };
    participantAnnotRow_ = new AnnotationToolRow(
        false, Quorvane::AnnotationTool::pen, InClassTokens::TraySize::regular,
        onService(&Quorvane::ScreenAnnotation::undo), onService(&Quorvane::ScreenAnnotation::redo),
        onService(&Quorvane::ScreenAnnotation::clear), onService(&Quorvane::ScreenAnnotation::deleteSelected),
        annotationRow, &root);
    participantAnnotRow_->setObjectName(QStringLiteral("participantAnnotToolbar"));
    participantAnnotRow_->onToolChanged = [self](Quorvane::AnnotationTool tool) {
        if (!self || !self->annotation_)
            return;
        self->annotation_->setTool(tool);
        // Typing needs the keyboard: the classroom's window comes forward for the text tool.
        if (tool == Quorvane::AnnotationTool::text && self->controller_.session().annotating)
            self->root_->window()->activateWindow();
    };
    participantAnnotRow_->onColorChanged = [self](const QColor &color) {
        if (self && self->annotation_)
            self->annotation_->setColor(color);
    };
    participantAnnotRow_->onStrokeWidthChanged = [self](double width) {
        if (self && self->annotation_)
            self->annotation_->setStrokeWidth(width);
    };
    participantAnnotRow_->hide();
}

// Null is accepted: the toolbar's actions then do nothing. The zoom part gets the same pointer so
// that both work with one service.
void ClassroomStage::setAnnotationService(Quorvane::ScreenAnnotation *service)
{
    annotation_ = service;
    shareZoom_->setAnnotationService(service);
}

// Gathers the few flags that decide the stage's state. Whether a receive view exists is asked of
// the zoom part and not of the session, so a share flag and the view itself are passed as separate
// facts.
ClassroomStageLayout::Inputs ClassroomStage::layoutInputs() const
{
    const ClassroomSession &s = controller_.session();
    L::Inputs in;
    in.role = s.role;
    in.screenSharing = s.screenSharing;
    in.hostRemoteShareDisplayed = s.hostRemoteShareDisplayed;
    in.hostVideosMovedToShareUi = s.hostVideosMovedToShareUi;
    in.shareFullscreen = s.shareFullscreen;
    in.hasRemoteScreenView = shareZoom_->remoteScreenView() != nullptr;
    return in;
}

// Takes a fresh snapshot on each call. The session can change between two calls, so a method that
// makes several related decisions should keep one result and reuse it, as refreshCameraOffOverlays
// does.
ClassroomStageFacts ClassroomStage::facts() const
{
    const ClassroomSession &s = controller_.session();
    const ClassroomLaunch &launch = controller_.launch();
    ClassroomStageFacts f;
    f.role = s.role;
    f.uid = launch.uid;
    // Trimming turns a name made of spaces into an empty one, so it can be treated as missing.
    f.hostName = launch.hostName.trimmed();
    f.participantName = launch.participantName.trimmed();
    f.micOn = controller_.media().micOnState();
    f.cameraOn = controller_.media().cameraOnState();
    f.handRaised = s.handRaised;
    f.remoteUids = s.remoteUids;
    f.remoteRoles = s.remoteRoles;
    f.remoteMicMuted = s.remoteMicMuted;
    f.remoteHandRaised = s.remoteHandRaised;
    f.remoteCameraOff = s.remoteCameraOffState;
    f.speakingUids = s.speakingUids;
    f.lastSpokeAtMs = s.lastSpokeAtMs;
    f.remoteJoinedOnce = s.remoteJoinedOnce;
    f.stageErrorText = s.stageErrorText;
    f.screenSharing = s.screenSharing;
    f.hostRemoteShareDisplayed = s.hostRemoteShareDisplayed;
    f.hostVideosMovedToShareUi = s.hostVideosMovedToShareUi;
    f.shareFullscreen = s.shareFullscreen;
    f.participantVideosCollapsed = videosPanel_->collapsed();
    // Without room data the second camera counts as allowed; with a room, its own dualCamera
    // feature decides.
    f.dualCameraAllowed = !launch.room || launch.room->features.dualCamera;
    f.remoteSecondaryAvailable = s.remoteSecondaryAvailable;
    f.hasLeft = s.hasLeft;
    return f;
}

// With no view, or before buildUI, nothing changes, not even the session's flags. The flag is set
// ahead of relayout because layoutInputs reads it there to choose the state.
void ClassroomStage::presentRemoteShare(QWidget *receiveView)
{
    if (!receiveView || !stageBox_)
        return;
    ClassroomSession &s = controller_.session();
    if (s.role == Role::participant)
        s.screenSharing = true;
    else
        s.hostRemoteShareDisplayed = true;
    // Zoom, pan and panel settings of an earlier share are cleared before the new view is
    // installed, so the new picture does not start with them.
    shareZoom_->state().reset();
    videosPanel_->resetForNewShare();
    shareZoom_->install(*receiveView, *stageBox_);
    relayout();
}

// Clears the role's flag and lays out again. The receive view is not removed from the zoom part
// here; the state chosen next decides what is shown.
void ClassroomStage::dismissRemoteShare()
{
    ClassroomSession &s = controller_.session();
    if (s.role == Role::participant)
        s.screenSharing = false;
    else
        s.hostRemoteShareDisplayed = false;
    relayout();
}

void ClassroomStage::relayout()
{
    if (!root_)
        return;
    // Set before the work below, since applyLayout calls refresh methods that return at once while
    // this is false.
    laidOut_ = true;
    const ClassroomSession &s = controller_.session();
    // The toast's height depends on its width because its text can wrap, so it is asked for at the
    // preferred width. A host has no toolbar and passes an empty size for it.
    const QSizeF toastSize(toast_->sizeHint().width(), toast_->heightForWidth(toast_->sizeHint().width()));
    const QSizeF toolbarSize = participantAnnotRow_ ? QSizeF(participantAnnotRow_->sizeHint()) : QSizeF();
    const L::WindowFrames frames = L::windowFrames(root_->size(), stageToPanelTrailing_, s.shareFullscreen,
                                                   controlDock_->sizeHint(), toastSize, toolbarSize);
    setGeometry(*topBarBox_, frames.topBar);
    setGeometry(*stageBox_, frames.stage);
    // A panel box in the floating chat window is that window's to place.
    if (panelBox_->parentWidget() == root_)
        setGeometry(*panelBox_, frames.panelBox);
    setGeometry(*controlDock_, frames.dock);
    InClassDock::updateShadowPath(*controlDock_);
    // placeToast reads the geometry of the dock and the stage, so it must come after both have
    // been set.
    placeToast();
    if (participantAnnotRow_) {
        setGeometry(*participantAnnotRow_, frames.annotationToolbar);
        const bool compact = L::toolbarCompact(root_->width());
        if (compact != participantAnnotRow_->isCompact())
            participantAnnotRow_->setCompact(compact);
    }
    fullscreenTapView_->setGeometry(stageBox_->rect());
    // The stage's rounded corners clip everything on it; full screen has square edges.
    QPainterPath rounded;
    rounded.addRoundedRect(QRectF(stageBox_->rect()), s.shareFullscreen ? 0 : 20, s.shareFullscreen ? 0 : 20);
    // QRegion takes no curves, so the rounded path is flattened into a polygon of whole points
    // first. A widget's mask clips its children as well.
    stageBox_->setMask(QRegion(rounded.toFillPolygon().toPolygon()));
    // The comment layer is attached to the root and not to the stage, so the stage's mask does not
    // reach it. It gets the same geometry and its own copy of the mask.
    MeetingNativeLiveLayerView &comments = controller_.danmaku().stageLayer();
    comments.setGeometry(stageBox_->geometry());
    comments.setMask(stageBox_->mask());
    // Covers the lowest 120 pixels of the stage: at a height of 700 it starts at 580.
    dockScrim_->setGeometry(0, stageBox_->height() - 120, stageBox_->width(), 120);
    dockScrim_->raise();
    // Needs the stage's new size, and raises camera views and panel parts itself. That is why the
    // badges, dock, toolbar and toast are raised after it; the other way round they could end up
    // covered.
    applyLayout();
    sharePausedLabel_->adjustSize();
    sharePausedLabel_->move((stageBox_->width() - sharePausedLabel_->width()) / 2, 24);
    // The participant's zoom bar holds the stage's top-left corner while it shows: the badges
    // stand under it rather than over its buttons.
    const QWidget *zoomBar = shareZoom_->zoomBar();
    // isVisibleTo asks whether the bar would show once the stage does, so the answer is also right
    // before the window has appeared.
    const bool underBar = zoomBar && zoomBar->isVisibleTo(stageBox_);
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1 before the gap of 6.
    // A bar at y 10 with height 32 has bottom 41 and puts the badges at 48; without a bar they
    // stand at 10.
    stageBadgeStack_->move(10, underBar ? zoomBar->geometry().bottom() + 1 + 6 : 10);
    stageBadgeStack_->raise();
    controlDock_->raise();
    if (participantAnnotRow_)
        participantAnnotRow_->raise();
    toast_->raise();
}

// Full screen keeps the last reservation untouched. It has to be worked out again by a call after
// full screen ends if the panel changed meanwhile.
void ClassroomStage::updateStagePanelReservation()
{
    if (!root_ || controller_.session().shareFullscreen)
        return;
    // The stage gives room only to a side panel that really sits in this window.
    stageToPanelTrailing_ = controller_.rosterChat().panelVisible() && panelBox_->parentWidget() == root_;
    relayout();
}

// Three states finish inside the switch: the host's view of a share, the wall, and the host's
// views in the share window. The others go on to the common end, which places the shared picture,
// the hand badge and the placeholders. A new state has to settle the visibility of whatever the
// previous one may have left showing.
void ClassroomStage::applyLayout()
{
    refreshRemoteMicBadge();
    const L::Inputs in = layoutInputs();
    state_ = L::state(in);
    QWidget *screen = shareZoom_->remoteScreenView();
    QWidget *shareStage = shareZoom_->shareStageView();
    // Tolerates a missing view or share stage. Showing also raises the share stage, so anything
    // meant to lie over the picture must be raised after this call.
    const auto showShare = [&](bool shown) {
        if (screen)
            screen->setVisible(shown);
        if (shareStage) {
            shareStage->setVisible(shown);
            if (shown)
                shareStage->raise();
        }
    };
    // The panel is four separate widgets without a common parent to hide, so they are hidden one
    // by one.
    const auto hidePanel = [&] {
        videosPanel_->grip().hide();
        videosPanel_->header().hide();
        videosPanel_->capsule().hide();
        videosPanel_->cardBody().hide();
    };
    const QSizeF stage = stageBox_->size();
    switch (state_) {
    case State::hostShowsShare:
        quorvaneDebugLog(QStringLiteral("host: 舞台走参会者共享分支(rsvHidden=%1 stage=%2x%3 subviews=%4)")
                             .arg(screen->isHidden() ? QStringLiteral("true") : QStringLiteral("false"))
                             .arg(stage.width())
                             .arg(stage.height())
                             .arg(stageBox_->children().size()));
        // Taken down first, so that camera views lent to the wall are back on the stage before
        // they are hidden.
        hideStageWall();
        localVideoView_->hide();
        remoteVideoView_->hide();
        remotePlaceholderView_->hide();
        hidePanel();
        showShare(true);
        shareZoom_->layoutSharedPicture();
        refreshCameraOffOverlays();
        return;
    case State::wall:
        showShare(false);
        remotePlaceholderView_->hide();
        hidePanel();
        handBadge_->hide();
        // The frame is set before refreshCameraOffOverlays fills the wall. The camera views are
        // not touched in this branch, because showStageWall decides their visibility from whether
        // a card took them.
        setGeometry(*classroomWall_, L::wallFrame(stage));
        updateStagePlaceholder();
        refreshCameraOffOverlays(); // shows the wall
        placeholderLabel_->raise();
        return;
    // The camera views are neither placed nor hidden here, as they may sit in another window.
    // hideStageWall respects that too: it takes back just those views that have no parent.
    case State::hostViewsInShareWindow:
        hideStageWall();
        updateStagePlaceholder();
        refreshCameraOffOverlays();
        return;
    case State::shareFullscreen:
        hideStageWall();
        hidePanel();
        remoteVideoView_->hide();
        localVideoView_->hide();
        showShare(true);
        break;
    case State::cameraTiles: {
        hideStageWall();
        hidePanel();
        showShare(false);
        const L::CameraTiles tiles = L::cameraTiles(stage);
        remoteVideoView_->show();
        setGeometry(*remoteVideoView_, tiles.remote);
        localVideoView_->show();
        setGeometry(*localVideoView_, tiles.local);
        // The local tile goes on top, so it stays in sight wherever the two tiles overlap.
        localVideoView_->raise();
        break;
    }
    case State::participantSharePanel:
        hideStageWall();
        // Comes before layoutPanelState because it raises the share stage; the panel then raises
        // its own parts over the picture.
        showShare(true);
        layoutPanelState();
        break;
    }
    shareZoom_->layoutSharedPicture();
    // The badge belongs to the participant's hand: a participant has it on the own camera view, a
    // host relates it to the remote one. This step can hide the badge but does not show it;
    // refreshHand does that.
    const bool anchorHidden = in.role == Role::participant ? localVideoView_->isHidden() : remoteVideoView_->isHidden();
    if (anchorHidden)
        handBadge_->hide();
    QWidget *anchor = in.role == Role::host ? stageBox_ : localVideoView_;
    // The badge is a child of the stage, so the camera view's position there can be used directly.
    // A local view at (600, 400) puts it at (608, 406); for a host it stands at (8, 6) of the
    // stage.
    const QPoint at = anchor == stageBox_ ? QPoint(8, 6) : anchor->geometry().topLeft() + QPoint(8, 6);
    handBadge_->adjustSize();
    handBadge_->move(at);
    handBadge_->raise();
    updateStagePlaceholder();
    refreshCameraOffOverlays();
    // updateStagePlaceholder may just have raised the remote placeholder, so the grip is brought
    // to the front again.
    if (state_ == State::participantSharePanel)
        videosPanel_->grip().raise();
    if (QWidget *bar = shareZoom_->zoomBar(); bar && bar->isVisible())
        bar->raise();
}

void ClassroomStage::layoutPanelState()
{
    ClassroomVideosPanel &panel = *videosPanel_;
    // Must come first, because the grip's geometry and the panel's origin are read below.
    panel.reposition();
    const bool collapsed = panel.collapsed();
    const bool hasRemote = !controller_.session().remoteUids.empty();
    panel.grip().show();
    panel.header().setVisible(!collapsed);
    panel.capsule().setVisible(collapsed);
    panel.cardBody().setVisible(!collapsed);
    if (collapsed) {
        // Collapsed views shrink to an empty frame just under the grip. A grip at y 20 with height
        // 30 has its last row at 49, so the 1 added gives 50.
        const QRectF below(panel.grip().geometry().bottomLeft() + QPointF(0, 1), QSizeF(0, 0));
        for (QWidget *view : {remoteVideoView_, localVideoView_, remotePlaceholderView_}) {
            view->hide();
            setGeometry(*view, below);
        }
        setGeometry(panel.cardBody(), below);
    } else {
        const L::Card card = L::card(panel.origin());
        setGeometry(panel.cardBody(), card.body);
        // Without a remote party the remote view stays hidden. The placeholder gets the same
        // frame, and updateStagePlaceholder decides whether it shows there.
        remoteVideoView_->setVisible(hasRemote);
        setGeometry(*remoteVideoView_, card.remoteVideo);
        setGeometry(*remotePlaceholderView_, card.remoteVideo);
        localVideoView_->show();
        setGeometry(*localVideoView_, card.localVideo);
        // The card's body is raised first, then the views over it, then the grip over them;
        // another order would let the body cover the pictures.
        panel.cardBody().raise();
        for (QWidget *view : {remoteVideoView_, remotePlaceholderView_, localVideoView_})
            view->raise();
    }
    panel.grip().raise();
}

void ClassroomStage::refreshTopBar()
{
    titleLabel_->setText(controller_.title());
    connectionLabel_->setText(connectionText(controller_.session().connectionState));
}

void ClassroomStage::updateStagePlaceholder()
{
    if (!laidOut_) {
        // Before the first layout only the error text can be known.
        const auto &error = controller_.session().stageErrorText;
        placeholderLabel_->setText(error.value_or(QString()));
        placeholderLabel_->setVisible(error.has_value());
        return;
    }
    const ClassroomStageWall::Placeholder p = ClassroomStageWall::placeholder(facts());
    placeholderLabel_->setVisible(p.stageText.has_value());
    if (p.stageText) {
        placeholderLabel_->setText(*p.stageText);
        // The label must have its new size before it is centred: 200 wide on a stage of 1000 gives
        // x 400.
        placeholderLabel_->adjustSize();
        placeholderLabel_->move((stageBox_->width() - placeholderLabel_->width()) / 2,
                                (stageBox_->height() - placeholderLabel_->height()) / 2);
        placeholderLabel_->raise();
    }
    remotePlaceholderView_->setVisible(p.showRemote);
    if (p.showRemote) {
        remotePlaceholderAvatar_->update(p.name, p.hint, p.subHint);
        remotePlaceholderAvatar_->setGeometry(remotePlaceholderView_->rect());
        remotePlaceholderView_->raise();
    }
}

// The host sees the participant's hand and has the cell only while it is raised; the participant
// has the cell permanently, lit while the own hand is up.
void ClassroomStage::refreshHand()
{
    const ClassroomSession &session = controller_.session();
    if (session.role == Role::host) {
        const bool raised = session.remoteHandRaised;
        // True when the cell is about to appear or disappear: hidden and raised, or shown and not
        // raised. It has to be read before setVisible changes the answer. A full relayout also
        // refreshes the wall, so the wall alone is refreshed when the cell stays as it was.
        const bool cellCame = handCell_->isHidden() == raised;
        handCell_->setVisible(raised);
        handCell_->label()->setText(QStringLiteral("参会者举手"));
        handCell_->setState(raised ? InClassControlState::on : InClassControlState::normal);
        handCell_->setUnread(raised);
        // isVisible also needs the parents to be on screen, unlike the isHidden test used for the
        // participant below.
        handBadge_->setVisible(raised && remoteVideoView_->isVisible() && state_ != State::wall);
        // The dock takes the width of its cells: one more or less places it again.
        if (laidOut_ && cellCame)
            relayout();
        else if (laidOut_ && state_ == State::wall)
            showStageWall();
        return;
    }
    handCell_->setVisible(true);
    handCell_->setState(session.handRaised ? InClassControlState::on : InClassControlState::normal);
    handBadge_->setVisible(session.handRaised && state_ != State::wall && !localVideoView_->isHidden());
    // On the wall the hand shows on the person's card.
    if (laidOut_ && state_ == State::wall)
        showStageWall();
}

void ClassroomStage::placeToast()
{
    if (!root_)
        return;
    // Over the dock's middle: beside an open panel it keeps to the stage as the dock does.
    const QRectF dock = controlDock_->geometry();
    // With a panel open beside the stage the limit comes from the stage: 800 wide allows a toast
    // of 640, while a full window of 1200 allows 960.
    const double room =
        stageToPanelTrailing_ && !controller_.session().shareFullscreen ? stageBox_->width() : root_->width();
    const int width = std::min(toast_->sizeHint().width(), int(0.8 * room));
    // Asked for again at the limited width, because a narrower toast may wrap its text into more
    // lines.
    const int height = toast_->heightForWidth(width);
    toast_->setGeometry(int(dock.center().x() - width / 2.0), int(dock.top() - L::toastGap - height), width, height);
    toast_->raise();
}

// The overlay must be a child of the container: it takes the container's inner rectangle, and the
// front position is read from the container's list of children. Qt keeps the frontmost child last
// there, so an overlay already in front is not restacked.
void ClassroomStage::raiseIfVisible(QWidget &overlay, QWidget &container, bool visible)
{
    overlay.setVisible(visible);
    if (!visible)
        return;
    overlay.setGeometry(container.rect());
    if (container.children().last() != &overlay)
        overlay.raise();
}

void ClassroomStage::refreshCameraOffOverlays()
{
    if (!laidOut_)
        return;
    const ClassroomStageFacts f = facts();
    const QString hint = QStringLiteral("已关闭摄像头");
    localCameraOffOverlay_->update(ClassroomStageWall::genericName(f.role), hint, std::nullopt);
    remoteCameraOffOverlay_->update(
        ClassroomStageWall::genericName(f.role == Role::host ? Role::participant : Role::host), hint, std::nullopt);
    raiseIfVisible(*localCameraOffOverlay_, *localVideoView_, !f.cameraOn);
    raiseIfVisible(*remoteCameraOffOverlay_, *remoteVideoView_, f.remoteCameraOff);
    // The wall's cards depend on the same camera facts, so it is configured again here. In the
    // wall state this call is what first brings it up.
    if (f.wallShown())
        showStageWall();
    // These two follow the overlays on purpose: the remote overlay may just have been raised over
    // the whole view, and the badge and small picture have to stand above it.
    refreshRemoteMicBadge();
    refreshRemoteSecondaryPip();
}

void ClassroomStage::refreshRemoteMicBadge()
{
    if (!laidOut_)
        return;
    const ClassroomStageFacts f = facts();
    // The new values go in before the state is read. An unknown state hides the badge instead of
    // showing a guess.
    remoteMicBadge_->update(ClassroomStageWall::remoteMicOn(f), ClassroomStageWall::remoteSpeaking(f));
    if (remoteMicBadge_->state() == SpeakingMicBadgeView::State::unknown) {
        remoteMicBadge_->hide();
        return;
    }
    remoteMicBadge_->show();
    remoteMicBadge_->adjustSize();
    remoteMicBadge_->move(6, 6);
    remoteMicBadge_->raise();
}

// The dock's microphone cell is touched only when the speaking state flips, so repeated calls with
// the same result cause no extra work there.
void ClassroomStage::refreshSpeakingIndicators()
{
    if (!laidOut_)
        return;
    const bool speaking = ClassroomStageWall::localSpeaking(facts());
    if (micCell_->speaking() != speaking)
        micCell_->setSpeaking(speaking);
    refreshRemoteMicBadge();
}

void ClassroomStage::refreshRemoteSecondaryPip()
{
    const bool shown = ClassroomStageWall::secondaryCameraShown(facts(), remoteVideoView_->isVisible());
    remoteSecondaryView_->setVisible(shown);
    if (!shown)
        return;
    // The small picture takes 30 percent of the remote view's width in a 4:3 shape, 8 pixels from
    // the top and right. A view 400 wide gives 120 by 90 at x 272.
    const double width = 0.3 * remoteVideoView_->width();
    remoteSecondaryView_->setGeometry(QRectF(remoteVideoView_->width() - 8 - width, 8, width, 0.75 * width).toRect());
    remoteSecondaryView_->raise();
}

// Hands the wall one of the stage's own camera views, or null for a person whose card has no
// picture. The views stay members of the stage, which gets them back through hideStageWall.
QWidget *ClassroomStage::wallVideo(const MeetingNativeWallPerson &person) const
{
    switch (ClassroomStageWall::videoFor(person, facts())) {
    case ClassroomStageWall::WallVideo::local:
        return localVideoView_;
    case ClassroomStageWall::WallVideo::remote:
        return remoteVideoView_;
    case ClassroomStageWall::WallVideo::none:
        break;
    }
    return nullptr;
}

void ClassroomStage::showStageWall()
{
    const ClassroomStageFacts f = facts();
    classroomWall_->show();
    // Configuring may move the camera views into cards, so the questions below about where they
    // are can be answered only after it.
    classroomWall_->configure(ClassroomStageWall::people(f));
    // A camera view the wall has just taken into a card renders there once set up again; one it
    // left out (no remote party yet) stays out of sight behind the wall.
    const bool localInWall = classroomWall_->isAncestorOf(localVideoView_);
    const bool remoteInWall = classroomWall_->isAncestorOf(remoteVideoView_);
    localVideoView_->setVisible(localInWall);
    remoteVideoView_->setVisible(remoteInWall);
    QuorvaneEngine *engine = controller_.engine();
    // The wallHosted flag remembers the last pass, so the engine is set up when the view enters
    // the wall and not again on each refresh while it stays there.
    if (engine && localInWall && !wallHostedLocalVideo_)
        engine->setupLocalVideo(localVideoView_);
    // The remote view also needs a known uid, and the first in the list is the one rendered. Its
    // second camera is set up along with it when the room allows that.
    if (engine && remoteInWall && !wallHostedRemoteVideo_ && !f.remoteUids.empty()) {
        engine->setupRemoteVideo(remoteVideoView_, f.remoteUids.front());
        if (f.dualCameraAllowed)
            engine->setupRemoteSecondaryVideo(remoteSecondaryView_, f.remoteUids.front());
    }
    wallHostedLocalVideo_ = localInWall;
    wallHostedRemoteVideo_ = remoteInWall;
    handBadge_->hide();
    refreshRemoteMicBadge();
    refreshRemoteSecondaryPip();
}

void ClassroomStage::hideStageWall()
{
    // Reset even when the wall is already hidden, so that the next showStageWall sets the engine's
    // views up again.
    wallHostedLocalVideo_ = false;
    wallHostedRemoteVideo_ = false;
    if (classroomWall_->isHidden())
        return;
    classroomWall_->hide();
    classroomWall_->detachVideos();
    // Views the wall has let go without a parent return to the stage. Qt hides a widget when its
    // parent changes, so the state that follows has to show them again if it wants them.
    for (QWidget *view : {localVideoView_, remoteVideoView_})
        if (!view->parentWidget())
            view->setParent(stageBox_);
    // Above the wall, below the badges and the panel.
    localVideoView_->stackUnder(placeholderLabel_);
    // Leaves the remote view lowest, the local view over it and the placeholder text over both.
    // stackUnder works between siblings, so a view living in another window is not affected.
    remoteVideoView_->stackUnder(localVideoView_);
}

// Works on events after the watched widget has its new size, and passes them on to the base class
// so normal handling continues. A camera view's overlay follows it wherever it is resized, on the
// stage or inside a wall card.
bool ClassroomStage::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == root_ && event->type() == QEvent::Resize && laidOut_)
        relayout();
    else if (event->type() == QEvent::Resize && watched == remotePlaceholderView_)
        remotePlaceholderAvatar_->setGeometry(remotePlaceholderView_->rect());
    else if (event->type() == QEvent::Resize && (watched == localVideoView_ || watched == remoteVideoView_)) {
        auto *overlay = watched == localVideoView_ ? localCameraOffOverlay_ : remoteCameraOffOverlay_;
        overlay->setGeometry(static_cast<QWidget *>(watched)->rect());
        // The small picture's size is a share of the remote view's width, so it must be worked out
        // again on a resize.
        if (watched == remoteVideoView_ && laidOut_)
            refreshRemoteSecondaryPip();
    }
    return QObject::eventFilter(watched, event);
}
