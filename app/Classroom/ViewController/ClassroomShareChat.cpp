/*
 * Moves one and the same side panel box between the classroom window and a floating chat window
 * while a host shares. hosted_ records where the box is, and open_ whether the chat window should
 * be seen; setShown combines open_ with the state of the share windows. install prepares the
 * window at share start, panelOpened and panelClosed follow the panel during the share, and
 * teardown sends the box home and really hides the window. Between those two the window stays
 * shown to the system and is made to vanish by alpha and input handling.
 */
#include "app/Classroom/ViewController/ClassroomShareChat.h"

#include "app/Classroom/ClassroomViewController.h"
#include "app/Classroom/ViewController/ClassroomRosterChat.h"
#include "app/Classroom/ViewController/ClassroomShareWindows.h"
#include "app/Classroom/ViewController/ClassroomSharing.h"
#include "app/Classroom/ViewController/ClassroomStage.h"
#include "app/RoomViews/MeetingNativeSidePanelView.h"
#include "app/RoomViews/MeetingNativeToastView.h"
#include "app/Shared/ControlCell.h"
#include "app/Shared/ShareFloatingPanel.h"
#include "app/Shared/Style/InClassTokens.h"
#include "platform/base/DebugLog.h"
#include "platform/window/WindowAlpha.h"

#include <QEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWindow>

