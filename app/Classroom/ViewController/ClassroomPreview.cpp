/*
 * Puts the classroom into fixed states for screenshots by writing session flags, picture settings
 * and cell states directly. The share, stage, panel and host-remote-share scenes work on the
 * controller's own view: they set its size, change the state, lay it out and log the resulting
 * geometry or visibility. The dock and class-end scenes return a widget to capture instead. Layout
 * is forced by hand throughout, since a view that is not on screen does not get its resize and
 * layout passes by itself. State set by one scene is not undone afterwards.
 */
#include "app/Classroom/ViewController/ClassroomPreview.h"

#include "app/Classroom/ClassroomViewController.h"
#include "app/Classroom/ViewController/ClassroomAnnotation.h"
#include "app/Classroom/ViewController/ClassroomClassEnd.h"
#include "app/Classroom/ViewController/ClassroomClassEndCard.h"
#include "app/Classroom/ViewController/ClassroomDock.h"
#include "app/Classroom/ViewController/ClassroomRosterChat.h"
#include "app/Classroom/ViewController/ClassroomShareFullscreen.h"
#include "app/Classroom/ViewController/ClassroomShareZoom.h"
#include "app/Classroom/ViewController/ClassroomSharing.h"
#include "app/Classroom/ViewController/ClassroomStage.h"
#include "app/Classroom/ViewController/ClassroomStageLayout.h"
#include "app/Classroom/ViewController/ClassroomVideosPanel.h"
#include "app/Shared/ControlCell.h"
#include "app/Shared/DragHandleView.h"
#include "app/Shared/IconOnlyButton.h"
#include "app/Shared/InClassDock.h"
#include "app/Shared/Snapshot/UiShotCapture.h"
#include "app/Shared/Style/InClassTokens.h"
#include "platform/base/DebugLog.h"
#include "platform/base/LaunchArguments.h"
#include "sdk/ScreenShare/ShareReceiveView.h"

#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QPainter>

namespace {

namespace L = ClassroomStageLayout;

QString boolText(bool value)
{
    return QLatin1String(value ? "true" : "false");
}

QString rectText(const QRectF &r)
{
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(launchNumberText(r.x()), launchNumberText(r.y()), launchNumberText(r.width()),
             launchNumberText(r.height()));
}

// A frame as the lines give it: y-up, from the bottom edge of a parent `parentHeight` high; none
// stays the zero rectangle.
QString frameText(const QRectF &r, double parentHeight)
{
    // Flips the y axis: (5, 10, 20, 30) in a parent 100 high has its bottom at 40 and gives (5,
    // 60, 20, 30). The QRectF type matters, as QRect::bottom() would be one less. A rectangle with
    // neither width nor height prints as all zeros, whatever its position.
    return rectText(r.isNull() ? QRectF() : QRectF(r.x(), parentHeight - r.bottom(), r.width(), r.height()));
}

QString frameText(const QWidget &view)
{
    // A view without a parent is measured against its own height, so one lying at y 0 also reports
    // 0.
    return frameText(view.geometry(), view.parentWidget() ? view.parentWidget()->height() : view.height());
}

QString pairText(double a, double b)
{
    return QStringLiteral("(%1, %2)").arg(launchNumberText(a), launchNumberText(b));
}

QString modeText(SharePictureMode mode)
{
    switch (mode) {
    case SharePictureMode::fit:
        return QStringLiteral("fit");
    case SharePictureMode::fill:
        return QStringLiteral("fill");
    case SharePictureMode::free:
        return QStringLiteral("free");
    }
    // Reached only by a value outside the enumeration; the log then shows an empty mode.
    return QString();
}

QString sizeText(QSize size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

// Red, green and blue are written as 0 to 255 but alpha as a fraction: opaque black gives rgba(0,
// 0, 0, 1).
QString colourCss(const QColor &colour)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(colour.red())
        .arg(colour.green())
        .arg(colour.blue())
        .arg(colour.alphaF());
}

// Where the shared picture lies: a translucent blue fill edged 2 points in teal, kept above its
// siblings when a later layout raises one of them.
class PictureMarkerView final : public QWidget {
public:
    // `parent` must not be null, as its children are searched here. Only siblings that exist at
    // this moment are watched; one added later can cover the marker.
    explicit PictureMarkerView(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("uiShotPictureMarker"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        for (QWidget *sibling : parent->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            if (sibling != this)
                sibling->installEventFilter(this);
    }

protected:
    // Raising the marker sends ZOrderChange to the marker, not to its siblings, so this does not
    // loop. The event is only observed and still reaches the sibling.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ZOrderChange)
            raise();
        return QWidget::eventFilter(watched, event);
    }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgbF(0.1f, 0.3f, 0.42f, 0.28f));
        painter.setPen(QPen(InClassTokens::teal(), 2));
        painter.setBrush(Qt::NoBrush);
        // The 2-wide pen is centred on the outline, so the inset of 1 keeps the whole edge inside:
        // at width 100 the outline runs from 1 to 99 and the strokes cover 0 to 2 and 98 to 100.
        painter.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
};

} // namespace

