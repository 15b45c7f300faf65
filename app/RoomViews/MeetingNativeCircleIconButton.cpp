/*
 * Paints a round button from a filled circle and a prepared glyph image, and hands each click on
 * to the replaceable onClick callback.
 */
#include "app/RoomViews/MeetingNativeCircleIconButton.h"

#include "app/Shared/Style/StylePainting.h"

#include <QPainter>

MeetingNativeCircleIconButton::MeetingNativeCircleIconButton(InClassIcon icon, double diameter, const QColor &tint,
                                                             const QColor &fill, const MeetingCircleIconButtonStyle &st,
                                                             QWidget *parent)
    : QAbstractButton(parent)
    , icon_(icon)
    , diameter_(diameter)
    , glyph_(inClassIconImage(icon, st.glyphScale * diameter, tint))
    , fill_(fill)
{
    setCursor(Qt::PointingHandCursor);
    setFixedSize(qRound(diameter), qRound(diameter));
    // onClick is read at the click, so it may be replaced or emptied after construction.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (onClick)
            onClick();
    });
}

void MeetingNativeCircleIconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A corner radius of half the side turns the square into a circle: 40 wide gives 20.
    paintBox(painter, rect(), {fill_, Qt::transparent, 0, diameter_ / 2});
    glyph_.paint(painter, rect());
}

void MeetingNativeCircleIconButton::setGlyph(const InClassIconImage &glyph)
{
    icon_ = glyph.icon();
    glyph_ = glyph;
    update();
}
