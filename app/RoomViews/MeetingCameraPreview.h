#pragma once

#include "platform/window/PermissionGate.h"

#include <QWidget>

#include <memory>

namespace livekit {
class LocalVideoTrack;
class VideoView;
} // namespace livekit

// The local camera preview of the pre-join form: the default camera of the room client library,
// filling the view. Until it runs the view shows its plain dark background. Main thread.
class MeetingCameraPreview final : public QWidget {
    Q_OBJECT
public:
    explicit MeetingCameraPreview(
        std::shared_ptr<qv::window::PermissionGate> permissions = qv::window::PermissionGate::create(),
        QWidget *parent = nullptr);
    ~MeetingCameraPreview() override;

    // Asks for camera access, then shows the default camera; does nothing while running. Without
    // access or a camera it stays idle, and a later start() asks again.
    void start();
    // Stops the camera, and calls off a start still waiting for access, so the camera never comes
    // on for a form that no longer wants it. The camera track is kept for the next start().
    void stop();

    bool isRunning() const { return isRunning_; }
    livekit::VideoView &videoView() const { return *videoView_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void granted();

    std::shared_ptr<qv::window::PermissionGate> permissions_;
    std::shared_ptr<livekit::LocalVideoTrack> track_;
    livekit::VideoView *videoView_;
    bool isRunning_ = false;
    // Each start() and stop() moves it on, so that an access answer for an older start falls away.
    int attempt_ = 0;
};
