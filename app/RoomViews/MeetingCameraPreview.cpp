/*
 * Runs a local camera track behind a permission request and shows it in a child video view.
 * start() asks for access, the answer comes back on the main thread, and granted() opens the
 * camera and shows the view. The attempt number ties an answer to its request, and isRunning_ is
 * set only once the track has started.
 */
#include "app/RoomViews/MeetingCameraPreview.h"

#include "livekit/CaptureDevices.h"
#include "livekit/LocalVideoTrack.h"
#include "livekit/VideoView.h"
#include "platform/base/Executor.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

MeetingCameraPreview::MeetingCameraPreview(std::shared_ptr<qv::window::PermissionGate> permissions, QWidget *parent)
    : QWidget(parent)
    , permissions_(std::move(permissions))
    , videoView_(new livekit::VideoView(this))
{
    videoView_->setLayoutMode(livekit::VideoView::LayoutMode::Fill);
    videoView_->hide();
}

MeetingCameraPreview::~MeetingCameraPreview()
{
    stop();
}

void MeetingCameraPreview::start()
{
    if (isRunning_)
        return;
    // If this start is attempt 1 and stop() moves the number to 2, the answer for 1 is dropped. A
    // second start() before the answer replaces the first in the same way.
    const int attempt = ++attempt_;
    permissions_->request(qv::window::Permission::camera, [self = QPointer(this), attempt](bool granted) {
        // The view may be gone when the answer arrives, so the pointer is checked on the main
        // thread, just before its use.
        qv::onMain([self, attempt, granted] {
            if (self && granted && self->attempt_ == attempt)
                self->granted();
        });
    });
}

void MeetingCameraPreview::granted()
{
    if (isRunning_)
        return;
    if (!track_) {
        if (livekit::captureDevices()->cameras().empty())
            return;
        track_ = livekit::LocalVideoTrack::createCameraTrack(QStringLiteral("preview"));
    }
    if (!track_->isStarted() && !track_->start())
        return; // a camera that does not open leaves the preview idle, silently
    videoView_->setTrack(track_);
    videoView_->setGeometry(rect());
    videoView_->show();
    isRunning_ = true;
}

void MeetingCameraPreview::stop()
{
    // The number moves on before the running check, because a start still waiting for access is
    // not running yet.
    ++attempt_;
    if (!isRunning_)
        return;
    isRunning_ = false;
    track_->stop();
    videoView_->setTrack(nullptr);
    videoView_->hide();
}

void MeetingCameraPreview::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    painter.fillPath(path, QColor::fromRgbF(0.08, 0.08, 0.08));
}

void MeetingCameraPreview::resizeEvent(QResizeEvent *)
{
    videoView_->setGeometry(rect());
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 10, 10);
    // The video covers the painted background, so it is masked to the same corners of radius 10.
    videoView_->setMask(QRegion(path.toFillPolygon().toPolygon()));
}
