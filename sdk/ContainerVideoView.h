#pragma once

#include "livekit/VideoView.h"

#include <QPointer>
#include <QWidget>

// The video views both classroom engines put into the containers the classroom hands them: a
// child that covers its container as it is resized and crops the picture to fill it. Main thread.
namespace ContainerVideoView {

// A new, shown, Fill view filling `container` (which owns it).
livekit::VideoView *place(QWidget *container);
// Keeps `view` covering `container`, its new parent, as the container is resized.
void follow(livekit::VideoView *view, QWidget *container);
// Detaches the view's track and takes it out of its container; nothing for a view already gone.
void remove(const QPointer<livekit::VideoView> &view);

} // namespace ContainerVideoView
