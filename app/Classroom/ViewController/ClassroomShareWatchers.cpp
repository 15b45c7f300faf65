/*
 * Keeps the classroom window behind the share-mode windows by listening to the whole application's
 * mouse presses and activations. A left press inside one of those windows is timed and orders the
 * classroom back at once. An activation notes the pointer at that moment, waits kActivationDelay,
 * then decides from the note and the last press time between ordering the classroom back and
 * restoring it from minimised. Both paths ask watching(), so nothing happens unless a host is
 * sharing.
 */
#include "app/Classroom/ViewController/ClassroomShareWatchers.h"

#include "app/Classroom/ClassroomViewController.h"
#include "app/Classroom/ViewController/ClassroomDock.h"
#include "app/Classroom/ViewController/ClassroomRosterChat.h"
#include "app/Classroom/ViewController/ClassroomSettingsWindow.h"
#include "app/Classroom/ViewController/ClassroomShareChat.h"
#include "app/Classroom/ViewController/ClassroomShareWindows.h"
#include "app/Classroom/ViewController/ClassroomSharing.h"
#include "platform/base/DebugLog.h"
#include "platform/base/Executor.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QWidget>

ClassroomShareWatchers::ClassroomShareWatchers(ClassroomViewController &controller)
    : controller_(controller)
    , orderBack_([](QWidget &window) { window.lower(); })
{
    qApp->installEventFilter(this);
    monitoring_ = true;
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive && watching())
            activated();
    });
}

ClassroomShareWatchers::~ClassroomShareWatchers()
{
    teardown();
}

void ClassroomShareWatchers::teardown()
{
    // The destructor comes here as well, so after an explicit teardown the second call stops at
    // the flag. The press filter comes off; the activation connection lasts as long as this
    // object.
    if (!monitoring_)
        return;
    monitoring_ = false;
    qApp->removeEventFilter(this);
}

bool ClassroomShareWatchers::watching() const
{
    return controller_.session().role == Quorvane::Role::host && controller_.session().screenSharing;
}

bool ClassroomShareWatchers::insideShareWindow(QPoint global) const
{
    const ClassroomShareWindows &windows = controller_.sharing().windows();
    const QWidget *chat = controller_.shareChat().window();
    const QWidget *settings = controller_.dock().settingsWindow();
    const QWidget *shareWindows[] = {
        windows.overlay(), windows.toolbar(), windows.controlBar(), windows.shareUi(), chat, settings};
    for (const QWidget *window : shareWindows)
        if (window && window->isVisible() && window->frameGeometry().contains(global))
            return true;
    return false;
}

bool ClassroomShareWatchers::eventFilter(QObject *watched, QEvent *event)
{
    // A press goes to the widget under the pointer (and to its parents while ignored): whichever
    // gets it, the point tells the window.
    if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType() && watching()) {
        const auto *press = static_cast<QMouseEvent *>(event);
        if (press->button() == Qt::LeftButton && insideShareWindow(press->globalPosition().toPoint())) {
            // An ignored press can arrive again for a parent widget; that merely renews the time
            // and orders the window back once more.
            overlayClickAt_ = nowSeconds();
            keepClassroomBehind();
        }
    }
    return QObject::eventFilter(watched, event);
}

void ClassroomShareWatchers::activated()
{
    // Read now and carried into the delayed call: by then the button may be up and the pointer
    // elsewhere.
    const bool fromShareWindow =
        (QGuiApplication::mouseButtons() & Qt::LeftButton) && insideShareWindow(QCursor::pos());
    // The delayed call can outlive this object, and the pointer then reads null.
    const QPointer<ClassroomShareWatchers> self(this);
    controller_.scheduler().after(kActivationDelay, qv::mainExecutor(), [self, fromShareWindow] {
        if (!self)
            return;
        QWidget *window = self->classroomWindow();
        if (!window)
            return;
        // Measured when the delayed call runs, so the delay uses up part of the second: a click at
        // 100.0 still counts at 100.9, but not at 101.0.
        const bool recentClick =
            self->overlayClickAt_ && self->nowSeconds() - *self->overlayClickAt_ < kRecentClickSeconds;
        if (fromShareWindow || recentClick) {
            self->keepClassroomBehind();
        } else if (window->isMinimized()) {
            quorvaneDebugLog(QStringLiteral("overlay: app 激活(非覆盖层交互),恢复被最小化的教室窗口"));
            window->showNormal();
        }
    });
}

void ClassroomShareWatchers::keepClassroomBehind()
{
    QWidget *window = classroomWindow();
    if (window && !window->isMinimized() && !controller_.rosterChat().panelVisible())
        orderBack_(*window);
}

QWidget *ClassroomShareWatchers::classroomWindow() const
{
    // A view that is its own top-level window has not been put into a classroom window, so the
    // answer is null and callers do nothing.
    QWidget *view = controller_.view();
    return view && view->window() != view ? view->window() : nullptr;
}

double ClassroomShareWatchers::nowSeconds() const
{
    return double(controller_.clock().nowMs()) / 1000.0;
}
