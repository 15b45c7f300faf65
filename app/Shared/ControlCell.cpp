/*
 * Builds a round button over a caption and draws the cell's marks on two layers, the speaking ring
 * on the one below the cell and both dots on the one above. The owner's setters store a state and
 * pass it on: setState recolours the button and, like setUnread, ends in refreshDots, while
 * setSpeaking starts or stops the ring. An event filter on the button re-places ring and dots
 * whenever the button moves or changes size.
 */
#include "app/Shared/ControlCell.h"

#include "app/Shared/DecorationLayer.h"
#include "app/Shared/IconOnlyButton.h"
#include "app/Shared/PassThroughViews.h"
#include "app/Shared/SpeakingPulseRingView.h"
#include "app/Shared/Style/StylePainting.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

ControlCell::ControlCell(InClassIcon icon, const QString &title, const InClassTokens::ControlSize &size,
                         const ControlCellStyle &st, QWidget *parent)
    : QWidget(parent)
    , st_(st)
    , size_(size)
    , button_(new IconOnlyButton(icon, title, size.icon, st.normal.tint, controlCircleButton(size), this))
    , label_(new QLabel(title, this))
{
    const int circle = int(std::lround(size.circle));
    button_->setAccessibleName(title);
    button_->setFixedSize(circle, circle);
    styleCaption(*label_, size, st_);
    arrange(*this, *button_, *label_, st_);

    // One margin, sized for the ring around this circle, serves both layers.
    const int margin = SpeakingPulseRingView::pulseMargin(QSize(circle, circle));
    const QMargins outset(margin, margin, margin, margin);
    underlay_ = new DecorationLayer(*this, DecorationLayer::Stacking::below, outset);
    overlay_ = new DecorationLayer(*this, DecorationLayer::Stacking::above, outset);
    speakingRing_ = new SpeakingPulseRingView(speakingPulse, underlay_);
    unreadDot_ = new PassThroughView(st_.dot, overlay_);
    panelDot_ = new PassThroughView(st_.dot, overlay_);
    unreadDot_->hide();
    panelDot_->hide();
    // The layout positions the button later, so the filter is what brings the decorations to their
    // final place; the call below only gives them a first one.
    button_->installEventFilter(this);
    placeDecorations();
    // Comes last because it touches the button and both dots, which must exist by then.
    setState(InClassControlState::normal);
}

void ControlCell::styleCaption(QLabel &label, const InClassTokens::ControlSize &size, const ControlCellStyle &st)
{
    // The minimum only raises the font. Visibility goes by the size set's own value, so a label
    // font of 0 stays hidden even though its font was raised.
    applyTextStyle(label, {std::max(size.labelFont, st.minCaptionFont), false, st.caption});
    label.setAlignment(Qt::AlignHCenter);
    label.setTextFormat(Qt::PlainText);
    label.setVisible(size.labelFont > 0);
}

void ControlCell::arrange(QWidget &stack, QWidget &button, QLabel &label, const ControlCellStyle &st)
{
    auto *column = new QVBoxLayout(&stack);
    column->setContentsMargins(st.insets);
    column->setSpacing(int(std::lround(st.spacing)));
    column->addWidget(&button, 0, Qt::AlignHCenter);
    column->addWidget(&label, 0, Qt::AlignHCenter);
}

void ControlCell::setState(InClassControlState state)
{
    state_ = state;
    const ControlLook &look = st_.look(state);
    button_->setBaseColor(look.fill);
    button_->setTint(look.tint);
    button_->setBorderColor(look.ring);
    refreshDots();
}

void ControlCell::setUnread(bool unread)
{
    unread_ = unread;
    refreshDots();
}

void ControlCell::setSpeaking(bool speaking)
{
    if (speaking == speaking_)
        return;
    speaking_ = speaking;
    speakingRing_->setActive(speaking);
}

// Both dots share one spot, so at most one shows and an open panel wins. The unread flag is kept
// meanwhile, and its dot returns when the state leaves panelOpen.
void ControlCell::refreshDots()
{
    panelDot_->setVisible(panelDotShown());
    unreadDot_->setVisible(unread_ && !panelDotShown());
}

bool ControlCell::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == button_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeDecorations();
    return QWidget::eventFilter(watched, event);
}

void ControlCell::placeDecorations()
{
    const QRect circle = button_->geometry();
    speakingRing_->setCircleGeometry(underlay_->fromHost(circle));
    // The dot's trailing edge lies just past the circle's, its top edge just above it.
    const int side = int(std::lround(st_.dotSide)), outset = int(std::lround(st_.dotOutset));
    // With a circle at (10, 0) 40 wide, a dot side of 8 and an outset of 2, the dot's x is 10 + 40
    // + 2 - 8 = 44, so it ends at 52, 2 past the circle's edge at 50, and its top is at -2.
    const QRect dot(circle.x() + circle.width() + outset - side, circle.y() - outset, side, side);
    unreadDot_->setGeometry(overlay_->fromHost(dot));
    panelDot_->setGeometry(overlay_->fromHost(dot));
}
