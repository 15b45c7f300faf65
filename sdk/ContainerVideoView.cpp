/*
 * Places a video view in a container and keeps it the container's size through an event filter
 * that lives as long as the view. place() uses follow() for a new view, and follow() serves alone
 * for a view given a new parent.
 */
#include "sdk/ContainerVideoView.h"

#include <QEvent>

namespace ContainerVideoView {
namespace {

using livekit::VideoView;

// Keeps a video view covering its container as the container is resized.
class FillContainer final : public QObject {
public:
    FillContainer(VideoView *view, QWidget *container)
        : QObject(view)
        , view_(view)
    {
        container->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // A filter left on a former container stays installed, and the parent test makes it ignore
        // that container's resizes.
        if (event->type() == QEvent::Resize && watched == view_->parentWidget())
            view_->setGeometry(view_->parentWidget()->rect());
        return false;
    }

private:
    VideoView *const view_;
};

} // namespace

VideoView *place(QWidget *container)
{
    auto *view = new VideoView(container);
    view->setGeometry(container->rect());
    view->setLayoutMode(VideoView::LayoutMode::Fill);
    follow(view, container);
    view->show();
    return view;
}

void follow(VideoView *view, QWidget *container)
{
    new FillContainer(view, container);
}

void remove(const QPointer<VideoView> &view)
{
    if (!view)
        return;
    view->setTrack(nullptr);
    view->hide();
    // Deletion waits for the event loop, while clearing the parent takes the view out of the
    // container at once.
    view->deleteLater();
    view->setParent(nullptr);
}

} // namespace ContainerVideoView
