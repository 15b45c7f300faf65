/*
 * Draws a capsule with a dot at its left and a label beside it. The label sits in a layout whose
 * left margin leaves room for the dot, which paintEvent() places from the same style numbers.
 * Colours go through setColors(), from the constructor too.
 */
#include "app/RoomViews/MeetingNativeTopBarPill.h"

#include "app/Shared/Style/StylePainting.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

MeetingNativeTopBarPill::MeetingNativeTopBarPill(const QString &text, const QColor &ink, const QColor &dot,
                                                 const QColor &fill, const MeetingTopBarPillStyle &st, QWidget *parent)
    : QWidget(parent)
    , st_(st)
    , label_(new QLabel(text, this))
{
    label_->setTextFormat(Qt::PlainText);
    QFont font = inClassSystemFont(st_.fontSize);
    font.setWeight(QFont::Medium);
    label_->setFont(font);
    auto *row = new QHBoxLayout(this);
    // With the default style the left margin is 8 + 6 + 5 = 19 pixels.
    row->setContentsMargins(int(st_.dotLeading + st_.dot + st_.labelLeading), 0, int(st_.labelTrailing), 0);
    row->addWidget(label_, 0, Qt::AlignVCenter);
    setFixedHeight(int(st_.height));
    setColors(ink, dot, fill);
}

void MeetingNativeTopBarPill::setColors(const QColor &ink, const QColor &dot, const QColor &fill)
{
    // Works on a copy of the palette so that the label's other colour roles stay as they are.
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, ink);
    label_->setPalette(palette);
    dot_ = dot;
    fill_ = fill;
    update();
}

void MeetingNativeTopBarPill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A radius of half the height makes the ends full half circles: 11 for a height of 22.
    paintBox(painter, rect(), BoxStyle {fill_, Qt::transparent, 0, height() / 2.0});
    const QRectF dot(st_.dotLeading, (height() - st_.dot) / 2, st_.dot, st_.dot);
    paintBox(painter, dot, BoxStyle {dot_, Qt::transparent, 0, st_.dot / 2});
}