ClassroomPreview::ClassroomPreview(ClassroomViewController &controller)
    : controller_(controller)
{}

ClassroomPreview::~ClassroomPreview() = default;

ClassroomLaunch ClassroomPreview::launch(Quorvane::Role role)
{
    ClassroomLaunch launch;
    launch.roomId = QStringLiteral("UI-PREVIEW");
    launch.uid = 12345;
    launch.role = role;
    launch.roomToken = QStringLiteral("ui-preview");
    launch.roomName = QStringLiteral("UI 预览教室");
    launch.videoProfile = {960, 720, 15};
    launch.interactiveStreamProfile = {960, 720, 15};
    launch.livekit = {QStringLiteral("wss://ui-preview.invalid/livekit"), QStringLiteral("ui-preview"),
                      QStringLiteral("preview-token")};
    // `caps` is a reference, so the assignments below land in the launch that is returned.
    MeetingNative::RoomCapabilities &caps = launch.capabilities;
    caps.memberManagement = caps.mediaPolicy = caps.transcript = caps.danmaku = caps.subtitles = caps.videoDemand =
        caps.rating = false;
    caps.memberWall = caps.shareZoom = caps.classEndReminder = caps.annotation = caps.autoMicOn = caps.classSession =
        caps.shortLinkInvite = caps.hud = caps.away = caps.claimHost = caps.offlineDialog = true;
    caps.videoAspect = QStringLiteral("4:3");
    caps.maxVideoTiles = 0;
    caps.roles = {QStringLiteral("HOST"), QStringLiteral("PARTICIPANT")};
    return launch;
}

// setFixedSize() keeps later layout passes from resizing the view. It is also what makes a second
// pin work, because setGeometry() alone is clamped to the size fixed before.
void ClassroomPreview::pinSize(QSize size)
{
    QWidget *view = controller_.view();
    view->setGeometry(QRect(QPoint(), size));
    view->setFixedSize(size);
}

// The order runs from outside in: Qt holds back the resize events of a widget that is not shown,
// so these are delivered first, then the view's layout is activated, and the stage is arranged
// last within the new sizes.
void ClassroomPreview::layoutView()
{
    QWidget *view = controller_.view();
    UiShotCapture::deliverPendingResizes(*view);
    if (QLayout *layout = view->layout())
        layout->activate();
    controller_.stage().relayout();
}

