/*
 * Builds and places a draggable panel whose grip is the parent of both the header and the capsule,
 * so moving the grip carries whichever of them is visible. Clicks and drags arrive through
 * callbacks and change collapsed_, userMoved_ and origin_, after which the stage is asked to lay
 * itself out again. reposition turns that state into geometry, style and visibility. build has to
 * run before any call that touches the widgets, because their pointers are null until then.
 */
#include "app/Classroom/ViewController/ClassroomVideosPanel.h"

#include "app/Classroom/ClassroomViewController.h"
#include "app/Classroom/ViewController/ClassroomStage.h"
#include "app/Classroom/ViewController/ClassroomStageLayout.h"
#include "app/Classroom/ViewController/ClassroomStageWall.h"
#include "app/Shared/CameraOffPlaceholderView.h"
#include "app/Shared/DragHandleView.h"
#include "app/Shared/PassThroughViews.h"
#include "app/Shared/Style/InClassTokens.h"
#include "app/Shared/VideosCapsuleContentView.h"
#include "app/Shared/VideosHeaderContentView.h"
#include "platform/base/DebugLog.h"

#include <QPointer>

namespace L = ClassroomStageLayout;

// The radius argument is a complete run of style declarations, not a number, so a caller can round
// just some corners. Colours are written with their alpha, which keeps the glass translucent.
QString ClassroomVideosPanel::glassStyle(const char *selector, const char *radius)
{
    return QStringLiteral("%1 { background: %2; border: 1px solid %3; %4 }")
        .arg(QLatin1String(selector), InClassTokens::glassStrong().name(QColor::HexArgb),
             InClassTokens::glassBorder().name(QColor::HexArgb), QLatin1String(radius));
}

ClassroomVideosPanel::ClassroomVideosPanel(ClassroomViewController &controller, ClassroomStage &stage)
    : controller_(controller)
    , stage_(stage)
{}

void ClassroomVideosPanel::build(QWidget &stageBox)
{
    // Created before the grip, so among the stage box's children it starts out stacked below it.
    cardBody_ = new QWidget(&stageBox);
    cardBody_->setObjectName(QStringLiteral("participantVideosCardBody"));
    cardBody_->setAttribute(Qt::WA_StyledBackground);
    // Only the two bottom corners are rounded: the header above carries the top ones.
    cardBody_->setStyleSheet(glassStyle("QWidget#participantVideosCardBody",
                                        "border-bottom-left-radius: 18px; border-bottom-right-radius: 18px;"));
    cardBody_->hide();

    grip_ = new DragHandleView(&stageBox);
    grip_->setObjectName(QStringLiteral("participantVideosGrip"));
    grip_->setAttribute(Qt::WA_StyledBackground);
    grip_->setToolTip(QStringLiteral("按住拖动调整位置;右侧箭头收起/展开互动视频"));
    grip_->hide();
    // The callbacks hold a QPointer because the widgets belong to the stage box and may outlive
    // this object.
    QPointer<ClassroomVideosPanel> self(this);
    grip_->onClick = [self] {
        // A click on the grip only expands the capsule; on the expanded card it does nothing, and
        // collapsing goes through the header's toggle.
        if (self && self->collapsed_)
            self->setCollapsed(false);
    };
    grip_->onDragDelta = [self](QPointF delta) {
        if (self)
            self->moveBy(delta);
    };

    // Expanded, the grip spans the whole card to be dragged anywhere, but its glass is only the
    // header's: the cameras below it stay uncovered.
    headerBacking_ = new QWidget(grip_);
    headerBacking_->setObjectName(QStringLiteral("participantVideosHeaderBacking"));
    headerBacking_->setAttribute(Qt::WA_StyledBackground);
    headerBacking_->setStyleSheet(glassStyle("QWidget#participantVideosHeaderBacking",
                                             "border-top-left-radius: 18px; border-top-right-radius: 18px;"));
    headerBacking_->setGeometry(0, 0, int(L::cardSize.width()), int(L::cardHeaderHeight));
    header_ = new VideosHeaderContentView(false, videosHeader, grip_);
    header_->setGeometry(0, 0, int(L::cardSize.width()), int(L::cardHeaderHeight));
    header_->onToggle = [self] {
        if (self)
            self->toggle();
    };
    capsule_ = new VideosCapsuleContentView(videosCapsule, grip_);
    capsule_->hide();
    capsule_->onExpand = [self] {
        if (self)
            self->toggle();
    };
}

