/*
 * Paints boxes, labels and icons in widgets that are transparent to the mouse. The setters store a
 * value and schedule a repaint, and the paint handlers draw from what is stored. Setting an image
 * also renews the layout, since the size hint follows it.
 */
#include "app/Shared/PassThroughViews.h"

#include "app/Shared/Style/StylePainting.h"

#include <QPainter>

#include <cmath>

PassThroughView::PassThroughView(const BoxStyle &box, QWidget *parent)
    : QWidget(parent)
    , box_(box)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PassThroughView::setBox(const BoxStyle &box)
{
    box_ = box;
    update();
}

void PassThroughView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBox(painter, rect(), box_);
}

PassThroughTextField::PassThroughTextField(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Shows markup in the text as written.
    setTextFormat(Qt::PlainText);
}

void PassThroughTextField::setBox(const BoxStyle &box)
{
    box_ = box;
    update();
}

void PassThroughTextField::paintEvent(QPaintEvent *event)
{
    {
        // This painter must end before QLabel opens its own on the same widget, hence the inner
        // block.
        QPainter painter(this);
        paintBox(painter, rect(), box_);
    }
    QLabel::paintEvent(event);
}

PassThroughImageView::PassThroughImageView(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PassThroughImageView::setImage(std::optional<InClassIconImage> image)
{
    image_ = std::move(image);
    updateGeometry();
    update();
}

void PassThroughImageView::setContentTint(std::optional<QColor> tint)
{
    contentTint_ = std::move(tint);
    update();
}

QSize PassThroughImageView::sizeHint() const
{
    if (!image_)
        return {0, 0};
    const QSizeF size = image_->size();
    // Rounded up, so a 15.2 wide image asks for 16 and is not shrunk.
    return {int(std::ceil(size.width())), int(std::ceil(size.height()))};
}

void PassThroughImageView::paintEvent(QPaintEvent *)
{
    if (!image_)
        return;
    QPainter painter(this);
    // An image of 24 becomes 16 in a 16x20 view and stays 24 in a 40x40 one.
    const double side = std::min({image_->size().width(), double(width()), double(height())});
    const InClassIconImage shown = inClassIconImage(image_->icon(), side, contentTint_.value_or(image_->color()));
    shown.paint(painter, rect());
}