// Settings come first, layout second, measuring last. The picture's state must be complete before
// layoutSharedPicture() runs, and the marker, the probe and the log lines need the rectangle it
// produces.
void ClassroomPreview::prepareSharePreviewForScreenshot(QSize size, const ShareOptions &options)
{
    pinSize(size);
    ClassroomSession &session = controller_.session();
    ClassroomStage &stage = controller_.stage();
    ClassroomShareZoom &zoom = stage.shareZoom();
    QWidget *rsv = controller_.sharing().remoteScreenView();
    // A participant is shown the host's share the way a received one starts; a host's stage only
    // learns that a share runs.
    if (session.role == Quorvane::Role::participant && rsv)
        stage.presentRemoteShare(rsv);
    session.screenSharing = true;
    stage.videosPanel().setCollapsed(options.collapsed);

    // A reference to the zoom's live state, so what is written here is what the later layout uses.
    SharePictureZoom &picture = zoom.state();
    if (options.shareAspect && *options.shareAspect > 0)
        picture.aspectValue = *options.shareAspect;
    // `aspectValue` is height over width: without a given source, 0.5625 yields 2560 x 1440. A
    // missing or non-positive `shareAspect` leaves the earlier aspect in force. The annotation
    // service gets the same size cut to whole pixels.
    picture.pixelSize = options.shareSource.value_or(QSizeF(2560, picture.aspectValue * 2560));
    if (Quorvane::ScreenAnnotation *annotation = controller_.annotation().service())
        annotation->onVideoSizeChanged(std::int64_t(picture.pixelSize.width()),
                                       std::int64_t(picture.pixelSize.height()));
    if (options.shareMode)
        picture.mode = *options.shareMode;
    // A zoom overrides any mode.
    if (options.shareZoom) {
        picture.mode = SharePictureMode::free;
        picture.zoom = *options.shareZoom;
    }
    picture.pan = options.sharePan;
    if (options.testPattern)
        zoom.installShareTestPattern();
    if (options.fullscreen) {
        // The session flag is set before the update call, so the UI is refreshed with fullscreen
        // already on; `annotating` below follows the same order.
        session.shareFullscreen = true;
        if (rsv)
            rsv->setStyleSheet(QStringLiteral("#remoteScreenView { border: 1px solid %1; }")
                                   .arg(InClassTokens::teal().name(QColor::HexRgb)));
        controller_.sharing().fullscreen().updateShareFullscreenUI();
    }
    if (options.annotating) {
        session.annotating = true;
        controller_.annotation().updateParticipantAnnotUI();
    }

    // Stage layout and panel placement alternate so that each is repeated on the other's result.
    // The shared picture is laid out last, when the stage has its final size.
    layoutView();
    stage.videosPanel().reposition();
    layoutView();
    stage.videosPanel().reposition();
    layoutView();
    zoom.layoutSharedPicture();

    const QRectF pictureRect = zoom.lastPictureRect();
    // An empty rectangle means there is no picture to mark. The marker is a child of the stage
    // box, which therefore owns it, and the picture's rectangle is used as stage-box coordinates,
    // rounded to whole pixels.
    if (options.pictureMarker && !pictureRect.isEmpty()) {
        auto *marker = new PictureMarkerView(&stage.stageBox());
        marker->setGeometry(pictureRect.toRect());
        marker->show();
        marker->raise();
        pictureMarker_ = marker;
    }
    if (options.annotProbe)
        zoom.runAnnotationMappingProbe(controller_.annotation().overlayView());

    QWidget *view = controller_.view();
    const QWidget &grip = stage.videosPanel().grip();
    const auto *receive = qobject_cast<const Quorvane::ShareReceiveView *>(rsv);
    // The height logged as clampH: the card's when the panel is expanded, otherwise the grip's
    // own. A collapsed grip not yet laid out, with height 0 or 1, falls back to the capsule
    // height, while one of 40 gives 40.
    const double clampH = !stage.videosPanel().collapsed() ? L::cardSize.height()
                          : grip.height() > 1              ? double(grip.height())
                                                           : L::capsuleFallbackHeight;
    // Frames are logged y-up, but `contents` and `gripTop` keep Qt's y-down values. isVisibleTo()
    // asks whether the grip would show if the view did, so it works off screen too; a hidden grip
    // gives -1. Without a receive view, `rsv` and `contents` are zero rectangles.
    quorvaneDebugLog(QStringLiteral("uiShot geometry view=") + frameText(*view) + QStringLiteral(" stage=") +
                     frameText(stage.stageBox()) + QStringLiteral(" grip=") + frameText(grip) +
                     QStringLiteral(" rsv=") + (rsv ? frameText(*rsv) : rectText(QRectF())) +
                     QStringLiteral(" picture=") + frameText(pictureRect, stage.stageBox().height()) +
                     QStringLiteral(" fullscreen=") + boolText(session.shareFullscreen) + QStringLiteral(" mode=") +
                     modeText(picture.mode) + QStringLiteral(" zoom=") +
                     QString::asprintf("%.3f", picture.multiplier(zoom.area().size())) + QStringLiteral(" src=") +
                     pairText(picture.pixelSize.width(), picture.pixelSize.height()) + QStringLiteral(" pan=") +
                     pairText(picture.pan.x(), picture.pan.y()) + QStringLiteral(" contents=") +
                     rectText(receive ? receive->contentsRect() : QRectF()) + QStringLiteral(" gripTop=") +
                     launchNumberText(grip.isVisibleTo(view) ? double(grip.y()) : -1.0) + QStringLiteral(" clampH=") +
                     launchNumberText(clampH));
    const ControlCell &mic = stage.micCell();
    // The cells' row: the dock's contents.
    const QWidget &dock = stage.controlDock();
    // isHidden() reflects the dock's own hidden state, so a window that is not on screen does not
    // by itself make it read true.
    quorvaneDebugLog(QStringLiteral("uiShot controlbar dock=") + frameText(dock) + QStringLiteral(" stack=") +
                     frameText(dock.contentsRect(), dock.height()) + QStringLiteral(" hidden=") +
                     boolText(dock.isHidden()) + QStringLiteral(" micCell=") + frameText(mic) +
                     QStringLiteral(" micBtn=") + frameText(*mic.button()) + QStringLiteral(" micLabel=") +
                     frameText(*mic.label()) + QStringLiteral(" endLabel=") + frameText(*stage.endCell().label()));
}

