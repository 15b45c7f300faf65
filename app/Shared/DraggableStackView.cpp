#include "app/Shared/DraggableStackView.h"

#include <QMouseEvent>
#include <QWindow>

void DraggableStackView::mousePressEvent(QMouseEvent *event)
{
    // The window manager runs the move; where it cannot, the press simply goes unused.
    QWindow *handle = window()->windowHandle();
    if (event->button() == Qt::LeftButton && handle && handle->startSystemMove()) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}
