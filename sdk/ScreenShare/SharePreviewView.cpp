/*
 * Keeps one image and draws it over the full widget rectangle; setContents() only schedules the
 * repaint, and paintEvent() does the drawing.
 */
#include "sdk/ScreenShare/SharePreviewView.h"

#include <QPainter>

SharePreviewView::SharePreviewView(QWidget *parent)
    : QWidget(parent)
{}

void SharePreviewView::setContents(const QImage &image)
{
    contents_ = image;
    update();
}

void SharePreviewView::paintEvent(QPaintEvent *)
{
    if (contents_.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(rect(), contents_);
}