// Changes nothing in the session: the log reports the role, remote users and placeholder as the
// controller already has them.
void ClassroomPreview::prepareStagePreviewForScreenshot(QSize size)
{
    pinSize(size);
    layoutView();
    const ClassroomSession &session = controller_.session();
    quorvaneDebugLog(QStringLiteral("uiShot: 未共享舞台 ") + sizeText(size) + QStringLiteral(" role=") +
                     QLatin1String(session.role == Quorvane::Role::host ? "HOST" : "PARTICIPANT") +
                     QStringLiteral(" remoteUids=%1").arg(session.remoteUids.size()) +
                     QStringLiteral(" placeholderHidden=") +
                     boolText(controller_.stage().remotePlaceholderView().isHidden()));
}

// Opens the side panel with three sample messages. The tab is chosen after they are appended, and
// the unread mark is cleared only for the chat tab; with members showing it stays as the messages
// left it.
void ClassroomPreview::preparePanelPreviewForScreenshot(QSize size, bool members)
{
    pinSize(size);
    layoutView();
    ClassroomRosterChat &chat = controller_.rosterChat();
    chat.setPanelVisible(true);
    chat.appendChat(QStringLiteral("zid"), QStringLiteral("同学们好,今天讲第三单元。"), false);
    chat.appendChat(QStringLiteral("我"), QStringLiteral("收到,老师好!"), true);
    chat.appendChat(QStringLiteral("zid"), QStringLiteral("先看这段投屏,有问题的同学在聊天里说。"), false);
    chat.setSidePanelTab(members ? MeetingNativePanelTab::members : MeetingNativePanelTab::chat);
    if (!members)
        chat.setChatUnread(false);
    chat.refreshPanelChrome();
    // Laid out again because the first pass ran before the panel was opened and filled.
    layoutView();
    // The names carry their own quotes, so without transcript the line ends in tabs=["chat",
    // "members"].
    const QStringList tabs =
        chat.capabilities().transcript
            ? QStringList {QStringLiteral("\"chat\""), QStringLiteral("\"transcript\""), QStringLiteral("\"members\"")}
            : QStringList {QStringLiteral("\"chat\""), QStringLiteral("\"members\"")};
    quorvaneDebugLog(QStringLiteral("uiShot: 课堂面板 ") + sizeText(size) +
                     QStringLiteral(" roster=%1").arg(chat.roster().size()) + QStringLiteral(" tabs=[") +
                     tabs.join(QStringLiteral(", ")) + QLatin1Char(']'));
}

