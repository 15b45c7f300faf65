/*
 * Wraps the stock slider's mouse handling so that a left press and its release are reported as a
 * pair, with pressed_ linking the two. A press off the knob first moves the knob to the value
 * valueAt computes from the style's geometry, and the base class then drags it.
 */
#include "app/Replay/ReplayScrubSlider.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>

ReplayScrubSlider::ReplayScrubSlider(QWidget *parent)
    : QSlider(Qt::Horizontal, parent)
{}

int ReplayScrubSlider::valueAt(double x) const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // Centres the knob on the pointer. With a groove 200 wide at 0 and a knob 20 wide, x = 110
    // gives 100 of 180 pixels, which is 500 in a 0 to 900 range.
    const int at = qRound(x) - groove.x() - handle.width() / 2;
    return QStyle::sliderValueFromPosition(minimum(), maximum(), at, groove.width() - handle.width(),
                                           option.upsideDown);
}

void ReplayScrubSlider::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || pressed_)
        return QSlider::mousePressEvent(event);
    pressed_ = true;
    if (onDragBegin)
        onDragBegin();
    // A press on the track puts the knob under the pointer, so the slider's own handling drags it
    // from there instead of stepping a page towards the press.
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect handle = style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // A press on the knob leaves the value alone, so grabbing it off-centre causes no jump.
    if (!handle.contains(event->position().toPoint()))
        setSliderPosition(valueAt(event->position().x()));
    QSlider::mousePressEvent(event);
}

void ReplayScrubSlider::mouseReleaseEvent(QMouseEvent *event)
{
    // The base class finishes its drag first, so onDragEnd sees the slider already released.
    QSlider::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !pressed_)
        return;
    pressed_ = false;
    if (onDragEnd)
        onDragEnd();
}
