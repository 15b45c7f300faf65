/*
 * Runs the drawing channel over a shared screen for both roles and keeps the overlay view, the
 * tool row and the session's annotating flag in step with it. setUp creates the service; a host
 * starts it when the share is installed, a participant when joining the channel or, failing that,
 * on entering drawing mode. User clicks come in through onAnnotationToggled, and the service's
 * reports through the delegate. Methods change the flag first and refresh the windows and the
 * stage afterwards. The end of a share resets the state tied to it.
 */
#include "app/Classroom/ViewController/ClassroomAnnotation.h"

#include "app/Classroom/ClassroomViewController.h"
#include "app/Classroom/MeetingBackedQuorvaneEngine.h"
#include "app/Classroom/ViewController/ClassroomDanmaku.h"
#include "app/Classroom/ViewController/ClassroomDock.h"
#include "app/Classroom/ViewController/ClassroomShareWindows.h"
#include "app/Classroom/ViewController/ClassroomSharing.h"
#include "app/Classroom/ViewController/ClassroomStage.h"
#include "app/RoomViews/MeetingNativeLiveLayerView.h"
#include "app/Shared/AllowAnnotationToggleView.h"
#include "app/Shared/AnnotationToolRow.h"
#include "app/Shared/ControlCell.h"
#include "app/Shared/IconOnlyButton.h"
#include "app/Shared/MoreMenuButton.h"
#include "app/Shared/Style/InClassTokens.h"
#include "livekit/VideoView.h"
#include "platform/base/DebugLog.h"
#include "platform/window/WindowAlpha.h"
#include "sdk/Annotation/AnnotationOverlayView.h"
#include "sdk/Annotation/ScreenAnnotationService.h"
#include "sdk/Annotation/WsAnnotationTransport.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QWindow>

#include <cmath>
#include <utility>

