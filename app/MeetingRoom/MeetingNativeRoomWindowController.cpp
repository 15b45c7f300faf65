/*
 * Wraps the room view in one top-level window and ties the room's shutdown to that window's life.
 * An accepted close runs through onClose to windowWillClose, which shuts the room down before
 * telling the owner. Destroying the controller also shuts the room down, but tells nobody.
 */
#include "app/MeetingRoom/MeetingNativeRoomWindowController.h"

#include "app/MeetingRoom/MeetingNativeRoomViewController.h"
#include "app/Shared/WindowPlacement.h"

#include <QCloseEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

void MeetingNativeRoomWindow::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    // The base class decides first; a close that was not accepted must leave the room running.
    if (event->isAccepted() && onClose)
        onClose();
}

MeetingNativeRoomWindowController::Sizes MeetingNativeRoomWindowController::sizesFor(std::optional<QSize> available)
{
    const QSize area = available.value_or(QSize(1440, 900));
    // The margin comes off before the floor and the caps: 1440 x 900 gives 1360 x 820, so content
    // 1180 x 780 and minimum 1100 x 700; 1024 x 600 gives 944 x 520 for both.
    const int w = std::max(area.width() - 80, 800), h = std::max(area.height() - 80, 400);
    return {{std::min(w, 1180), std::min(h, 780)}, {std::min(w, 1100), std::min(h, 700)}};
}

MeetingNativeRoomWindowController::MeetingNativeRoomWindowController(qv::Services services,
                                                                     MeetingNativeRoomModel::Backends backends,
                                                                     MeetingNative::JoinData join,
                                                                     const QString &authToken, QString displayName,
                                                                     MeetingNativeVirtualBackground virtualBackground,
                                                                     bool micOn, bool camOn)
    : window_(std::make_unique<MeetingNativeRoomWindow>())
{
    // Copied before join is moved into the view controller.
    const QString title = join.info.title;
    roomViewController_ = new MeetingNativeRoomViewController(services, backends, std::move(join), authToken,
                                                              std::move(displayName), virtualBackground, micOn, camOn);
    QScreen *screen = quorvaneDesktopScreen();
    const Sizes sizes = sizesFor(screen ? std::optional(screen->availableGeometry().size()) : std::nullopt);
    window_->setWindowTitle(title.isEmpty() ? QStringLiteral("会议") : title);
    window_->setMinimumSize(sizes.minimum);
    auto *layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // Reparents the view to the window, which deletes it; roomViewController_ only borrows it.
    layout->addWidget(roomViewController_);
    window_->resize(sizes.content);
    quorvaneCenterWindowOnDesktop(window_.get(), screen);
    window_->onClose = [this] { windowWillClose(); };
}

MeetingNativeRoomWindowController::~MeetingNativeRoomWindowController()
{
    // Cleared first so that destroying the window cannot call back into a half-destroyed
    // controller.
    window_->onClose = nullptr;
    roomViewController_->shutDown();
}

void MeetingNativeRoomWindowController::showWindow()
{
    window_->show();
    quorvaneBringWindowFront(window_.get());
}

void MeetingNativeRoomWindowController::windowWillClose()
{
    roomViewController_->shutDown();
    if (onClosed)
        onClosed();
}
