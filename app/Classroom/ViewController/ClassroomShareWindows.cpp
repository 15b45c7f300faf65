/*
 * Builds, places, shows and takes down the host's windows around a screen share. install() creates
 * what is missing, lays the overlay and share UI over the shared frame and maps the windows at
 * alpha 0; from then on setVisible() shows and hides them by alpha and mouse flags while they stay
 * mapped. follow() repeats the placing for a new frame. The control bar is the anchor: its default
 * or dragged place is settled first, then the toolbar and chat are placed. teardown() hides the
 * windows but keeps them, so the next share reuses them until the destructor deletes them.
 */
#include "app/Classroom/ViewController/ClassroomShareWindows.h"

#include "app/Classroom/ClassInfoHudView.h"
#include "app/Classroom/ClassroomViewController.h"
#include "app/Classroom/NetworkQualityBannerWindow.h"
#include "app/Classroom/ViewController/ClassroomAnnotation.h"
#include "app/Classroom/ViewController/ClassroomClassEnd.h"
#include "app/Classroom/ViewController/ClassroomClassEndCard.h"
#include "app/Classroom/ViewController/ClassroomDanmaku.h"
#include "app/Classroom/ViewController/ClassroomDock.h"
#include "app/Classroom/ViewController/ClassroomEndChoice.h"
#include "app/Classroom/ViewController/ClassroomEndChoiceDialog.h"
#include "app/Classroom/ViewController/ClassroomLeaving.h"
#include "app/Classroom/ViewController/ClassroomMediaPart.h"
#include "app/Classroom/ViewController/ClassroomNetworkQuality.h"
#include "app/Classroom/ViewController/ClassroomParticipantsZero.h"
#include "app/Classroom/ViewController/ClassroomParticipantsZeroCard.h"
#include "app/Classroom/ViewController/ClassroomRosterChat.h"
#include "app/Classroom/ViewController/ClassroomShareChat.h"
#include "app/Classroom/ViewController/ClassroomShareVideos.h"
#include "app/Classroom/ViewController/ClassroomSharing.h"
#include "app/Classroom/ViewController/ClassroomToasts.h"
#include "app/Shared/ControlCell.h"
#include "app/Shared/CornerBracketsView.h"
#include "app/Shared/IconOnlyButton.h"
#include "app/Shared/InClassDock.h"
#include "app/Shared/MoreMenuButton.h"
#include "app/Shared/ShareFloatingPanel.h"
#include "app/Shared/Style/InClassTokens.h"
#include "platform/base/DebugLog.h"
#include "platform/window/InputOnlyWindow.h"
#include "platform/window/Translucency.h"
#include "platform/window/WindowAlpha.h"
#include "sdk/Annotation/AnnotationOverlayView.h"
#include "sdk/Annotation/ShapeToDrawn.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QWindow>

#include <cmath>

namespace {

constexpr int kOverlayLevel = 1000;
// One above the overlay, so that the bar and the toolbar stay over it and can be clicked while the
// overlay takes the mouse for drawing.
constexpr int kChromeLevel = 1001;
constexpr int kBarHeight = 78;
constexpr int kBarAboveBottom = 10;

QWidget *makeWindow(int level, bool ignoresMouse, QSize size, const QString &name)
{
    auto *window = new ShareFloatingPanel;
    window->setObjectName(name);
    // Where nothing composites, clear parts show the glass fill at full strength, never black.
    QColor base = InClassTokens::glassStrong();
    base.setAlpha(255);
    makeShareFloatingWindow(*window, {level, true, ignoresMouse}, base);
    // Windows built without a size start at 1x1 and get their real one later, the overlay and
    // share UI from the shared frame, the bar from its row.
    window->resize(size.isEmpty() ? QSize(1, 1) : size);
    return window;
}

void setAlpha(QWidget *window, double alpha, const std::optional<QRegion> &drawn = std::nullopt)
{
    // Does nothing for a null widget or one without a native window yet, so callers may pass
    // optional windows straight in.
    if (window && window->windowHandle())
        qv::window::setWindowAlpha(*window->windowHandle(), alpha, drawn);
}

// What the overlay draws besides the annotation: the four corner brackets, each an arm along each edge.
QRegion bracketRegion(QSize size)
{
    const CornerBracketsStyle &st = cornerBrackets;
    const int arm = int(std::ceil(st.length + st.lineWidth));
    const int line = int(std::ceil(st.lineWidth)) + 1;
    const int inset = int(std::floor(st.inset - st.lineWidth / 2));
    const int right = size.width() - inset, bottom = size.height() - inset;
    QRegion region;
    for (const QRect &r : {QRect(inset, inset, arm, line), QRect(inset, inset, line, arm),
                           QRect(right - arm, inset, arm, line), QRect(right - line, inset, line, arm),
                           QRect(inset, bottom - line, arm, line), QRect(inset, bottom - arm, line, arm),
                           QRect(right - arm, bottom - line, arm, line), QRect(right - line, bottom - arm, line, arm)})
        region += r;
    return region;
}

void setIgnoresMouse(QWidget *window, bool ignores)
{
    if (window && window->windowHandle())
        window->windowHandle()->setFlag(Qt::WindowTransparentForInput, ignores);
}

// Ordered in once and kept mapped for the share; raising keeps the level order among them.
void orderIn(QWidget *window)
{
    if (!window)
        return;
    if (!window->isVisible())
        window->show();
    window->raise();
}

std::uint32_t xid(const QWidget *window)
{
    // The handle is tested first because winId() would create a native window for a widget that
    // has none. 0 means there is no window, and excludedIds() skips it.
    return window && window->windowHandle() ? std::uint32_t(window->winId()) : 0;
}

} // namespace