namespace {

using Quorvane::AnnotationTool;
using Quorvane::Role;

constexpr double kDisabledAlpha = 0.35;

// The service's reports, forwarded to the part while it lives.
class AnnotationEvents final : public Quorvane::ScreenAnnotationDelegate {
public:
    explicit AnnotationEvents(ClassroomAnnotation &part)
        : part_(&part)
    {}
    void onConnect(Quorvane::ScreenAnnotation &, const QString &roomId) override
    {
        if (part_)
            part_->didConnect(roomId);
    }
    void onDisconnect(Quorvane::ScreenAnnotation &, const std::optional<Quorvane::QuorvaneError> &error) override
    {
        if (part_)
            part_->didDisconnect(error);
    }
    void onError(Quorvane::ScreenAnnotation &, const Quorvane::QuorvaneError &error) override
    {
        if (part_)
            part_->didError(error);
    }
    void onEditPermissionChanged(Quorvane::ScreenAnnotation &, bool allowed) override
    {
        if (part_)
            part_->editPermissionChanged(allowed);
    }

private:
    QPointer<ClassroomAnnotation> part_;
};

// A control that cannot be used: disabled and drawn at 0.35.
void setUsable(QWidget &control, bool usable)
{
    control.setEnabled(usable);
    // The effect is made once and then reused. The cast gives null for no effect or one of another
    // kind; setGraphicsEffect then puts the new one in its place and hands it to the control.
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(control.graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(&control);
        control.setGraphicsEffect(effect);
    }
    effect->setOpacity(usable ? 1.0 : kDisabledAlpha);
}

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

ClassroomAnnotation::ClassroomAnnotation(ClassroomViewController &controller)
    : controller_(controller)
    , relayUrl_(ClassroomSharing::relayUrl())
{}

// The delegate goes first, so that the service has no way to report into a part being destroyed.
// The overlay is deleted by hand because it may have no parent or sit under a widget that lives
// on; deleting null does nothing.
ClassroomAnnotation::~ClassroomAnnotation()
{
    if (service_)
        service_->setDelegate(nullptr);
    delete overlayView_.data();
}

// A room without the feature leaves service_ null, so the other methods test it before use.
void ClassroomAnnotation::setUp()
{
    if (!roomAllows())
        return;
    service_ = std::make_shared<ScreenAnnotationService>(controller_.clock(), controller_.scheduler());
    delegate_ = std::make_shared<AnnotationEvents>(*this);
    service_->setDelegate(delegate_);
    // The mirror holds a guarded pointer and asks for the engine on each call. A controller that
    // is gone, or an engine of another type, means that nothing is published.
    const QPointer<ClassroomViewController> controller(&controller_);
    service_->setMirror([controller](const QString &text) {
        if (!controller)
            return;
        if (auto *engine = dynamic_cast<MeetingBackedQuorvaneEngine *>(controller->engine()))
            engine->publishAnnotationData(text);
    });
    overlayView_ = service_->createOverlayView();
    if (overlayView_) {
        overlayView_->setObjectName(QStringLiteral("annotationOverlay"));
        // Hidden until placeOverlay has found it a parent; a visible widget without a parent would
        // be a window of its own.
        overlayView_->hide();
    }
}

// A launch without room details counts as allowed; only a room whose features leave annotation out
// forbids it.
bool ClassroomAnnotation::roomAllows() const
{
    const auto &room = controller_.launch().room;
    return !room || room->features.annotationRelay;
}

bool ClassroomAnnotation::isHost() const
{
    return controller_.session().role == Role::host;
}

// This can hold before the share's windows are visible. setAnnotationEnabled deals with that
// interval separately.
bool ClassroomAnnotation::hostCanAnnotate() const
{
    return controller_.session().screenSharing && controller_.sharing().windows().overlay();
}

// Host and participant must build this text alike, because a participant names the owner of the
// permission with it: uid 42 is "mac-42" on both sides.
QString ClassroomAnnotation::clientIdOf(std::uint64_t uid)
{
    return QStringLiteral("mac-") + QString::number(uid);
}

// The first remote host found wins. The text is empty while no remote host is known.
QString ClassroomAnnotation::hostClientId() const
{
    for (const auto &[uid, role] : controller_.session().remoteRoles)
        if (role == Role::host)
            return clientIdOf(uid);
    return {};
}

// Differs from participantConfig in two ways: it carries the share's session id, and it is an
// annotator from the start.
Quorvane::ScreenAnnotationConfig ClassroomAnnotation::hostConfig() const
{
    const ClassroomLaunch &launch = controller_.launch();
    Quorvane::ScreenAnnotationConfig config(launch.roomId, clientIdOf(launch.uid),
                                            Quorvane::WsAnnotationTransport::create(relayUrl_));
    config.sessionId = controller_.sharing().shareSessionId();
    config.roomToken = launch.roomToken;
    config.isAnnotator = true;
    return config;
}

Quorvane::ScreenAnnotationConfig ClassroomAnnotation::participantConfig() const
{
    const ClassroomLaunch &launch = controller_.launch();
    Quorvane::ScreenAnnotationConfig config(launch.roomId, clientIdOf(launch.uid),
                                            Quorvane::WsAnnotationTransport::create(relayUrl_));
    config.roomToken = launch.roomToken;
    config.isAnnotator = false;
    // Asked when a permission arrives: the host may have joined the room after the channel.
    config.ownerClientId = [self = QPointer<const ClassroomAnnotation>(this)] {
        return self ? self->hostClientId() : QString();
    };
    return config;
}

// For log lines only. Without an overlay or its native window nothing can take the mouse, so the
// answer is "true".
QString ClassroomAnnotation::ignoresMouseText() const
{
    QWidget *overlay = controller_.sharing().windows().overlay();
    if (!overlay || !overlay->windowHandle())
        return boolText(true);
    return boolText(overlay->windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
}

// The overlay view lies over the host's overlay window, or over a participant's shared picture:
// on the stage above the picture (whose share stage lets no mouse event through), following it.
void ClassroomAnnotation::placeOverlay()
{
    if (!overlayView_)
        return;
    QWidget *picture = controller_.sharing().remoteScreenView();
    QWidget *host = isHost() ? controller_.sharing().windows().overlay() : &controller_.stage().stageBox();
    // A host needs only the overlay window, a participant also the picture to lie over. Until
    // those exist the call changes nothing, so it can be made again later.
    if (!host || (!isHost() && !picture))
        return;
    // setParent hides a widget, so it is called only for a real change; followHost below then sets
    // the geometry and visibility again.
    if (overlayView_->parentWidget() != host)
        overlayView_->setParent(host);
    // Comparing with the previous pair avoids installing the filter again on the same widget. A
    // widget from an earlier pair may keep its filter, but eventFilter checks against watched_ and
    // passes over it.
    for (QWidget *watched : {host, picture})
        if (watched && watched != watched_[0] && watched != watched_[1])
            watched->installEventFilter(this);
    watched_ = {host, picture};
    if (auto *view = qobject_cast<AnnotationOverlayView *>(overlayView_.data()); view && isHost())
        controller_.sharing().windows().followDrawing(*view);
    followHost();
    overlayView_->raise();
    // Over the host's share the bullet comments fly above the drawing.
    if (isHost())
        overlayView_->stackUnder(&controller_.danmaku().shareLayer());
}

void ClassroomAnnotation::followHost()
{
    QWidget *host = overlayView_ ? overlayView_->parentWidget() : nullptr;
    if (!host)
        return;
    if (isHost()) {
        overlayView_->setGeometry(host->rect());
        overlayView_->show();
        return;
    }
    QWidget *picture = controller_.sharing().remoteScreenView();
    // isVisibleTo asks if the picture would show once its window does, so a window that is itself
    // hidden does not count against the picture.
    const bool shown = picture && picture->isVisibleTo(host->window());
    overlayView_->setVisible(shown);
    if (shown) {
        // The picture need not be a direct child of the host, so both origins are mapped to their
        // window and subtracted: a picture at (300, 120) and a stage at (20, 60) give (280, 60).
        overlayView_->setGeometry(QRect(
            picture->mapTo(host->window(), QPoint(0, 0)) - host->mapTo(host->window(), QPoint(0, 0)), picture->size()));
        stackAbovePicture(*host, *picture);
    }
    // Only a drawing participant's overlay takes the mouse.
    overlayView_->setAttribute(Qt::WA_TransparentForMouseEvents, !controller_.session().annotating);
}

// Right above the stage part that holds the picture, below whatever the stage lays over it.
void ClassroomAnnotation::stackAbovePicture(QWidget &host, QWidget &picture)
{
    // Climbs to the direct child of the host that holds the picture, since stacking works only
    // among siblings. If the picture is not inside the host, indexOf below gives -1, the loop is
    // skipped and the overlay is raised.
    QWidget *holder = &picture;
    while (holder->parentWidget() && holder->parentWidget() != &host)
        holder = holder->parentWidget();
    const QObjectList &siblings = host.children();
    const auto at = siblings.indexOf(holder);
    // Children are listed from bottom to top, so the first other widget after the holder is the
    // one to go under. For [holder, overlay, badge] the overlay already sits before the badge and
    // nothing moves; for [holder, badge, overlay] it is put under the badge. The list is a live
    // reference that stackUnder reorders, so the loop must end there.
    for (qsizetype i = at + 1; at >= 0 && i < siblings.size(); ++i)
        if (auto *next = qobject_cast<QWidget *>(siblings[i]); next && next != overlayView_) {
            if (siblings[i - 1] != overlayView_.data())
                overlayView_->stackUnder(next);
            return;
        }
    overlayView_->raise();
}

bool ClassroomAnnotation::eventFilter(QObject *watched, QEvent *event)
{
    // The event is only observed, never consumed, so the watched widget still handles it.
    if ((watched == watched_[0] || watched == watched_[1]) &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move || event->type() == QEvent::Show ||
         event->type() == QEvent::Hide))
        followHost();
    return QObject::eventFilter(watched, event);
}

void ClassroomAnnotation::startHostAnnotation()
{
    if (!roomAllows() || !service_)
        return;
    placeOverlay();
    service_->start(hostConfig());
    quorvaneDebugLog(QStringLiteral("annot: 启动 service sessionId=") +
                     controller_.sharing().shareSessionId().value_or(QStringLiteral("nil")));
    // The size comes from the overlay window; the default stands in when there is none.
    QWidget *overlay = controller_.sharing().windows().overlay();
    if (overlay)
        service_->onVideoSizeChanged(overlay->width(), overlay->height());
    else
        service_->onVideoSizeChanged(kDefaultVideoWidth, kDefaultVideoHeight);
    // Tool, colour and width are handed over on each start, so that the service matches what the
    // row shows. With no row, the colour is red and the width is the last one used.
    service_->setTool(currentFloatingTool_);
    service_->setColor(floatingToolRow_ ? floatingToolRow_->selectedColor() : QColor(Qt::red));
    service_->setStrokeWidth(floatingToolRow_ ? floatingToolRow_->currentStrokeWidth()
                                              : AnnotationToolRow::lastStrokeWidth());
    // The first flag keeps setAnnotationEnabled from starting the service again. Clearing the
    // second lets the first drop of this run be announced.
    serviceStarted_ = true;
    disconnectNoticeShown_ = false;
}

void ClassroomAnnotation::joinParticipantAnnotationChannel()
{
    // The joined flag stays up until localShareStopped or teardown clears it, so repeated calls
    // start the service once.
    if (!roomAllows() || participantChannelJoined_)
        return;
    if (service_) {
        placeOverlay();
        service_->start(participantConfig());
        // A default that holds until videoSizeChanged brings a usable size.
        service_->onVideoSizeChanged(kDefaultVideoWidth, kDefaultVideoHeight);
    }
    participantChannelJoined_ = true;
    quorvaneDebugLog(QStringLiteral("annot: 参会者端加入标注通道(只读,待主持人授权)"));
}

// A participant needs the host's permission first. Leaving is tested before the share, so drawing
// can be left even when no share is flagged any more; entering needs a running share. A host
// simply toggles, if hostCanAnnotate. What falls through, in either role, ends at the toast that
// asks for a share.
void ClassroomAnnotation::onAnnotationToggled()
{
    if (!roomAllows() || !service_)
        return;
    ClassroomSession &session = controller_.session();
    if (!isHost()) {
        if (!participantAnnotAllowed_) {
            controller_.showToast(QStringLiteral("主持人未允许参会者标注"));
            return;
        }
        if (session.annotating) {
            exitParticipantAnnotation();
            return;
        }
        if (session.screenSharing) {
            startParticipantAnnotation();
            return;
        }
    } else if (hostCanAnnotate()) {
        setAnnotationEnabled(!session.annotating);
        return;
    }
    controller_.showToast(QStringLiteral("请先开启共享课件再标注"));
}

void ClassroomAnnotation::startParticipantAnnotation()
{
    if (!roomAllows())
        return;
    // Does the start of joinParticipantAnnotationChannel for a participant who gets here without
    // having joined.
    if (!participantChannelJoined_) {
        if (service_) {
            service_->start(participantConfig());
            service_->onVideoSizeChanged(kDefaultVideoWidth, kDefaultVideoHeight);
        }
        participantChannelJoined_ = true;
    }
    // Placed before drawing begins, because the picture may not have existed when the channel was
    // joined.
    placeOverlay();
    if (service_) {
        AnnotationToolRow *row = controller_.stage().participantAnnotRow();
        service_->setTool(row ? row->selectedTool() : AnnotationTool::pen);
        service_->setColor(row ? row->selectedColor() : QColor(Qt::red));
        service_->setStrokeWidth(row ? row->currentStrokeWidth() : AnnotationToolRow::lastStrokeWidth());
    }
    // Set before updateShareUI, so that the refresh finds the new mode.
    controller_.session().annotating = true;
    controller_.sharing().updateShareUI();
    quorvaneDebugLog(QStringLiteral("annot: 参会者端进入标注模式(主持人已授权)"));
}

void ClassroomAnnotation::exitParticipantAnnotation()
{
    ClassroomSession &session = controller_.session();
    if (isHost() || !session.annotating)
        return;
    session.annotating = false;
    // Only the tool goes back to the pointer. The service keeps running and the channel stays
    // joined, so drawing again needs no new start.
    if (service_)
        service_->setTool(AnnotationTool::pointer);
    controller_.sharing().updateShareUI();
    controller_.showToast(QStringLiteral("已退出标注"));
}

void ClassroomAnnotation::setAnnotationEnabled(bool on)
{
    if (!roomAllows() || !hostCanAnnotate())
        return;
    // The share's start turns annotation off, so turning it on before then waits for the start.
    annotateOnShareStart_ = on && !controller_.sharing().windows().visible();
    if (annotateOnShareStart_) {
        quorvaneDebugLog(QStringLiteral("overlay: 共享尚未开始,标注在开始后启用"));
        return;
    }
    ClassroomSession &session = controller_.session();
    QString text;
    if (on) {
        // Comes before the tool is chosen: that choice calls updateInteraction, and
        // overlayTakesMouse depends on this flag.
        session.annotating = true;
        // The row reports the pen it selects, as a choice of the user's would.
        if (floatingToolRow_)
            floatingToolRow_->setSelectedTool(AnnotationTool::pen);
        else
            onToolChosen(AnnotationTool::pen);
        // hostShareInstalled has normally started the service; this start is for when it has not.
        if (!serviceStarted_)
            startHostAnnotation();
        text = QStringLiteral("标注已开启");
    } else {
        // Switching off wipes the drawings, but only if annotation was on. The test must come
        // before the flag is lowered on the next lines.
        if (session.annotating && service_)
            service_->clear();
        session.annotating = false;
        text = QStringLiteral("标注已关闭");
    }
    // Waits until the flag is final, because the toolbar, the cell and the badges are derived from
    // it.
    applyAnnotationUIState();
    controller_.showToast(text);
    quorvaneDebugLog(QStringLiteral("overlay: 标注") + (on ? QStringLiteral("启用") : QStringLiteral("关闭")) +
                     QStringLiteral("(忽略鼠标=") + ignoresMouseText() + QLatin1Char(')'));
}

void ClassroomAnnotation::onAllowParticipantAnnotationMenu()
{
    // The menu changes the value first and then sets the row's switch to match. The switch itself
    // takes another way, through onAllowParticipantToggled straight to setAllowParticipantAnnot,
    // without this toast.
    setAllowParticipantAnnot(!allowParticipantAnnot_);
    if (floatingToolRow_ && floatingToolRow_->allowToggle())
        floatingToolRow_->allowToggle()->setOn(allowParticipantAnnot_);
    controller_.showToast(allowParticipantAnnot_ ? QStringLiteral("已允许参会者标注")
                                                 : QStringLiteral("已关闭参会者标注"));
    controller_.dock().refreshMoreButton();
}

// The value is kept here as well as sent to the service, because the menu toggles from the kept
// one.
void ClassroomAnnotation::setAllowParticipantAnnot(bool allow)
{
    allowParticipantAnnot_ = allow;
    if (service_)
        service_->setAllowRemoteEdit(allow);
}

// Has the conditions of toolbarShown plus a tool other than the pointer. With the pointer chosen
// the toolbar therefore stays up while the overlay leaves the mouse to what lies below it.
bool ClassroomAnnotation::overlayTakesMouse() const
{
    const ClassroomShareWindows &windows = controller_.sharing().windows();
    return controller_.session().annotating && currentFloatingTool_ != AnnotationTool::pointer && windows.visible() &&
           !windows.sharedWindowMissing();
}

bool ClassroomAnnotation::toolbarShown() const
{
    const ClassroomShareWindows &windows = controller_.sharing().windows();
    return windows.visible() && controller_.session().annotating && !windows.sharedWindowMissing();
}

// Derives the look of the host's windows and the stage from the annotating flag, so callers must
// change the flag before calling it.
void ClassroomAnnotation::applyAnnotationUIState()
{
    ClassroomShareWindows &windows = controller_.sharing().windows();
    windows.updateToolbarAlpha();
    windows.updateInteraction();
    const bool annotating = controller_.session().annotating;
    ControlCell &cell = controller_.stage().annotCell();
    cell.setState(annotating ? InClassControlState::on : InClassControlState::normal);
    cell.label()->setText(QStringLiteral("标注"));
    updateBadges();
    windows.refreshControlBar();
}

// Leaves drawing mode while a dialog is open, without clearing the drawings as
// setAnnotationEnabled(false) would. The flag records that annotation was on, so the resume
// restores only what was suspended; a second call while suspended returns early.
void ClassroomAnnotation::suspendAnnotationForDialog(const QString &reason)
{
    ClassroomSession &session = controller_.session();
    if (!isHost() || !hostCanAnnotate() || !session.annotating || suspendedForDialog_)
        return;
    suspendedForDialog_ = true;
    session.annotating = false;
    applyAnnotationUIState();
    quorvaneDebugLog(QStringLiteral("overlay: 标注已挂起(") + reason + QStringLiteral("中,忽略鼠标=") +
                     ignoresMouseText() + QLatin1Char(')'));
}

void ClassroomAnnotation::resumeAnnotationForDialog()
{
    if (!suspendedForDialog_)
        return;
    // Lowered before the next check, so that a share which ended behind the dialog leaves no
    // resume waiting for a later one.
    suspendedForDialog_ = false;
    if (!isHost() || !hostCanAnnotate())
        return;
    controller_.session().annotating = true;
    applyAnnotationUIState();
    quorvaneDebugLog(QStringLiteral("overlay: 标注已恢复(取消退出,忽略鼠标=") + ignoresMouseText() + QLatin1Char(')'));
}

// Both ways of choosing a tool end here: the row's callback and, when there is no row,
// setAnnotationEnabled.
void ClassroomAnnotation::onToolChosen(AnnotationTool tool)
{
    currentFloatingTool_ = tool;
    if (service_)
        service_->setTool(tool);
    controller_.sharing().windows().updateInteraction();
    QWidget *overlay = controller_.sharing().windows().overlay();
    // Typing needs keyboard focus, so the overlay window is activated. Other tools leave the focus
    // where it is, and so does choosing text while annotation is off.
    if (tool == AnnotationTool::text && controller_.session().annotating && overlay) {
        overlay->activateWindow();
        if (overlay->windowHandle())
            overlay->windowHandle()->requestActivate();
    }
}

void ClassroomAnnotation::buildFloatingToolbar(QWidget &window)
{
    // Built once: a later call keeps the existing row and its window, even when given another
    // window.
    if (floatingToolRow_)
        return;
    const QPointer<ClassroomAnnotation> self(this);
    // Turns a service method into a button callback. The service is looked up at the click, so the
    // button does nothing once the part is gone or when there is no service.
    const auto onService = [self](void (Quorvane::ScreenAnnotation::*call)()) {
        return [self, call] {
            if (self && self->service_)
                (self->service_.get()->*call)();
        };
    };
    auto *row = new AnnotationToolRow(
        true, AnnotationTool::pen, InClassTokens::TraySize::regular, onService(&Quorvane::ScreenAnnotation::undo),
        onService(&Quorvane::ScreenAnnotation::redo), onService(&Quorvane::ScreenAnnotation::clear),
        onService(&Quorvane::ScreenAnnotation::deleteSelected), annotationRow, &window);
    row->setObjectName(QStringLiteral("floatingAnnotToolbar"));
    row->onToolChanged = [self](AnnotationTool tool) {
        if (self)
            self->onToolChosen(tool);
    };
    row->onColorChanged = [self](const QColor &color) {
        if (self && self->service_)
            self->service_->setColor(color);
    };
    row->onStrokeWidthChanged = [self](double width) {
        if (self && self->service_)
            self->service_->setStrokeWidth(width);
    };
    row->onAllowParticipantToggled = [self](bool allow) {
        if (self)
            self->setAllowParticipantAnnot(allow);
    };
    // The check keeps a close while annotation is already off from showing the "off" toast again.
    row->onClose = [self] {
        if (self && self->controller_.session().annotating)
            self->setAnnotationEnabled(false);
    };
    // Both pointers must be set before the calls below, since applyToolRowSize and
    // positionToolbarWindow return early while either is null.
    floatingToolRow_ = row;
    toolbarWindow_ = &window;
    currentFloatingTool_ = AnnotationTool::pen;
    applyToolRowSize();
    row->show();
    positionToolbarWindow();
}

void ClassroomAnnotation::applyToolRowSize()
{
    if (!floatingToolRow_ || !toolbarWindow_)
        return;
    floatingToolRow_->adjustSize();
    // The width follows the row's content and the height is fixed by the tray size. The window
    // takes the same size, so it neither cuts the row nor leaves a gap.
    const QSize size(floatingToolRow_->sizeHint().width(), int(InClassTokens::TraySize::regular.height));
    floatingToolRow_->setGeometry(QRect(QPoint(0, 0), size));
    toolbarWindow_->resize(size);
}

// Both bounds are exclusive: the compact form is used only for widths between kCompactAbove and
// kCompactBelow, after the side margins are taken off.
bool ClassroomAnnotation::compactFor(double overlayWidth)
{
    const double available = overlayWidth - kToolbarSideMargins;
    return available > kCompactAbove && available < kCompactBelow;
}

void ClassroomAnnotation::positionToolbarWindow()
{
    ClassroomShareWindows &windows = controller_.sharing().windows();
    QWidget *bar = windows.controlBar();
    if (!toolbarWindow_ || !bar || !floatingToolRow_)
        return;
    // A width of 0 or 1 is taken as not laid out yet, and the row keeps its present form.
    if (QWidget *overlay = windows.overlay(); overlay && overlay->width() > 1) {
        const bool compact = compactFor(overlay->width());
        if (compact != floatingToolRow_->isCompact()) {
            floatingToolRow_->setCompact(compact);
            // The new size must be in place before the move below, which uses the toolbar window's
            // width and height.
            applyToolRowSize();
            quorvaneDebugLog(QStringLiteral("overlay: 标注栏切") +
                             (compact ? QStringLiteral("紧凑") : QStringLiteral("常驻")) +
                             QStringLiteral("档 width=%1 available=%2")
                                 .arg(floatingToolRow_->sizeHint().width())
                                 .arg(overlay->width() - kToolbarSideMargins));
        }
    }
    const QRect barFrame = bar->geometry();
    // Centred over the control bar, with a gap of kToolbarAboveBar: a bar at x 400 with width 600
    // and a toolbar 500 wide give 400 + 300 - 250 = 450.
    toolbarWindow_->move(barFrame.x() + barFrame.width() / 2 - toolbarWindow_->width() / 2,
                         barFrame.y() - kToolbarAboveBar - toolbarWindow_->height());
}

void ClassroomAnnotation::updateParticipantAnnotUI()
{
    if (isHost())
        return;
    const bool annotating = controller_.session().annotating;
    ClassroomStage &stage = controller_.stage();
    if (AnnotationToolRow *row = stage.participantAnnotRow())
        row->setVisible(annotating);
    stage.relayout();
    setUsable(stage.annotCell(), roomAllows() && participantAnnotAllowed_);
    // Runs last, because showing the row and laying out the stage can move the picture. It also
    // switches the overlay's mouse handling to the present mode.
    followHost();
}

// In a full-screen share both badges stay hidden, whatever the session's flags say.
void ClassroomAnnotation::updateBadges()
{
    const ClassroomSession &session = controller_.session();
    ClassroomStage &stage = controller_.stage();
    stage.shareBadge().setVisible(!session.shareFullscreen && session.screenSharing);
    stage.annotBadge().setVisible(!session.shareFullscreen && session.annotating);
}

// Turns a participant into the host in place. A second call returns at once, because the role is
// already host.
void ClassroomAnnotation::applyHostPromotion()
{
    ClassroomSession &session = controller_.session();
    if (isHost())
        return;
    // Changed before the refreshes below, so that whatever asks for the role gets the new one.
    session.role = Role::host;
    controller_.refreshTopBar();
    controller_.updateClassInfoHud();
    ClassroomStage &stage = controller_.stage();
    stage.endCell().label()->setText(QStringLiteral("结束"));
    ControlCell &hand = stage.handCell();
    hand.label()->setText(QStringLiteral("参会者举手"));
    hand.setState(session.remoteHandRaised ? InClassControlState::on : InClassControlState::normal);
    hand.setUnread(session.remoteHandRaised);
    // For a host this cell stands for a participant's raised hand, so it is shown only while one
    // is up.
    hand.setVisible(session.remoteHandRaised);
    // The participant's permission no longer matters; for a host only the room's feature decides.
    setUsable(stage.annotCell(), roomAllows());
    controller_.dock().refreshMoreButton();
    if (!controller_.sharing().hostRemoteShareDisplayed() && !session.hostVideosMovedToShareUi &&
        !session.shareFullscreen)
        stage.showStageWall();
    controller_.showToast(QStringLiteral("你已成为本节课主持人"));
    controller_.sharing().updateShareUI();
}

// Leaves the service running with drawing off. The wish is cleared too, so hostShareStarted acts
// only on a request to annotate made after this point.
void ClassroomAnnotation::hostShareInstalled()
{
    positionToolbarWindow();
    startHostAnnotation();
    controller_.session().annotating = false;
    annotateOnShareStart_ = false;
}

void ClassroomAnnotation::hostShareStarted()
{
    // Cleared before the call, because setAnnotationEnabled may raise the wish again if the
    // windows are still not visible; clearing it afterwards would lose that.
    if (std::exchange(annotateOnShareStart_, false))
        setAnnotationEnabled(true);
}

// Resets what belongs to one share, including a participant's permission and joined channel, so
// both must be obtained again for the next. The host's own allowParticipantAnnot_ is left as it
// is.
void ClassroomAnnotation::localShareStopped()
{
    if (service_)
        service_->stop();
    serviceStarted_ = false;
    disconnectNoticeShown_ = false;
    participantAnnotAllowed_ = false;
    participantChannelJoined_ = false;
    suspendedForDialog_ = false;
    controller_.session().annotating = false;
    controller_.stage().annotCell().setState(InClassControlState::normal);
    controller_.stage().annotBadge().hide();
    controller_.stage().shareBadge().hide();
}

void ClassroomAnnotation::videoSizeChanged(std::int64_t width, std::int64_t height)
{
    // A size with a zero or negative side is ignored, and the service keeps the one it has.
    if (service_ && width > 0 && height > 0)
        service_->onVideoSizeChanged(width, height);
}

// The service object stays, stopped and without a delegate, so it can no longer report to this
// part.
void ClassroomAnnotation::teardown()
{
    if (service_) {
        service_->stop();
        service_->setDelegate(nullptr);
    }
    disconnectNoticeShown_ = false;
    participantChannelJoined_ = false;
}

void ClassroomAnnotation::didConnect(const QString &roomId)
{
    // Only a connection after an announced drop or error is announced; the first one is silent.
    if (disconnectNoticeShown_) {
        disconnectNoticeShown_ = false;
        controller_.showToast(QStringLiteral("标注连接已恢复"));
    }
    quorvaneDebugLog(QStringLiteral("annot: 已连接 room=") + roomId + QStringLiteral(" sessionId=") +
                     controller_.sharing().shareSessionId().value_or(QStringLiteral("nil")));
}

void ClassroomAnnotation::didDisconnect(const std::optional<Quorvane::QuorvaneError> &error)
{
    // Repeated drops while reconnecting show one toast, until a connection or a new host start
    // lowers the flag.
    if (!disconnectNoticeShown_) {
        disconnectNoticeShown_ = true;
        controller_.showToast(QStringLiteral("标注连接断开,正在重连…"));
    }
    quorvaneDebugLog(QStringLiteral("annot: 断开 ") + (error ? error->reason : QStringLiteral("nil")));
}

void ClassroomAnnotation::didError(const Quorvane::QuorvaneError &error)
{
    const QString text = QStringLiteral("标注错误 %1: ").arg(error.code) + error.reason;
    if (controller_.environment().reportError)
        controller_.environment().reportError(
            ErrorCategory::share, text, QStringLiteral("ScreenAnnotationError"),
            qv::json::Json {{"code", std::int64_t(error.code)}, {"role", isHost() ? "HOST" : "PARTICIPANT"}});
    // The error toast counts as the notice: a disconnect that follows adds no second one, and the
    // next connection is announced as restored.
    disconnectNoticeShown_ = true;
    controller_.showToast(text);
    quorvaneDebugLog(QStringLiteral("annot: 错误 %1 ").arg(error.code) + error.reason);
}

// A grant only opens the way and does not start drawing. A withdrawal ends drawing under way as
// exitParticipantAnnotation does, but with a toast that names the host as the cause. A host needs
// no permission, so reports to one are ignored.
void ClassroomAnnotation::editPermissionChanged(bool allowed)
{
    if (isHost())
        return;
    participantAnnotAllowed_ = allowed;
    ClassroomSession &session = controller_.session();
    if (!allowed && session.annotating) {
        session.annotating = false;
        if (service_)
            service_->setTool(AnnotationTool::pointer);
        controller_.showToast(QStringLiteral("主持人已收回标注权限"));
    }
    controller_.sharing().updateShareUI();
    quorvaneDebugLog(QStringLiteral("annot: 主持人") + (allowed ? QStringLiteral("开放") : QStringLiteral("收回")) +
                     QStringLiteral("参会者标注权限"));
}
