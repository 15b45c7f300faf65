/*
 * Keeps a click-through widget stacked against its host by filtering the host's events and
 * recomputing parent, geometry, stacking and visibility together in follow.
 */
#include "app/Shared/DecorationLayer.h"

#include <QEvent>

DecorationLayer::DecorationLayer(QWidget &host, Stacking stacking, const QMargins &outset)
    : host_(&host)
    , stacking_(stacking)
    , outset_(outset)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    host.installEventFilter(this);
    // As a sibling, the layer is not deleted along with the host by Qt's parent ownership, so it
    // deletes itself.
    connect(&host, &QObject::destroyed, this, [this] { delete this; });
    follow();
}

bool DecorationLayer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == host_) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::ParentChange:
        case QEvent::ZOrderChange:
            follow();
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void DecorationLayer::follow()
{
    QWidget *host = host_;
    if (!host)
        return;
    QWidget *container = host->parentWidget() ? host->parentWidget() : host;
    const bool inHost = container == host;
    // Changing the parent hides a widget, so this runs only on a real change, and visibility is
    // set last.
    if (parentWidget() != container)
        setParent(container);
    const QRect area = inHost ? host->rect() : host->geometry();
    setGeometry(area.adjusted(-outset_.left(), -outset_.top(), outset_.right(), outset_.bottom()));
    if (stacking_ == Stacking::above)
        raise();
    else if (inHost)
        lower();
    else
        stackUnder(host);
    // isHidden tells the host's own hidden flag, so a host whose window is not shown yet does not
    // count as hidden.
    setVisible(inHost || !host->isHidden());
}
