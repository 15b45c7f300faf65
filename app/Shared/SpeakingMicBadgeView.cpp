/*
 * Shows a microphone state as either an icon or an animated wave, both child widgets that exist
 * from construction. update maps the participant's values to a state, and setState switches the
 * children and places them again. Resizes run through the same layOut, while the optional capsule
 * is painted behind them by the badge itself.
 */
#include "app/Shared/SpeakingMicBadgeView.h"

#include "app/Shared/PassThroughViews.h"
#include "app/Shared/SpeakingWaveView.h"
#include "app/Shared/Style/StylePainting.h"

#include <QPainter>

#include <cmath>

SpeakingMicBadgeView::SpeakingMicBadgeView(bool capsule, const SpeakingBadgeStyle &st, QWidget *parent)
    : QWidget(parent)
    , st_(st)
    , capsule_(capsule)
    , iconView_(new PassThroughImageView(this))
    , wave_(new SpeakingWaveView(speakingWave, this))
{
    // Hidden here because the initial state is already unknown: setState(unknown) on a new badge
    // returns early and would not hide it.
    hide();
    iconView_->hide();
    layOut();
}

QSize SpeakingMicBadgeView::sizeHint() const
{
    return capsule_ ? QSize(int(st_.capsuleWidth), int(st_.capsuleHeight))
                    : QSize(int(st_.plainWidth), int(st_.plainHeight));
}

void SpeakingMicBadgeView::setState(State state)
{
    if (state == state_)
        return;
    state_ = state;
    setVisible(state != State::unknown);
    // Icon and wave exclude each other: muted and on show the icon, speaking shows the wave, and
    // unknown shows neither.
    iconView_->setVisible(state == State::muted || state == State::on);
    wave_->setActive(state == State::speaking);
    if (state == State::muted || state == State::on) {
        const QColor &tint = state == State::muted ? SpeakingSpec::mutedTint() : SpeakingSpec::tint();
        iconView_->setImage(
            inClassIconImage(state == State::muted ? InClassIcon::micOff : InClassIcon::mic, st_.icon, tint));
        iconView_->setContentTint(tint);
    }
    updateGeometry();
    // Called directly because a state change need not resize the badge, so no resize event can be
    // relied on to place the children.
    layOut();
}

void SpeakingMicBadgeView::update(std::optional<bool> micOn, bool speaking)
{
    if (!micOn)
        setState(State::unknown);
    else if (*micOn && speaking)
        setState(State::speaking);
    else
        setState(*micOn ? State::on : State::muted);
}

void SpeakingMicBadgeView::paintEvent(QPaintEvent *)
{
    if (!capsule_)
        return;
    QPainter painter(this);
    // Half the current height as radius keeps the ends round at whatever size the badge is given.
    paintBox(painter, rect(), {st_.capsuleFill, Qt::transparent, 0, height() / 2.0});
}

void SpeakingMicBadgeView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut();
}

void SpeakingMicBadgeView::layOut()
{
    const QSize iconSize(int(st_.icon), int(st_.icon));
    iconView_->setGeometry(
        QRect(QPoint((width() - iconSize.width()) / 2, (height() - iconSize.height()) / 2), iconSize));
    // The wave's bottom edge sits below the centre line, which centres it on a capsule; it never
    // reaches past the badge's bottom edge, so its bars always stand inside the badge.
    const QSize waveSize = wave_->sizeHint();
    // For example, at height 20 a waveBelowCentre of 6 puts the bottom at 16, while 12 would give
    // 22 and is held at 20.
    const int bottom = std::min(int(std::lround(height() / 2.0 + st_.waveBelowCentre)), height());
    wave_->setGeometry(QRect(QPoint((width() - waveSize.width()) / 2, bottom - waveSize.height()), waveSize));
}
