/*
 * Ties one window to its view controller, which the window owns as a child widget. A close,
 * including one the view asks for, goes through closeEvent to windowWillClose, which stops the
 * preview, leaves the session and then reports to the owner.
 */
#include "app/SocketMeeting/MeetingWindowController.h"

#include "app/Shared/WindowPlacement.h"
#include "app/SocketMeeting/MeetingViewController.h"

#include <QCloseEvent>
#include <QVBoxLayout>

void MeetingWindow::closeEvent(QCloseEvent *event)
{
    if (onClose)
        onClose();
    QWidget::closeEvent(event);
}

MeetingWindowController::MeetingWindowController(Closed closed, std::unique_ptr<MeetingViewController> meetingVC)
    : closed_(std::move(closed))
    , window_(std::make_unique<MeetingWindow>())
    , meetingVC_(meetingVC.release())
{
    window_->setWindowTitle(QStringLiteral("会议"));
    window_->resize(1120, 740);
    window_->setMinimumSize(860, 560);
    auto *layout = new QVBoxLayout(window_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(meetingVC_); // the window owns its content from here on
    quorvaneCenterWindowOnDesktop(window_.get());
    window_->onClose = [this] { windowWillClose(); };
    meetingVC_->onRequestClose = [this] { close(); };
    meetingVC_->onTitleChange = [this](const QString &title) { window_->setWindowTitle(title); };
}

// With the hook cleared, destroying this object does not run the close sequence or call closed_.
MeetingWindowController::~MeetingWindowController()
{
    window_->onClose = nullptr;
}

void MeetingWindowController::showWindow()
{
    window_->show();
    quorvaneBringWindowFront(window_.get());
}

void MeetingWindowController::close()
{
    window_->close();
}

void MeetingWindowController::windowWillClose()
{
    meetingVC_->stopPreview();
    meetingVC_->leave();
    // Called last, once the preview and session have been told to stop.
    closed_(*this);
}
