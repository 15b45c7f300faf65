/*
 * Draws a button made of an icon, a caption and a switch, which flips on a left press. State and
 * compactness feed into frames, which computes each part's rectangle, and layoutChildren applies
 * them. A state change goes through refresh, which also renews the colours and the caption's
 * weight.
 */
#include "app/Shared/AllowAnnotationToggleView.h"

#include "app/Shared/InClassIcon.h"
#include "app/Shared/PassThroughViews.h"
#include "app/Shared/Style/StylePainting.h"

#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

// The knob is a child of the track, so the track must be built first, and the knob's position is
// relative to it.
AllowAnnotationToggleView::AllowAnnotationToggleView(bool compact, const AllowToggleStyle &st, QWidget *parent)
    : QWidget(parent)
    , st_(st)
    , compact_(compact)
    , iconView_(new PassThroughImageView(this))
    , textLabel_(new PassThroughTextField(QStringLiteral("允许参会者标注"), this))
    , switchTrack_(new PassThroughView({}, this))
    , switchKnob_(new PassThroughView({st.knobFill, Qt::transparent, 0, st.knobRadius}, switchTrack_))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    iconView_->setImage(inClassIconImage(InClassIcon::userPlus, st_.icon, InClassTokens::body()));
    iconView_->setContentTint(InClassTokens::body());
    // The effect's default offset is down and to the right; zero spreads the shadow evenly around
    // the knob. The knob takes ownership of the effect.
    auto *shadow = new QGraphicsDropShadowEffect(switchKnob_);
    shadow->setColor(st_.knobShadow);
    shadow->setBlurRadius(st_.knobShadowRadius * 2);
    shadow->setOffset(0, 0);
    switchKnob_->setGraphicsEffect(shadow);
    setToolTip(QStringLiteral("开放/收回参会者标注权限"));
    refresh();
}

void AllowAnnotationToggleView::setOn(bool on)
{
    // Does not call onToggle, so an owner can set the state without hearing it back.
    on_ = on;
    refresh();
}

void AllowAnnotationToggleView::setCompact(bool compact)
{
    compact_ = compact;
    // The size hint depends on compactness, so the surrounding layout is told. The children are
    // placed at once because no resize event comes if the size stays the same.
    updateGeometry();
    layoutChildren();
}

void AllowAnnotationToggleView::refresh()
{
    const AllowToggleLook &l = look();
    switchTrack_->setBox({l.track, Qt::transparent, 0, st_.trackRadius});
    iconView_->setContentTint(l.tint);
    applyTextStyle(*textLabel_, {st_.captionFont, l.semibold, l.tint});
    // The knob's x and the caption's weight, and with it the measured width, follow the state, so
    // colours alone are not enough.
    layoutChildren();
    update();
}

double AllowAnnotationToggleView::captionWidth() const
{
    // Measured in the weight used for the current state and rounded up, so that the text is not
    // cut by a fraction of a pixel.
    return std::ceil(QFontMetricsF(inClassSystemFont(st_.captionFont, on_)).horizontalAdvance(textLabel_->text()));
}

QSize AllowAnnotationToggleView::sizeHint() const
{
    const double width = compact_ ? st_.compactWidth : captionWidth() + st_.captionExtra;
    return {int(std::ceil(width)), int(std::ceil(st_.height))};
}

AllowAnnotationToggleView::Frames AllowAnnotationToggleView::frames(QSizeF bounds) const
{
    // The knob's bottom-up y of 2 in a 15-high track reads 15 - 2 - 11 = 2 from the top: the same.
    const double width = bounds.width();
    const double height = bounds.height();
    const double t = captionWidth();
    const double content = compact_ ? st_.icon + st_.compactGap + st_.track.width()
                                    : st_.icon + st_.captionGap + t + st_.captionGap + st_.track.width();
    // Centres the row: content 80 wide in 100 starts at 10. Content of 120 starts at 0 and runs
    // over on the right, so the icon stays in view.
    const double x0 = std::max((width - content) / 2, 0.0);
    const double trackY = (height - st_.track.height()) / 2;
    Frames frames;
    frames.icon = {x0, (height - st_.icon) / 2, st_.icon, st_.icon};
    if (compact_) {
        frames.track = {x0 + st_.icon + st_.compactGap, trackY, st_.track.width(), st_.track.height()};
    } else {
        const double captionX = x0 + st_.icon + st_.captionGap;
        frames.caption = {captionX, (height - st_.captionHeight) / 2, t, st_.captionHeight};
        frames.track = {captionX + t + st_.captionGap, trackY, st_.track.width(), st_.track.height()};
    }
    frames.knob = {look().knobX, st_.track.height() - st_.knobY - st_.knob, st_.knob, st_.knob};
    return frames;
}

void AllowAnnotationToggleView::layoutChildren()
{
    // In the compact form the caption's rectangle is left empty and the label is hidden.
    const Frames f = frames(size());
    iconView_->setGeometry(f.icon.toRect());
    textLabel_->setGeometry(f.caption.toRect());
    textLabel_->setVisible(!compact_);
    switchTrack_->setGeometry(f.track.toRect());
    switchKnob_->setGeometry(f.knob.toRect());
}

void AllowAnnotationToggleView::resizeEvent(QResizeEvent *)
{
    layoutChildren();
}

void AllowAnnotationToggleView::paintEvent(QPaintEvent *)
{
    const AllowToggleLook &l = look();
    QPainter painter(this);
    paintBox(painter, rect(), {l.fill, l.border, st_.borderWidth, st_.radius});
}

void AllowAnnotationToggleView::mousePressEvent(QMouseEvent *event)
{
    // Other buttons go to the base class, which ignores the event so that a parent may take it.
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    on_ = !on_;
    // The new look is in place before the callback runs, so an owner that calls setOn from
    // onToggle to undo the change has the last word.
    refresh();
    if (onToggle)
        onToggle(on_);
}
