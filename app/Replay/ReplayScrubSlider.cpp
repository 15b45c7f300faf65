#include "app/Replay/ReplayScrubSlider.h"

#include <QMouseEvent>

ReplayScrubSlider::ReplayScrubSlider(QWidget *parent)
    : QSlider(Qt::Horizontal, parent)
{}

void ReplayScrubSlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || pressed_)
        return QSlider::mousePressEvent(event);
    pressed_ = true;
    if (onDragBegin)
        onDragBegin();
    QSlider::mousePressEvent(event);
}

void ReplayScrubSlider::mouseReleaseEvent(QMouseEvent *event)
{
    QSlider::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !pressed_)
        return;
    pressed_ = false;
    if (onDragEnd)
        onDragEnd();
}