void ClassroomPreview::prepareHostRemoteSharePreviewForScreenshot(QSize size)
{
    QWidget *view = controller_.view();
    // Sets the geometry without fixing it, unlike pinSize(), so a size pinned earlier still limits
    // this one.
    view->setGeometry(QRect(QPoint(), size));
    layoutView();
    ClassroomStage &stage = controller_.stage();
    QWidget *rsv = controller_.sharing().remoteScreenView();
    // The flag is set whatever the role, but only a host with a remote screen view has the share
    // presented.
    controller_.session().hostRemoteShareDisplayed = true;
    if (controller_.session().role == Quorvane::Role::host && rsv)
        stage.presentRemoteShare(rsv);
    layoutView();
    stage.shareZoom().layoutSharedPicture();
    quorvaneDebugLog(QStringLiteral("host(预览): rsv=") + QLatin1String(rsv ? "ok" : "nil") +
                     QStringLiteral(" rsvHidden=") + boolText(!rsv || rsv->isHidden()) +
                     QStringLiteral(" localHidden=") + boolText(stage.localVideoView().isHidden()) +
                     QStringLiteral(" remoteHidden=") + boolText(stage.remoteVideoView().isHidden()) +
                     QStringLiteral(" placeholderHidden=") + boolText(stage.remotePlaceholderView().isHidden()) +
                     QStringLiteral(" hostFlag=") + boolText(controller_.session().hostRemoteShareDisplayed));
}

// Moves the controller's own dock into a container of its own and returns that container, which
// this object keeps owning. The cells are wired before their states are set, so the states chosen
// here are the last ones applied.
QWidget *ClassroomPreview::prepareControlDockPreview()
{
    ClassroomStage &stage = controller_.stage();
    controller_.dock().wireControlCells();
    stage.micCell().setState(InClassControlState::on);
    stage.cameraCell().setState(InClassControlState::off);
    stage.shareCell().setState(InClassControlState::on);
    stage.annotCell().setState(InClassControlState::normal);
    stage.chatCell().setState(InClassControlState::panelOpen);
    stage.membersCell().setState(InClassControlState::normal);
    stage.handCell().setState(InClassControlState::normal);
    stage.handCell().hide();
    stage.endCell().setState(InClassControlState::danger);

    constexpr int kHeight = 96;
    dockContainer_ = std::make_unique<QWidget>();
    dockContainer_->setObjectName(QStringLiteral("uiShotDockContainer"));
    dockContainer_->setAttribute(Qt::WA_StyledBackground);
    dockContainer_->setStyleSheet(
        QStringLiteral("#uiShotDockContainer { background: %1; }").arg(colourCss(InClassTokens::stageTop())));
    InClassDockBackgroundView &dock = stage.controlDock();
    dock.setParent(dockContainer_.get());
    if (QLayout *layout = dock.layout())
        layout->activate();
    const int width = dock.sizeHint().width();
    // The 32 extra leave 16 on each side: a dock 600 wide gets a container of 632 and starts at x
    // 16. An invalid hint of -1 gives a container of 640, and std::max() keeps the dock's width
    // from going negative.
    const int containerWidth = width > 1 ? width + 32 : 640;
    dockContainer_->setGeometry(0, 0, containerWidth, kHeight);
    const int height = int(L::dockHeight);
    dock.setGeometry((containerWidth - width) / 2, (kHeight - height) / 2, std::max(width, 0), height);
    // Needed because setParent() hides the widget it moves.
    dock.show();
    // The first activation served to get a size hint; this one places the cells within the final
    // geometry.
    if (QLayout *layout = dock.layout())
        layout->activate();
    return dockContainer_.get();
}

// `endAt` is in seconds, so the clock's milliseconds are divided by 1000 when it is absent. The
// returned backdrop still belongs to the card, which is sized and laid out here but not shown.
QWidget *ClassroomPreview::prepareClassEndDialogPreview(std::optional<std::int64_t> endAt)
{
    ClassroomClassEndCard &card = controller_.classEnd().ensureClassEndDialogWindow();
    const std::int64_t end = endAt.value_or(controller_.clock().nowMs() / 1000);
    // arg() binds only to the last literal, so the minutes go in there and the clock text is
    // joined on unchanged.
    card.body().setText(QStringLiteral("已到下课时间(") + ClassroomClassEnd::wallClock(end) +
                        QStringLiteral(")。要结束这节课,还是再上 %1 分钟?").arg(ClassroomClassEnd::kExtensionMinutes));
    card.resize(620, 320);
    if (QLayout *layout = card.backdrop().layout())
        layout->activate();
    return &card.backdrop();
}