ClassroomShareWindows::ClassroomShareWindows(ClassroomViewController &controller)
    : controller_(controller)
{}

ClassroomShareWindows::~ClassroomShareWindows()
{
    // Windows that were never built are null here, and deleting null does nothing.
    for (QWidget *window : {overlay_.data(), shareUi_.data(), controlBar_.data(), toolbar_.data(), hud_.data()})
        delete window;
}

void ClassroomShareWindows::buildIfNeeded()
{
    // Only a host gets these windows. Each one is built when its own pointer is null, so repeated
    // calls are harmless and a second share finds the windows of the first.
    if (controller_.session().role != Quorvane::Role::host)
        return;
    if (!overlay_) {
        overlay_ = makeWindow(kOverlayLevel, true, {}, QStringLiteral("shareOverlayWindow"));
        auto *brackets = new CornerBracketsView(overlay_);
        auto *layout = new QHBoxLayout(overlay_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(brackets);
        // Inside the null test, so the danmaku layer is attached once for each overlay built, not
        // once for each share.
        controller_.danmaku().attachShareLayer(*overlay_);
        controller_.leaving().setOverlayWindow(overlay_);
    }
    if (!shareUi_)
        shareUi_ = makeWindow(kOverlayLevel, true, {}, QStringLiteral("shareUiWindow"));
    controller_.shareVideos().buildIfNeeded(*shareUi_);
    if (!controlBar_) {
        controlBar_ = buildControlBar();
        controlBar_->installEventFilter(this);
    }
    if (!toolbar_) {
        toolbar_ = makeWindow(kChromeLevel, false, {600, 44}, QStringLiteral("shareToolbarWindow"));
        controller_.annotation().buildFloatingToolbar(*toolbar_);
    }
    if (!hud_) {
        hud_ = makeWindow(kChromeLevel, true, {}, QStringLiteral("classInfoHudWindow"));
        hudView_ = new ClassInfoHudView(controller_.scheduler(), classInfoHud(), hud_);
        controller_.toasts().setHud(hud_, hudView_);
    }
}

QWidget *ClassroomShareWindows::buildControlBar()
{
    QWidget *window = makeWindow(kChromeLevel, false, {}, QStringLiteral("shareControlWindow"));
    auto *background = new InClassDockBackgroundView(window);
    background->setShowsShadowPath(true);
    const InClassTokens::ControlSize size {44, 78, 12, 20, 6, 10};
    InClassDock::style(*background, size, InClassDock::Variant::glass);
    barBackground_ = background;
    // The background receives the presses that start a drag, while the bar's window receives the
    // moves that follow; buildIfNeeded() installs the filter for those. eventFilter() tells the
    // two apart by the watched object.
    background->installEventFilter(this);
    auto *outer = new QHBoxLayout(window);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(background);
    auto *row = new QHBoxLayout(background);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(4);
    // The connections have this object as their context, so they end with it even if a button
    // should live longer.
    auto cell = [&](InClassIcon icon, const QString &title, auto action) {
        auto *c = new ControlCell(icon, title, size, controlCell, background);
        connect(c->button(), &QAbstractButton::clicked, this, action);
        row->addWidget(c);
        return c;
    };
    // The click handlers outlive this function. Capturing this reference by reference binds them
    // to the controller itself, not to the local name, so they stay valid after the return.
    ClassroomViewController &c = controller_;
    cells_.mic = cell(InClassIcon::mic, QStringLiteral("麦克风"), [&c] { c.media().onMicToggled(); });
    cells_.camera = cell(InClassIcon::cam, QStringLiteral("摄像头"), [&c] { c.media().onCameraToggled(); });
    cells_.share = cell(InClassIcon::share, QStringLiteral("共享屏幕"), [&c] { c.sharing().onScreenShareToggled(); });
    cells_.annot = cell(InClassIcon::pen, QStringLiteral("标注"), [&c] { c.annotation().onAnnotationToggled(); });
    cells_.chat = cell(InClassIcon::chat, QStringLiteral("消息"), [&c] { c.rosterChat().onChatTapped(); });
    cells_.members = cell(InClassIcon::users, QStringLiteral("成员"), [&c] { c.rosterChat().onMembersTapped(); });
    cells_.hand = cell(InClassIcon::hand, QStringLiteral("参会者举手"), [&c] { c.onHandToggled(); });
    // Hidden cells take no room in the layout, so the bar is first sized without this one;
    // refreshControlBar() shows it and widens the bar when a hand goes up.
    cells_.hand->hide();
    moreButton_ = new MoreMenuButton;
    auto *moreLabel = new QLabel(QStringLiteral("更多"));
    configureMoreBarButton(*moreButton_, *moreLabel, size);
    QWidget *moreStack = moreBarStack(*moreButton_, *moreLabel);
    moreStack->setParent(background);
    row->addWidget(moreStack, 0, Qt::AlignVCenter);
    controller_.dock().fillMoreButton(*moreButton_, moreItemsOwner_);
    auto *divider = new QWidget(background);
    divider->setFixedSize(1, 36);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(InClassTokens::dockDivider().name(QColor::HexArgb)));
    row->addSpacing(2);
    row->addWidget(divider);
    row->addSpacing(2);
    cells_.end = cell(InClassIcon::end, QStringLiteral("结束"), [&c] { c.leaving().onEndTapped(); });
    cells_.end->setState(InClassControlState::danger);
    cells_.mic->setState(c.media().micOnState() ? InClassControlState::on : InClassControlState::off);
    cells_.camera->setState(c.media().cameraOnState() ? InClassControlState::on : InClassControlState::off);
    // Without a known room the annotation cell stays; it is hidden only when a room says that it
    // has no annotation relay.
    const auto &room = controller_.launch().room;
    if (room && !room->features.annotationRelay)
        cells_.annot->hide();
    // The row's margins are the Part's 10 and 6 around the cells.
    const QSize fitting = row->sizeHint();
    // The bar may grow with its row but never gets lower than kBarHeight: a row asking for 64
    // gives 78, one asking for 90 gives 90.
    window->resize(fitting.width(), std::max(fitting.height(), kBarHeight));
    InClassDock::updateShadowPath(*background);
    return window;
}

