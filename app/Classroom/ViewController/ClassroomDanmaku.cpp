/*
 * Turns a member's arrival into a flying comment and decides which of two layers draws it.
 * noticeJoin pushes into the comment state, whose change callback runs refreshLayers; that hands
 * the same items to the stage layer or the share layer, depending on whether a local share runs.
 * Both layers are made without a parent and stay hidden until an attach call gives them one.
 * Nothing here watches a share start or end, so refreshLayers has to be called then as well.
 */
#include "app/Classroom/ViewController/ClassroomDanmaku.h"

#include "app/Classroom/ClassroomViewController.h"
#include "app/Classroom/ViewController/ClassroomShareWindows.h"
#include "app/Classroom/ViewController/ClassroomSharing.h"
#include "app/Meeting/MeetingNativeLogic.h"
#include "app/Meeting/MeetingNativeRoomModel.h"
#include "app/RoomViews/MeetingNativeLiveLayerView.h"
#include "platform/base/UserDefaults.h"

#include <QEvent>

using Quorvane::Role;

ClassroomDanmaku::ClassroomDanmaku(ClassroomViewController &controller)
    : controller_(controller)
    , state_(controller.scheduler())
    // Shared with the meeting room's switch: anything but a stored Boolean counts as on.
    , on_(qv::UserDefaults::standard().boolean(MeetingNativeRoomModel::danmakuDefaultsKey).value_or(true))
    , stageLayer_(new MeetingNativeLiveLayerView)
    , shareLayer_(new MeetingNativeLiveLayerView)
{
    stageLayer_->setObjectName(QStringLiteral("stageDanmakuLayer"));
    shareLayer_->setObjectName(QStringLiteral("shareDanmakuLayer"));
    for (MeetingNativeLiveLayerView *layer : {stageLayer_.data(), shareLayer_.data()})
        layer->hide();
    // The callback may be held longer than this object lives; the guarded pointer then turns the
    // call into nothing.
    QPointer<ClassroomDanmaku> self(this);
    state_.onChange = [self] {
        if (self)
            self->refreshLayers();
    };
}

// A layer with a parent is deleted by that parent, and the QPointer reads null if that has already
// happened.
ClassroomDanmaku::~ClassroomDanmaku()
{
    // A layer no window took is this part's own.
    for (MeetingNativeLiveLayerView *layer : {stageLayer_.data(), shareLayer_.data()})
        if (layer && !layer->parent())
            delete layer;
}

MeetingNativeLiveLayerView &ClassroomDanmaku::stageLayer() const
{
    return *stageLayer_;
}

MeetingNativeLiveLayerView &ClassroomDanmaku::shareLayer() const
{
    return *shareLayer_;
}

void ClassroomDanmaku::attachStageLayer(QWidget &root)
{
    stageLayer_->setParent(&root);
}

void ClassroomDanmaku::attachShareLayer(QWidget &overlay)
{
    shareLayer_->setParent(&overlay);
    shareLayer_->setGeometry(overlay.rect());
    shareLayer_->raise();
    overlay.installEventFilter(this);
    // Until it had a parent, refreshLayers skipped this layer; running it now shows comments that
    // are already flying.
    refreshLayers();
}

QRegion ClassroomDanmaku::shareLayerShown() const
{
    QRegion shown;
    if (!shareLayer_ || shareLayer_->isHidden())
        return shown;
    // Views are placed relative to the layer, so the layer's own position is added to reach window
    // coordinates.
    for (const auto &[id, view] : shareLayer_->danmakuViews())
        shown += view->geometry().translated(shareLayer_->pos());
    return shown;
}

void ClassroomDanmaku::noticeJoin(const Quorvane::User &user)
{
    const bool host = controller_.session().role == Role::host;
    // True for a share by a participant, and for a host's share while the overlay does not exist.
    const bool sharedWithoutOverlay =
        controller_.sharing().shareSessionId() && !(host && controller_.sharing().windows().overlay());
    if (!on_ || user.seeded || sharedWithoutOverlay)
        return;
    const QString name = MeetingNativeLogic::ClassroomJoinNotice::displayName(user.name, user.role == Role::host);
    state_.push(name, QStringLiteral("加入了课堂"), false, true, controller_.clock().nowMs());
}

void ClassroomDanmaku::clear()
{
    state_.clear();
}

void ClassroomDanmaku::refreshLayers()
{
    const ClassroomSharing &sharing = controller_.sharing();
    const bool localShare = sharing.shareSessionId().has_value();
    const bool overlay = controller_.session().role == Role::host && sharing.windows().overlay();
    const auto show = [this](MeetingNativeLiveLayerView *layer, bool wanted) {
        // A layer no window has taken yet would show as a window of its own.
        if (!layer || !layer->parentWidget())
            return;
        layer->setVisible(wanted);
        layer->showDanmaku(wanted, state_.items());
    };
    // At most one layer is wanted: the stage's without a local share, the other during one. A
    // share without an overlay leaves both hidden.
    show(stageLayer_, on_ && !localShare);
    show(shareLayer_, on_ && localShare && overlay);
}

bool ClassroomDanmaku::eventFilter(QObject *watched, QEvent *event)
{
    // Comparing with the layer's present parent ignores resizes of an earlier overlay that still
    // has this filter installed.
    if (event->type() == QEvent::Resize && shareLayer_ && watched == shareLayer_->parent())
        shareLayer_->setGeometry(static_cast<QWidget *>(watched)->rect());
    return QObject::eventFilter(watched, event);
}