// Read from the session on each call rather than cached, so the panel stops reacting as soon as
// the share ends or goes full screen.
bool ClassroomVideosPanel::active() const
{
    const ClassroomSession &s = controller_.session();
    return s.role == Quorvane::Role::participant && s.screenSharing && !s.shareFullscreen;
}

void ClassroomVideosPanel::resetForNewShare()
{
    collapsed_ = false;
    // origin_ keeps its old value, but with this flag false the next reposition overwrites it with
    // the default place.
    userMoved_ = false;
}

void ClassroomVideosPanel::setCollapsed(bool collapsed)
{
    if (!active())
        return;
    const bool changed = collapsed != collapsed_;
    collapsed_ = collapsed;
    // The layout is refreshed even when the state did not change; the toast and the log line below
    // are reserved for a real change.
    stage_.relayout();
    if (!changed)
        return;
    controller_.showToast(collapsed ? QStringLiteral("已收起双端互动视频") : QStringLiteral("已展开双端互动视频"));
    quorvaneDebugLog(QStringLiteral("receiver: 双端互动视频列") +
                     (collapsed ? QStringLiteral("收起") : QStringLiteral("展开")));
}

void ClassroomVideosPanel::toggle()
{
    if (active())
        setCollapsed(!collapsed_);
}

QSizeF ClassroomVideosPanel::size() const
{
    return L::panelSize(collapsed_, collapsed_ ? capsule_->sizeHint().height() : 0);
}

// The first drag sets userMoved_ for good until the next share, which makes reposition keep the
// user's place. The panel size is taken from the grip's height as last laid out, not from a fresh
// size hint. Rounding applies to the widget alone and is not written back to origin_.
void ClassroomVideosPanel::moveBy(QPointF delta)
{
    if (!active())
        return;
    userMoved_ = true;
    origin_ = L::dragPanel(stage_.stageBox().size(), L::panelSize(collapsed_, grip_->height()), origin_, delta);
    grip_->move(origin_.toPoint());
    stage_.relayout();
}

void ClassroomVideosPanel::reposition()
{
    if (!active())
        return;
    const QSizeF stage = stage_.stageBox().size();
    const QSizeF panel = size();
    // The user's own place is clamped again each time, since the stage may have shrunk or the
    // panel may have changed size by expanding.
    origin_ = userMoved_ ? L::clampPanelOrigin(stage, panel, origin_) : L::defaultPanelOrigin(stage, panel, collapsed_);
    // Collapsed, the grip paints the glass itself; expanded, it turns transparent and
    // headerBacking_ paints it behind the header only.
    grip_->setStyleSheet(collapsed_
                             ? glassStyle("DragHandleView#participantVideosGrip",
                                          "border-top-left-radius: 22px; border-bottom-left-radius: 22px;")
                             : QStringLiteral("DragHandleView#participantVideosGrip { background: transparent; }"));
    grip_->setGeometry(QRectF(origin_, panel).toRect());
    headerBacking_->setVisible(!collapsed_);
    header_->setVisible(!collapsed_);
    capsule_->setVisible(collapsed_);
    // Coordinates are relative to the grip, so the capsule starts at (0, 0) wherever the panel
    // stands.
    if (collapsed_)
        capsule_->setGeometry(QRect(QPoint(0, 0), QSize(int(L::capsuleWidth), int(panel.height()))));
    updateToggleButton();
    grip_->raise();
}

void ClassroomVideosPanel::updateToggleButton()
{
    const ClassroomSession &s = controller_.session();
    // The panel stands for both parties: the local user and, when present, the remote one.
    const ClassroomStageFacts facts = stage_.facts();
    // The number of initials is also the count shown: 1 alone, 2 with a remote party, and still 2
    // if remoteUids holds three entries.
    QStringList initials {CameraOffPlaceholderView::initial(ClassroomStageWall::selfDisplayName(facts))};
    if (!s.remoteUids.empty())
        initials << CameraOffPlaceholderView::initial(ClassroomStageWall::remoteDisplayName(facts));
    // The remote flag counts only while a remote uid exists; otherwise its "not off" state would
    // report a camera on in an empty class.
    const bool camOn = facts.cameraOn || (!s.remoteUids.empty() && !s.remoteCameraOffState);
    header_->setCollapsed(collapsed_);
    header_->countLabel().setText(QString::number(initials.size()));
    capsule_->update(int(initials.size()), initials, camOn);
}