void ClassroomShareWindows::refreshControlBar()
{
    // The cells are made together in buildControlBar(), so this one being null means there is no
    // bar yet and the refresh has nothing to update.
    if (!cells_.share)
        return;
    controller_.dock().fillMoreButton(*moreButton_, moreItemsOwner_);
    const bool sharing = controller_.sharing().shareSessionId().has_value();
    cells_.share->setState(sharing ? InClassControlState::on : InClassControlState::normal);
    cells_.share->label()->setText(sharing ? QStringLiteral("停止共享") : QStringLiteral("共享屏幕"));
    cells_.mic->setState(controller_.media().micOnState() ? InClassControlState::on : InClassControlState::off);
    cells_.camera->setState(controller_.media().cameraOnState() ? InClassControlState::on : InClassControlState::off);
    cells_.annot->setState(controller_.session().annotating ? InClassControlState::on : InClassControlState::normal);
    const bool hand = controller_.session().remoteHandRaised;
    // Resizing and placing again happen only when the cell's visibility differs from the flag, not
    // on every refresh. isVisible() is also false while the bar's window is hidden, which is why
    // install() refreshes after mapping the bar.
    if (cells_.hand->isVisible() != hand) {
        cells_.hand->setVisible(hand);
        cells_.hand->setState(hand ? InClassControlState::on : InClassControlState::normal);
        const QSize fitting = controlBar_->layout()->sizeHint();
        controlBar_->resize(fitting.width(), std::max(fitting.height(), kBarHeight));
        positionControlBar();
        // A wider bar may reach under the videos panel's place.
        controller_.shareVideos().positionToggleWindow();
    }
}

