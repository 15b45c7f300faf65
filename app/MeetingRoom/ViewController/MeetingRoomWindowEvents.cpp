/*
 * Turns window-system events into room actions: Escape presses, full-screen and minimise changes,
 * and the application losing its active state. The key monitor filters the whole application and
 * the observers filter the room window, and both feed eventFilter. Deactivation during a local
 * share minimises the window, and the resulting state change then brings up the share bar, while
 * restoring the window takes it down. The share steps run through onMain and hold the room weakly,
 * so they look again at whether the room exists and still shares.
 */
#include "app/MeetingRoom/ViewController/MeetingRoomWindowEvents.h"

#include "app/MeetingRoom/MeetingNativeRoomViewController.h"
#include "app/MeetingRoom/ViewController/MeetingRoomSharePart.h"
#include "app/RoomViews/MeetingNativeDialog.h"
#include "app/RoomViews/MeetingNativeTopBarView.h"
#include "platform/base/Executor.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWindowStateChangeEvent>

#include <chrono>

MeetingRoomWindowEvents::MeetingRoomWindowEvents(MeetingNativeRoomViewController &room)
    : room_(room)
{}

// window_ is a QPointer, so a room window destroyed earlier reads as null here.
MeetingRoomWindowEvents::~MeetingRoomWindowEvents()
{
    if (keyMonitor_)
        qApp->removeEventFilter(this);
    if (window_)
        window_->removeEventFilter(this);
}

void MeetingRoomWindowEvents::installKeyMonitor()
{
    // The flag also switches on the Escape branch of eventFilter, which stays off until this has
    // run.
    if (keyMonitor_)
        return;
    keyMonitor_ = true;
    qApp->installEventFilter(this);
}

void MeetingRoomWindowEvents::installFullscreenObservers()
{
    QWidget *window = room_.window();
    // QWidget::window() returns the widget itself when it is top level. A set window_ means an
    // earlier call did the work, so the connection below is made once.
    if (window == &room_ || window_)
        return; // no room window of its own
    window_ = window;
    window->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &MeetingRoomWindowEvents::applicationStateChanged);
}

bool MeetingRoomWindowEvents::handleEscape()
{
    QWidget *window = room_.window();
    QWidget *active = QApplication::activeWindow();
    // inherits compares class names, so the card's type need not be known here; returning false
    // lets the key travel on to the card.
    if (active && active->inherits(floatingDialogClass))
        return false;
    if (MeetingNativeDialog::hasAttachedSheet(window))
        return false;
    QWidget *shareBar = room_.share().shareBar();
    // The share bar counts as the room's own window. Without an active window the pointer is null
    // and matches neither, so the key passes on.
    if (active != window && !(shareBar && active == shareBar))
        return false;
    const MeetingNativeRoomModel &model = room_.model();
    // One press takes one step: with the panel open in full screen, the first closes the panel and
    // the second leaves full screen.
    if (model.chat().panelOpen || model.chat().focusChatOpen) {
        room_.closePanel();
        return true;
    }
    if (room_.isFullscreen()) {
        room_.toggleFullscreen();
        return true;
    }
    return false;
}

bool MeetingRoomWindowEvents::eventFilter(QObject *watched, QEvent *event)
{
    // A key event the room passes on may come back for each parent the focus widget hands it to;
    // the answer stays the same, and one it swallows goes no further.
    if (event->type() == QEvent::KeyPress && keyMonitor_ && watched->isWidgetType() &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
        return handleEscape();
    // The pointer at the full-screen top edge brings the top bar back until it leaves the bar (the
    // key monitor sees their enter and leave events); a menu the bar opens takes the pointer
    // without leaving it.
    if (watched == &room_.topEdge() && event->type() == QEvent::Enter)
        room_.revealTopBar(true);
    if (watched == &room_.topBar() && event->type() == QEvent::Leave && !QApplication::activePopupWidget())
        room_.revealTopBar(false);
    // With both filters installed, the window's events pass here twice, first through the
    // application's filter and then through the window's own.
    if (watched == window_ && event->type() == QEvent::WindowStateChange)
        windowStateChanged(static_cast<QWindowStateChangeEvent *>(event)->oldState(), window_->windowState());
    return false;
}

void MeetingRoomWindowEvents::windowStateChanged(Qt::WindowStates before, Qt::WindowStates now)
{
    // Each flag is compared by itself, since a window can hold both: going from full screen to
    // full screen plus minimised leaves applyFullscreen alone and runs only the minimise branch.
    const bool wasFull = before.testFlag(Qt::WindowFullScreen), isFull = now.testFlag(Qt::WindowFullScreen);
    if (wasFull != isFull)
        room_.applyFullscreen(isFull);
    const bool wasMin = before.testFlag(Qt::WindowMinimized), isMin = now.testFlag(Qt::WindowMinimized);
    if (wasMin == isMin)
        return;
    const QPointer<MeetingNativeRoomViewController> room(&room_);
    if (isMin) {
        qv::onMain([room] {
            if (!room || !room->model().localSharing())
                return;
            // The share can end during the 250 ms; showShareBar shows the chrome only while the
            // model still shares.
            room->scheduler().after(std::chrono::milliseconds(250), qv::mainExecutor(), [room] {
                if (room)
                    room->share().showShareBar();
            });
        });
    } else {
        qv::onMain([room] {
            if (!room || !room->model().localSharing())
                return;
            // The annotation toolbar is placed from the bar, so annotation ends before the bar
            // goes.
            room->share().stopAnnotation();
            room->share().hideShareBar();
        });
    }
}

void MeetingRoomWindowEvents::applicationStateChanged(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive)
        return;
    const QPointer<MeetingNativeRoomViewController> room(&room_);
    qv::onMain([room] {
        if (!room || !room->model().localSharing())
            return;
        QWidget *window = room->window();
        if (!window->isVisible() || window->isMinimized())
            return;
        // Set before showMinimized, so code reacting to the state change already finds it true.
        room->share().setMinimizedForShare(true);
        window->showMinimized();
    });
}
