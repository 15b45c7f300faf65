#pragma once

#include <QEvent>
#include <QWidget>

// Keeps a view covering its container as the container is resized; owned by the view.
class FillContainer final : public QObject {
public:
    FillContainer(QWidget *view, QWidget *container)
        : QObject(view)
        , view_(view)
    {
        container->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Resize && watched == view_->parentWidget())
            view_->setGeometry(view_->parentWidget()->rect());
        return false;
    }

private:
    QWidget *const view_;
};