bool ClassroomShareWindows::install(const QRect &frame)
{
    if (controller_.session().role != Quorvane::Role::host)
        return false;
    // Every check comes before the first placement, so a false return means that no window has
    // been placed or shown.
    buildIfNeeded();
    if (!overlay_ || !toolbar_ || !shareUi_ || !controlBar_)
        return false;
    overlay_->setGeometry(frame);
    shareUi_->setGeometry(frame);
    // Placed before they are mapped, so the window manager maps them where they belong.
    controlBarDragOffset_.reset();
    // The overlay must have its frame by now, since the bar is placed from the overlay's geometry.
    // With the drag offset just cleared, each share starts with the bar in its default place.
    positionControlBar();
    // Ordered in invisible, in level order; the share's start shows them. The class-info card goes
    // with them so that the capture knows it before it starts; it takes no clicks until presented.
    QWidget *classInfoDialog = classInfoDialogWindow();
    for (QWidget *window :
         {shareUi_.data(), overlay_.data(), controlBar_.data(), toolbar_.data(), hud_.data(), classInfoDialog}) {
        // The alpha goes first, so that a window does not flash up at full strength when it is
        // mapped.
        setAlpha(window, 0);
        orderIn(window);
    }
    controller_.danmaku().refreshLayers();
    setIgnoresMouse(classInfoDialog, true);
    // A banner already on screen keeps its alpha and place in the stack; only a hidden one is
    // mapped clear.
    if (QWidget *banner = controller_.networkQuality().bannerWindow(); banner && !banner->isVisible()) {
        setAlpha(banner, 0);
        orderIn(banner);
    }
    ClassroomShareVideos &videos = controller_.shareVideos();
    videos.setShown(false);
    orderIn(videos.toggleWindow());
    controller_.shareChat().install();
    // Left on from an earlier share, this flag would make setVisible() keep everything at alpha 0.
    sharedWindowMissing_ = false;
    quorvaneDebugLog(QStringLiteral("overlay: 覆盖层安装 frame=QRect(%1,%2 %3x%4)")
                         .arg(frame.x())
                         .arg(frame.y())
                         .arg(frame.width())
                         .arg(frame.height()) +
                     QStringLiteral(" overlayWin=%1 shareUiWin=%2 controlWin=%3 toolbarWin=%4 hudWin=%5 dialogWin=%6")
                         .arg(xid(overlay_))
                         .arg(xid(shareUi_))
                         .arg(xid(controlBar_))
                         .arg(xid(toolbar_))
                         .arg(xid(hud_))
                         .arg(xid(classInfoDialog)));
    videos.resetPlacement();
    videos.hostVideosInShareUi();
    videos.positionToggleWindow();
    // The HUD stays over the videos' handle, placed first: on a share too low for the panel
    // between the HUD and the bar the panel's header is at the top, under the HUD's line.
    hud_->raise();
    refreshControlBar();
    // Brings the alphas and mouse flags into line with the hidden state and records it, so that a
    // follow() before the share's start does not show the windows.
    setVisible(false);
    return true;
}

void ClassroomShareWindows::follow(const QRect &frame)
{
    if (!overlay_ || !shareUi_)
        return;
    overlay_->setGeometry(frame);
    shareUi_->setGeometry(frame);
    controller_.shareVideos().positionToggleWindow();
    positionControlBar();
    // The same visibility is applied again because the overlay's shape can depend on its size: the
    // corner brackets have to move to the new corners.
    setVisible(visible_);
}

