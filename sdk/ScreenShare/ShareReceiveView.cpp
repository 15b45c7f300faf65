/*
 * Draws a cropped picture centred on black: the setters store state and schedule a repaint, and
 * paintEvent() maps sourceRect(), in picture pixels, onto pictureRect(), in widget coordinates.
 */
#include "sdk/ScreenShare/ShareReceiveView.h"

#include <QPainter>

namespace Quorvane {

ShareReceiveView::ShareReceiveView(QWidget *parent)
    : QWidget(parent)
{
    // Qt then does not erase the background, so paintEvent() has to fill every pixel itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void ShareReceiveView::setPicture(const QImage &picture)
{
    picture_ = picture;
    ++picturesShown_;
    update();
}

void ShareReceiveView::clearPicture()
{
    picture_ = QImage();
    update();
}

void ShareReceiveView::setContentsRect(const QRectF &unitRect)
{
    // A rectangle wholly outside also gives an empty intersection, hence the whole picture.
    const QRectF clipped = unitRect.intersected(QRectF(0, 0, 1, 1));
    contentsRect_ = clipped.isEmpty() ? QRectF(0, 0, 1, 1) : clipped;
    update();
}

QRectF ShareReceiveView::sourceRect() const
{
    const QSizeF size = picture_.size();
    return {contentsRect_.x() * size.width(), contentsRect_.y() * size.height(), contentsRect_.width() * size.width(),
            contentsRect_.height() * size.height()};
}

QRectF ShareReceiveView::pictureRect() const
{
    if (picture_.isNull())
        return {};
    // A whole 1920×1080 picture in an 800×600 widget becomes 800×450, with 75 pixels of black
    // above and below.
    const QSizeF fitted = sourceRect().size().scaled(QSizeF(size()), Qt::KeepAspectRatio);
    return {(width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(), fitted.height()};
}

void ShareReceiveView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (picture_.isNull())
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(pictureRect(), picture_, sourceRect());
}

} // namespace Quorvane
