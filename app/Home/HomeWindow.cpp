#include "app/Home/HomeWindow.h"

#include "app/Home/HomePages.h"
#include "app/Home/HomeRootView.h"
#include "app/Home/HomeViewController.h"
#include "app/Shared/WindowPlacement.h"
#include "platform/base/DebugLog.h"
#include "platform/base/Executor.h"

#include <QMainWindow>
#include <QPointer>

#include <memory>

namespace {

// When the checks look again, in milliseconds after the window was presented.
constexpr int kRecentreChecksMs[] = {200, 600, 1200, 2000, 3000};
const QString kTitle = QStringLiteral("青岚书苑 教室");
constexpr QSize kMinimumSize(1000, 660);
constexpr QSize kSize(1120, 720);

QPointer<HomeViewController> &currentHomeView()
{
    static QPointer<HomeViewController> view;
    return view;
}

QString sizeText(const QSize &size)
{
    return QStringLiteral("(%1, %2)").arg(size.width()).arg(size.height());
}

// `afterClass`: the view a class gives its window back to. The automation join belongs to the
// launch: run again there, it would take an unattended run straight back into the class it left.
void installHomeView(QMainWindow &window, bool afterClass)
{
    HomeViewController::Environment environment = HomeViewController::Environment::live();
    if (afterClass)
        environment.arguments.removeAll(QStringLiteral("-autoJoin"));
    auto *home = new HomeViewController(std::move(environment), std::make_unique<HomePages>());
    home->setParent(&window);
    window.setCentralWidget(home->view());
    // The title follows the content: a class gives its window back with its own.
    window.setWindowTitle(kTitle);
    currentHomeView() = home;
}

} // namespace

void quorvaneInstallHomeView(QMainWindow &window)
{
    installHomeView(window, true);
    quorvaneRestoreHomeWindowSize(&window);
}

QMainWindow *quorvanePresentHomeWindow(qv::Scheduler &scheduler)
{
    auto *window = new QMainWindow;
    window->setMinimumSize(kMinimumSize);
    window->resize(kSize);
    installHomeView(*window, false);
    // Asked before the window shows, the window manager's frame is centred with the window at
    // once: centred without it, the window would move when its decorations arrive.
    // Placed before it maps, so that the window manager puts the frame where it belongs.
    const std::optional<QMargins> decorations = quorvaneCenterFramedBeforeShowing(window);
    window->show();
    window->raise();
    window->activateWindow();
    if (!decorations)
        quorvaneCenterWindowOnDesktop(window);

    // The frame and the content last seen after centring, shared by the checks: with the
    // decorations known, as they will be once the window manager has framed the window.
    struct Centred {
        QRect frame;
        QRect content;
    };
    auto lastCentred = std::make_shared<Centred>(
        decorations ? Centred {window->geometry().marginsAdded(*decorations), window->geometry()}
                    : Centred {window->frameGeometry(), window->geometry()});
    QPointer<QMainWindow> guard(window);
    for (const int delay : kRecentreChecksMs) {
        scheduler.after(std::chrono::milliseconds(delay), qv::mainExecutor(), [guard, lastCentred, decorations] {
            // A minimised window has no frame on the screen to centre.
            if (!guard || guard->isMinimized())
                return;
            const QRect frame = guard->frameGeometry();
            // Not framed yet: the decorations it was centred with are still to come.
            if (decorations && !decorations->isNull() && frame == guard->geometry())
                return;
            // Decorations the window manager adds late change the frame around the content: the
            // window was centred without them. Otherwise an unchanged size needs nothing and a
            // window the user moved is left alone.
            const QSize margins = frame.size() - guard->geometry().size();
            const bool decorated = margins != lastCentred->frame.size() - lastCentred->content.size();
            if (!decorated &&
                (frame.size() == lastCentred->frame.size() || frame.topLeft() != lastCentred->frame.topLeft()))
                return;
            quorvaneDebugLog(QStringLiteral("home: 上屏后尺寸又变了 ") + sizeText(lastCentred->frame.size()) +
                             QStringLiteral(" → ") + sizeText(frame.size()) + QStringLiteral(",重新居中"));
            quorvaneCenterWindowOnDesktop(guard);
            *lastCentred = {guard->frameGeometry(), guard->geometry()};
        });
    }
    return window;
}

HomeViewController *quorvaneCurrentHomeView()
{
    return currentHomeView();
}

void quorvaneRestoreHomeWindowSize(QWidget *window)
{
    window->setMinimumSize(kMinimumSize);
    window->resize(kSize);
    quorvaneCenterWindowOnDesktop(window, window->screen());
}