QRect ClassroomShareWindows::defaultControlBarFrame(QSize area, QSize bar)
{
    // The result is relative to the area's top-left corner, and callers add the area's own
    // position. For an area of 1920x1080 and a bar of 600x78, x is (1920 - 600) / 2 = 660 and y is
    // 1080 - 10 - 78 = 992.
    return {QPoint((area.width() - bar.width()) / 2, area.height() - kBarAboveBottom - bar.height()), bar};
}

void ClassroomShareWindows::positionControlBar()
{
    // Placed before the test below, so the class-info HUD is handled even when there is no overlay
    // or bar.
    controller_.positionClassInfoHudWindow();
    if (!overlay_ || !controlBar_)
        return;
    const QRect shared = overlay_->geometry();
    const QSize bar = controlBar_->size();
    QPoint origin;
    // A dragged place is kept as the distance from the area's bottom-left corner to the bar's, so
    // it holds when the area or the bar changes height. For an area of 1920x1080 at (100, 50), an
    // offset of (40, -20) and a bar 78 high, the bar goes to x 100 + 40 = 140 and y 50 + 1080 - 20
    // - 78 = 1032.
    if (!controlBarDragOffset_)
        origin = shared.topLeft() + defaultControlBarFrame(shared.size(), bar).topLeft();
    else
        origin = {shared.x() + controlBarDragOffset_->x(),
                  shared.y() + shared.height() + controlBarDragOffset_->y() - bar.height()};
    // Recorded before the move, because the move comes back through eventFilter() to
    // controlBarMoved(), which would otherwise take it for a drag by the user.
    barPlacements_.placed(origin);
    controlBar_->move(origin);
    // The chat window sits above the toolbar while it shows, so the toolbar goes first.
    controller_.annotation().positionToolbarWindow();
    controller_.shareChat().positionWindow();
}

void ClassroomShareWindows::controlBarMoved()
{
    if (!overlay_ || !controlBar_)
        return;
    const QPoint at = controlBar_->pos();
    // A move counts as the user's only if the bar has been placed before, the position is not one
    // of our own placements and the bar is on screen. Anything else would turn a placement into a
    // drag offset and lose the centred default.
    if (!barPlacements_.any() || barPlacements_.ours(at) || !controlBar_->isVisible())
        return;
    const QRect shared = overlay_->geometry();
    // The inverse of the sum in positionControlBar(): with the same area, a 78 high bar found at
    // (140, 1032) has its bottom at 1110 against the area's 1130, which gives (40, -20) again. The
    // two must change together.
    controlBarDragOffset_ =
        QPoint(at.x() - shared.x(), (at.y() + controlBar_->height()) - (shared.y() + shared.height()));
    barPlacements_.userMoved(at);
    quorvaneDebugLog(QStringLiteral("overlay: 共享控制栏已拖动 offset=(%1, %2) rel=(%3, %4)")
                         .arg(at.x())
                         .arg(at.y())
                         .arg(shared.x())
                         .arg(shared.y()));
    // Only the neighbours follow here. Calling positionControlBar() instead would move the bar
    // itself while the user is still dragging it.
    controller_.annotation().positionToolbarWindow();
    controller_.shareChat().positionWindow();
}

bool ClassroomShareWindows::eventFilter(QObject *watched, QEvent *event)
{
    // The drag is handed to the window system by startSystemMove(), so no drag state is kept here;
    // its progress arrives as Move events of the bar's window. Both kinds of event still go on to
    // their widget.
    if (watched == controlBar_ && event->type() == QEvent::Move)
        controlBarMoved();
    else if (watched == barBackground_ && event->type() == QEvent::MouseButtonPress &&
             static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && controlBar_ &&
             controlBar_->windowHandle())
        controlBar_->windowHandle()->startSystemMove();
    return QObject::eventFilter(watched, event);
}