namespace {

constexpr int kChatLevel = 1001;

QString yesNo(bool on)
{
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

QString rectText(const QRect &r)
{
    return QStringLiteral("QRect(%1,%2 %3x%4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QString pointText(const QPoint &p)
{
    return QStringLiteral("(%1, %2)").arg(p.x()).arg(p.y());
}

} // namespace

ClassroomShareChat::ClassroomShareChat(ClassroomViewController &controller)
    : controller_(controller)
{}

// The window is created without a parent, so it is deleted here, and its container goes with it.
// Any panel box still inside would be destroyed as well. Deleting null is harmless when no window
// was built.
ClassroomShareChat::~ClassroomShareChat()
{
    // The controller's teardown has brought the panel box home by now.
    delete window_.data();
}

ShareChatPanelWindow *ClassroomShareChat::window() const
{
    return window_;
}

// May be called repeatedly: it acts only for a host that has no window yet. As window_ is a
// QPointer, a window deleted elsewhere reads as null and is built again by the next call.
void ClassroomShareChat::buildIfNeeded()
{
    if (controller_.session().role != Quorvane::Role::host || window_)
        return;
    auto *window = new ShareChatPanelWindow;
    window->setObjectName(QStringLiteral("shareChatWindow"));
    window->setWindowTitle(QStringLiteral("聊天"));
    QColor base = InClassTokens::glassStrong();
    base.setAlpha(255);
    makeShareFloatingWindow(*window, {kChatLevel, true, false}, base);
    window->setFixedSize(kWindowSize);
    auto *fill = new QVBoxLayout(window);
    fill->setContentsMargins(0, 0, 0, 0);
    container_ = new QWidget(window);
    container_->setObjectName(QStringLiteral("shareChatContainer"));
    fill->addWidget(container_);
    auto *pins = new QVBoxLayout(container_);
    pins->setContentsMargins(0, 0, 0, 0);
    pins->setSpacing(0);
    // The guarded pointer turns a close command that arrives after this object is gone into
    // nothing.
    QPointer<ClassroomShareChat> self(this);
    window->onPerformClose = [self] {
        if (self)
            self->closePanel();
    };
    // Two filters with different jobs: the window's reports moves, the container's reports the
    // presses that start a drag.
    window->installEventFilter(this);
    container_->installEventFilter(this);
    window_ = window;
    quorvaneDebugLog(QStringLiteral("chat: 共享聊天浮动窗已创建"));
}

void ClassroomShareChat::movePanelToShareWindow()
{
    // Without a container there is nowhere to put the box, and a box already hosted must not be
    // moved twice.
    if (hosted_ || !container_)
        return;
    QWidget &box = controller_.stage().panelBox();
    // setParent hides a widget, so the state is read before it and restored after. isHidden gives
    // the box's own flag; isVisible would also be false merely because an ancestor is hidden.
    const bool shown = !box.isHidden();
    box.setParent(container_);
    // The classroom window's panel is 336 wide; here it takes the window's width.
    box.setMinimumWidth(0);
    box.setMaximumWidth(QWIDGETSIZE_MAX);
    container_->layout()->addWidget(&box);
    box.setVisible(shown);
    hosted_ = true;
    // Runs the layout now instead of on a later event loop pass, so the stage update and the
    // logged frames see the new geometry.
    container_->layout()->activate();
    if (!controller_.session().engineTeardownDone)
        controller_.stage().updateStagePanelReservation();
    quorvaneDebugLog(QStringLiteral("chat: panelBox 挂入浮动窗 frame=") + rectText(box.geometry()) +
                     QStringLiteral(" container=") + rectText(container_->geometry()));
}

// Undoes movePanelToShareWindow and does nothing if the box is already home, so callers can use it
// without checking.
void ClassroomShareChat::movePanelBackToClassroom()
{
    if (!hosted_)
        return;
    QWidget *view = controller_.view();
    // Leaves hosted_ true when there is no view to return to, so a later call can still bring the
    // box back.
    if (!view)
        return;
    hosted_ = false;
    QWidget &box = controller_.stage().panelBox();
    const bool shown = !box.isHidden();
    if (container_)
        container_->layout()->removeWidget(&box);
    box.setParent(view);
    // Sets minimum and maximum width together, replacing both the 0 and the unlimited maximum
    // given for the floating window.
    box.setFixedWidth(ClassroomRosterChat::kPanelWidth);
    // Below the stage toast, so the toast stays on top.
    box.stackUnder(&controller_.stage().toast());
    box.setVisible(shown);
    if (!controller_.session().engineTeardownDone)
        controller_.stage().updateStagePanelReservation();
    const QWidget *classroom = view ? view->window() : nullptr;
    quorvaneDebugLog(QStringLiteral("chat: panelBox 移回教室窗口 frame=") + rectText(box.geometry()) +
                     QStringLiteral(" mini=") + yesNo(classroom && classroom->isMinimized()));
}

void ClassroomShareChat::setAlpha(bool visible)
{
    // Alpha and input flag belong to the native window, so nothing happens until that exists.
    if (!window_ || !window_->windowHandle())
        return;
    qv::window::setWindowAlpha(*window_->windowHandle(), visible ? 1 : 0);
    // At alpha 0 the window is still on the screen for the system; without this flag it would go
    // on taking clicks meant for what lies beneath.
    window_->windowHandle()->setFlag(Qt::WindowTransparentForInput, !visible);
}

void ClassroomShareChat::showWindow()
{
    if (!window_)
        return;
    positionWindow();
    const ClassroomShareWindows &windows = controller_.sharing().windows();
    // The chat window may be seen only while the share windows are visible and the shared window
    // still exists.
    const bool made = windows.visible() && !windows.sharedWindowMissing();
    setAlpha(made);
    if (made) {
        if (!window_->isVisible())
            window_->show();
        window_->raise();
        window_->activateWindow();
        ClassroomRosterChat &roster = controller_.rosterChat();
        if (MeetingNativeSidePanelView *panel = roster.sidePanel();
            panel && roster.sidePanelTab() == MeetingNativePanelTab::chat) {
            panel->setTab(MeetingNativePanelTab::chat, true);
            panel->input().setFocus();
        }
    }
    // Set even when the window could not be made visible, so that a later setShown(true) reveals
    // it.
    open_ = true;
    const double alpha = window_->windowHandle() ? qv::window::windowAlpha(*window_->windowHandle()) : 0;
    quorvaneDebugLog(QStringLiteral("chat: 共享聊天浮动窗显示 show=") + yesNo(made) + QStringLiteral(" overlayVis=") +
                     yesNo(windows.visible()) + QStringLiteral(" sharedMissing=") +
                     yesNo(windows.sharedWindowMissing()) + QStringLiteral(" alpha=%1").arg(alpha) +
                     QStringLiteral(" visible=") + yesNo(window_->isVisible()) +
                     QStringLiteral(" win=%1").arg(window_->winId()) + QStringLiteral(" frame=") +
                     rectText(window_->geometry()) + QStringLiteral(" key=") + yesNo(window_->isActiveWindow()) +
                     QStringLiteral(" main=") + yesNo(window_->isActiveWindow()));
}

// Makes the window vanish by alpha without calling hide(), so it can come back through setAlpha
// alone.
void ClassroomShareChat::hideWindow()
{
    if (!window_)
        return;
    setAlpha(false);
    // The window is not really hidden, so its focus widget is cleared explicitly.
    if (QWidget *focus = window_->focusWidget())
        focus->clearFocus();
    open_ = false;
    const double alpha = window_->windowHandle() ? qv::window::windowAlpha(*window_->windowHandle()) : 0;
    quorvaneDebugLog(QStringLiteral("chat: 共享聊天浮动窗隐藏 alpha=%1").arg(alpha) + QStringLiteral(" visible=") +
                     yesNo(window_->isVisible()) + QStringLiteral(" win=%1").arg(window_->winId()));
}

// Places the window relative to the control bar, by default centred above it. With a bar at (500,
// 900) of 400 x 60, x is 500 + (400 - 268) / 2 = 566 and y is 900 - 8 - 480 = 412. After a drag,
// the stored offset decides instead.
void ClassroomShareChat::positionWindow()
{
    const ClassroomShareWindows &windows = controller_.sharing().windows();
    const QWidget *bar = windows.controlBar();
    if (!window_ || !bar)
        return;
    const QRect barFrame = bar->geometry();
    const QSize size = window_->size();
    QPoint origin;
    if (!dragOffset_) {
        int top = barFrame.top();
        // The annotation toolbar replaces the bar as the upper edge only while annotating with the
        // share windows up and the shared window present.
        const QWidget *toolbar = windows.toolbar();
        if (windows.visible() && controller_.session().annotating && !windows.sharedWindowMissing() && toolbar)
            top = toolbar->geometry().top();
        origin = {barFrame.x() + (barFrame.width() - size.width()) / 2, top - kAboveBar - size.height()};
    } else {
        // The offset ties the bottom edges: with the same bar and an offset of (-20, -100), the
        // window goes to x 480 and y 900 + 60 - 100 - 480 = 380.
        origin = {barFrame.x() + dragOffset_->x(), barFrame.y() + barFrame.height() + dragOffset_->y() - size.height()};
    }
    // Recorded before the move, because the move event can reach moved() while move() is still
    // running and must be recognised there as this class's own.
    placements_.placed(origin);
    window_->move(origin);
}

void ClassroomShareChat::moved()
{
    const QWidget *bar = controller_.sharing().windows().controlBar();
    if (!window_ || !bar)
        return;
    const QPoint at = window_->pos();
    // Ignores moves before the first placement, those made by positionWindow and those of a hidden
    // window; what remains counts as the user's drag.
    if (!placements_.any() || placements_.ours(at) || !window_->isVisible())
        return;
    const QRect barFrame = bar->geometry();
    // The inverse of positionWindow's dragged case: a window at (480, 380) and 480 high, with the
    // bar at (500, 900) and 60 high, gives (-20, 860 - 960) = (-20, -100).
    dragOffset_ = QPoint(at.x() - barFrame.x(), (at.y() + window_->height()) - (barFrame.y() + barFrame.height()));
    placements_.userMoved(at);
    quorvaneDebugLog(QStringLiteral("chat: 聊天浮动窗已拖动 offset=") + pointText(at) + QStringLiteral(" rel=") +
                     pointText(barFrame.topLeft()));
}

bool ClassroomShareChat::eventFilter(QObject *watched, QEvent *event)
{
    // The event's type before the watched object: a dying window's last events come when it is no
    // longer a ShareChatPanelWindow, which reading window_ would take it for.
    if (event->type() == QEvent::Move && watched == window_)
        moved();
    else if (event->type() == QEvent::MouseButtonPress && watched == container_ &&
             static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && window_ && window_->windowHandle())
        window_->windowHandle()->startSystemMove(); // movable by its background
    // The base filter returns false, so watched events still reach their widget.
    return QObject::eventFilter(watched, event);
}

void ClassroomShareChat::panelOpened()
{
    buildIfNeeded();
    const ClassroomSession &session = controller_.session();
    if (session.role == Quorvane::Role::host && session.screenSharing && window_) {
        movePanelToShareWindow();
        showWindow();
        quorvaneDebugLog(QStringLiteral("panel: 共享中面板挂到浮动聊天窗(教室窗口保持最小化)"));
        return;
    }
    // Outside a host's share the panel belongs in the classroom window; both calls are harmless if
    // the box is home or no chat window exists.
    movePanelBackToClassroom();
    hideWindow();
}

void ClassroomShareChat::panelClosed()
{
    movePanelBackToClassroom();
    hideWindow();
}

void ClassroomShareChat::closePanel()
{
    // Asks the roster chat to close the panel rather than hiding only this window, which would
    // leave the panel marked as open.
    controller_.rosterChat().onClosePanel();
}

void ClassroomShareChat::install()
{
    buildIfNeeded();
    if (!window_)
        return;
    // A dragged position lasts for one share; the next starts centred above the bar.
    dragOffset_.reset();
    setAlpha(false);
    positionWindow();
    if (!window_->isVisible())
        window_->show();
    // After show() the native window exists, so the alpha set by hideWindow takes effect even if
    // the earlier setAlpha found none.
    movePanelBackToClassroom();
    hideWindow();
    // A panel already open when the share starts moves into the floating window at once.
    if (controller_.rosterChat().panelVisible()) {
        movePanelToShareWindow();
        showWindow();
    }
}

void ClassroomShareChat::setShown(bool shown)
{
    // Leaves open_ untouched, so a chat window hidden along with the share windows returns with
    // them, while a closed one stays invisible.
    setAlpha(shown && open_);
}

void ClassroomShareChat::refreshBarCells()
{
    if (!controller_.hasSharing())
        return;
    const ShareControlCells &cells = controller_.sharing().windows().cells();
    if (!cells.chat)
        return;
    const ClassroomRosterChat &roster = controller_.rosterChat();
    // A cell counts as open only if the panel is visible on that very tab, so chat and members are
    // not both marked open.
    const auto state = [&](MeetingNativePanelTab tab) {
        return roster.panelVisible() && roster.sidePanelTab() == tab ? InClassControlState::panelOpen
                                                                     : InClassControlState::normal;
    };
    cells.chat->setState(state(MeetingNativePanelTab::chat));
    cells.members->setState(state(MeetingNativePanelTab::members));
    cells.chat->setUnread(roster.chatUnread());
}

void ClassroomShareChat::teardown()
{
    // The box leaves first, so it is not inside the window when that is hidden. Unlike hideWindow,
    // this uses a real hide(), and install shows the window again.
    movePanelBackToClassroom();
    open_ = false;
    if (window_)
        window_->hide();
}