void ClassroomShareWindows::setVisible(bool visible)
{
    if (!overlay_ || !toolbar_)
        return;
    // Keeps what was asked for, even while the shared window is missing: asked to show with the
    // window gone, visible_ is true but the alpha is 0. follow() passes the stored wish back in,
    // so it must not be mixed with the missing flag.
    visible_ = visible;
    const bool shown = visible && !sharedWindowMissing_;
    const double alpha = shown ? 1 : 0;
    // Over the shared content these two show only what they draw where nothing composites.
    setAlpha(overlay_, alpha, overlayShape());
    updateToolbarAlpha();
    controller_.shareVideos().setShown(shown);
    controller_.shareChat().setShown(shown);
    setAlpha(controlBar_, alpha);
    setAlpha(hud_, alpha);
    // At alpha 0 the bar is still mapped and would swallow clicks meant for the program below, so
    // it lets them through while hidden. The HUD needs no such switch, as it is built to ignore
    // the mouse.
    setIgnoresMouse(controlBar_, !shown);
    updateInteraction();
    if (shown)
        controller_.updateClassInfoHud();
    const QRect frame = shareUi_ ? shareUi_->geometry() : QRect();
    quorvaneDebugLog(
        QStringLiteral("overlay: 可见性=%1 窗口消失=%2 忽略鼠标=%3 shareUiAlpha=%4 shareUiFrame=QRect(%5,%6 %7x%8)")
            .arg(visible ? "true" : "false", sharedWindowMissing_ ? "true" : "false",
                 controller_.annotation().overlayTakesMouse() ? "false" : "true")
            .arg(shareUi_ ? alpha : -1)
            .arg(frame.x())
            .arg(frame.y())
            .arg(frame.width())
            .arg(frame.height()));
}

void ClassroomShareWindows::updateInteraction()
{
    // Only a host drawing with a tool other than the pointer keeps the clicks from the shared program.
    setIgnoresMouse(overlay_, !controller_.annotation().overlayTakesMouse());
    // The input region and the input window follow from the same answer as the flag, so they are
    // renewed with it.
    refreshOverlayInput();
}

void ClassroomShareWindows::followDrawing(AnnotationOverlayView &view)
{
    // The same view again changes nothing. A different one replaces the shape follower, which was
    // made for the earlier view.
    if (drawing_ == &view || !overlay_)
        return;
    drawing_ = &view;
    delete drawnShape_;
    // Only where windows cannot be see-through is the overlay cut to what it draws. The last
    // callback adds the parts outside the annotation view, the brackets and the danmaku, and works
    // them out when called, so that a resized overlay gives the right corners.
    if (!qv::window::seeThroughWindows())
        drawnShape_ = new ShapeToDrawn(
            *overlay_, view, [this](const QRegion &shape) { reshapeOverlay(shape); },
            [this] { return bracketRegion(overlay_->size()) + controller_.danmaku().shareLayerShown(); });
    refreshOverlayInput();
}

QRegion ClassroomShareWindows::overlayShape() const
{
    // Until a shape follower exists, the brackets alone make up the shape. The overlay must have
    // been built, since its size is read without a test.
    return drawnShape_ ? drawnShape_->shape() : bracketRegion(overlay_->size());
}

// ShapeToDrawn calls this with each shape it hands over. The alpha is read from the window and set
// again unchanged, so a new shape cannot bring a hidden overlay into view.
void ClassroomShareWindows::reshapeOverlay(const QRegion &shape)
{
    if (!overlay_ || !overlay_->windowHandle())
        return;
    // The shape sets both of the window's shapes: where it takes the mouse comes back after it.
    setAlpha(overlay_, qv::window::windowAlpha(*overlay_->windowHandle()), shape);
    qv::window::setInputRegion(*overlay_->windowHandle(), overlayInputRegion());
}

QRegion ClassroomShareWindows::overlayInputRegion() const
{
    // The bar and the toolbar, of a higher level, lie over it and keep their clicks.
    if (!overlay_ || !controller_.annotation().overlayTakesMouse())
        return {};
    // The whole window, in its own coordinates, because a stroke may start where nothing is drawn
    // yet. The empty region returned above means that the overlay takes no clicks at all.
    return QRegion(overlay_->rect());
}

void ClassroomShareWindows::refreshOverlayInput()
{
    if (!overlay_ || !overlay_->windowHandle())
        return;
    const QRegion takes = overlayInputRegion();
    qv::window::setInputRegion(*overlay_->windowHandle(), takes);
    // The separate input window is wanted only while the overlay takes the mouse, has a view to
    // feed and is cut to its drawing. On a see-through overlay no shape follower is made, and the
    // overlay's own input region does the work alone.
    const bool wanted = !takes.isEmpty() && drawing_ && drawnShape_;
    // The one of the overlay's current native window.
    if (overlayInput_ && (!wanted || overlayInput_->parent() != overlay_->windowHandle()))
        delete overlayInput_;
    // Also replaces one that was just deleted for belonging to an earlier native window; this
    // relies on overlayInput_ reading null once its object is gone.
    if (wanted && !overlayInput_)
        overlayInput_ = makeInputFeeding(*overlay_, *drawing_);
    if (overlayInput_)
        overlayInput_->setInputRegion(takes);
}

void ClassroomShareWindows::updateToolbarAlpha()
{
    // The annotation part decides, not visible_ directly, so the toolbar can stay clear while the
    // rest of the share shows. Clear, it lets clicks through like the bar.
    const bool shown = controller_.annotation().toolbarShown();
    setAlpha(toolbar_, shown ? 1 : 0);
    setIgnoresMouse(toolbar_, !shown);
    controller_.shareVideos().positionToggleWindow(); // clear of the toolbar while it shows
    controller_.shareChat().positionWindow();         // over the toolbar while it shows, else the bar
}

void ClassroomShareWindows::teardown()
{
    sharedWindowMissing_ = false;
    controller_.danmaku().clear();
    // Hidden, not deleted: buildIfNeeded() finds them at the next install and builds nothing
    // twice.
    for (QWidget *window : {overlay_.data(), shareUi_.data(), controlBar_.data(), toolbar_.data()})
        if (window)
            window->hide();
    // The cards were ordered in with the share even when not presented: each goes out whatever
    // its own state.
    controller_.participantsZero().dismissClassInfoDialog(false);
    if (ClassroomParticipantsZeroCard *card = controller_.participantsZero().window())
        card->orderOut();
    controller_.classEnd().dismissClassEndDialog(false, QStringLiteral("离室/停共享收尾"));
    if (ClassroomClassEndCard *card = controller_.classEnd().window())
        card->orderOut();
    controller_.dismissEndChoiceDialog();
    if (hud_)
        hud_->hide();
    if (QWidget *settings = controller_.dock().settingsWindow())
        settings->hide();
    controller_.shareChat().teardown();
    // Left on, a later follow() would set the windows to full alpha again.
    visible_ = false;
    controller_.shareVideos().teardown();
}

QWidget *ClassroomShareWindows::classInfoDialogWindow() const
{
    return controller_.participantsZero().window();
}

// Collects the native ids of the windows around the share, the classroom's own on request. What
// counts is a native window, not visibility, so a window that is hidden now is listed too; those
// without one give 0 and are left out.
std::vector<std::uint32_t> ClassroomShareWindows::excludedIds(bool withClassroomWindow) const
{
    std::vector<std::uint32_t> ids;
    auto add = [&ids](const QWidget *window) {
        if (const std::uint32_t id = xid(window); id > 0)
            ids.push_back(id);
    };
    if (withClassroomWindow && controller_.view())
        add(controller_.view()->window());
    for (const QWidget *window :
         {overlay_.data(), controlBar_.data(), toolbar_.data(), shareUi_.data(),
          controller_.shareVideos().toggleWindow(), static_cast<QWidget *>(controller_.shareChat().window()),
          static_cast<QWidget *>(controller_.dock().settingsWindow()), hud_.data(), classInfoDialogWindow(),
          static_cast<QWidget *>(controller_.classEnd().window()),
          static_cast<QWidget *>(controller_.endChoice().window()),
          static_cast<QWidget *>(controller_.networkQuality().bannerWindow())})
        add(window);
    return ids;
}

// Unlike excludedIds(), this lists only mapped windows. Those that install() ordered in at alpha 0
// count as visible to Qt, so they are listed before the share shows them.
std::vector<QWidget *> ClassroomShareWindows::registrationWindows() const
{
    std::vector<QWidget *> windows;
    // A card that is not on screen cannot show in the picture and would never register: waiting
    // for it would hold every share start for the whole 40 polls.
    for (QWidget *window :
         {shareUi_.data(), controller_.shareVideos().toggleWindow(), overlay_.data(), controlBar_.data(),
          toolbar_.data(), static_cast<QWidget *>(controller_.shareChat().window()), hud_.data(),
          classInfoDialogWindow(), static_cast<QWidget *>(controller_.classEnd().window())})
        if (window && window->isVisible())
            windows.push_back(window);
    return windows;
}
