/*
 * Builds a card row from its child widgets and keeps the layout, painting and pointer state of the
 * card behind them. The height a parent layout asks for and the frames given to the children both
 * come from rowGeometry, so they follow one rule. Mouse events change only the hover and press
 * flags and request a repaint; a tap reaches onTap from a mouse release or from
 * accessibilityPress, and button clicks reach onAction with the button's index.
 */
#include "app/Shared/Cards/HomeCardRowView.h"

#include "app/Shared/Cards/HomeCardStyles.h"
#include "app/Shared/Cards/HomeCardTokens.h"
#include "app/Shared/HomeKit/HomeAccessibility.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

// The initializers follow the members' declaration order: leadContent_ copies the lead before
// leadView_ takes it by move. After metaItems has been moved too, the body must read metaItems_.
HomeCardRowView::HomeCardRowView(HomeCardLeadView::Content lead, const QString &title,
                                 std::vector<HomeCardMetaItem> metaItems, const std::vector<ActionSpec> &actions,
                                 bool clickable, const std::optional<QString> &accessibilityText, QWidget *parent)
    : HomeFlippedView(parent)
    , leadContent_(lead)
    , leadView_(new HomeCardLeadView(std::move(lead), this))
    , titleLabel_(new HomePassthroughLabel(title, this))
    , metaView_(new HomeCardMetaView(this))
    , title_(title)
    , metaItems_(std::move(metaItems))
    , clickable_(clickable)
{
    titleLabel_->setFont(HomeCardTokens::titleFont());
    QPalette palette = titleLabel_->palette();
    palette.setColor(QPalette::WindowText, HomeCardTokens::titleColor);
    titleLabel_->setPalette(palette);
    titleLabel_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    titleLabel_->setWordWrap(false);
    titleLabel_->setTextInteractionFlags(Qt::NoTextInteraction);
    metaView_->setItems(metaItems_);
    for (std::size_t i = 0; i < actions.size(); ++i) {
        auto *button = new HomeCardActionButton(actions[i].title, actions[i].style, this);
        button->setEnabled(actions[i].enabled);
        // The callback gets the position in `actions`. onAction is looked up at click time, so the
        // owner may set it after construction.
        const int index = int(i);
        connect(button, &QAbstractButton::clicked, this, [this, index] {
            if (onAction)
                onAction(index);
        });
        actionButtons_.push_back(button);
    }
    setHomeAccessibleRole(this, clickable ? QAccessible::Button : QAccessible::Grouping);
    setAccessibleName(accessibilityText ? *accessibilityText : spokenText(title, metaItems_));
    if (clickable)
        setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // Fixed vertically because the height follows from the width; a layout should not stretch the
    // card.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Measures the buttons from their labels on each call, so a changed label is picked up by the next
// layout.
HomeCardRowGeometry HomeCardRowView::rowGeometry(double width) const
{
    std::vector<QSizeF> sizes;
    sizes.reserve(actionButtons_.size());
    for (const HomeCardActionButton *button : actionButtons_)
        sizes.push_back(HomeCardActionButton::measure(button->label()));
    return HomeCardRowGeometry::compute(leadContent_.kind, sizes, metaItems_, width);
}

QString HomeCardRowView::spokenText(const QString &title, const std::vector<HomeCardMetaItem> &metaItems)
{
    QStringList parts {title};
    for (const HomeCardMetaItem &item : metaItems)
        if (!item.displayText().isEmpty())
            parts << item.displayText();
    return parts.join(QStringLiteral("，"));
}

int HomeCardRowView::heightForWidth(int width) const
{
    // Rounds up so a fractional height does not cut the bottom edge. A width of 0 or 1 means the
    // card is not laid out yet, and the wide threshold of 560 is used in its place, as in
    // applyGeometry.
    return int(std::ceil(rowGeometry(width > 1 ? width : HomeCardRowGeometry::wideFrom).height));
}

QSize HomeCardRowView::sizeHint() const
{
    return {int(HomeCardRowGeometry::wideFrom), heightForWidth(width())};
}

bool HomeCardRowView::accessibilityPress()
{
    if (!clickable_)
        return false;
    if (onTap)
        onTap();
    // True for a clickable card even when no onTap is set.
    return true;
}

QWidgetList HomeCardRowView::accessibilityChildren() const
{
    return {actionButtons_.begin(), actionButtons_.end()};
}

void HomeCardRowView::resizeEvent(QResizeEvent *event)
{
    HomeFlippedView::resizeEvent(event);
    applyGeometry();
}

void HomeCardRowView::applyGeometry()
{
    // Elision below starts from title_ and not from the label's own text, which may already be cut
    // and could never grow back when the card widens.
    const HomeCardRowGeometry g = rowGeometry(width() > 1 ? width() : HomeCardRowGeometry::wideFrom);
    leadView_->setGeometry(g.leadFrame.toRect());
    titleLabel_->setGeometry(g.titleFrame.toRect());
    // One line, cut at the tail.
    titleLabel_->setText(titleLabel_->fontMetrics().elidedText(title_, Qt::ElideRight, int(g.titleFrame.width())));
    metaView_->setGeometry(g.metaFrame.toRect());
    for (std::size_t i = 0; i < actionButtons_.size() && i < g.actionFrames.size(); ++i)
        actionButtons_[i]->setGeometry(g.actionFrames[i].toRect());
    // A new width can wrap the meta line or the buttons differently. When the needed height is
    // more than half a pixel off, the parent layout is told to ask for it again.
    if (std::abs(g.height - height()) > 0.5)
        updateGeometry();
}

void HomeCardRowView::paintEvent(QPaintEvent *)
{
    // Half a pixel in on each side, so the 1 wide border, centred on the path, stays within the
    // widget.
    const QRectF inset = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (inset.width() <= 1 || inset.height() <= 1)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(inset, homeCardStyle.radius, homeCardStyle.radius);
    // A press wins over hover. Hover is tracked on inert cards as well, hence the clickable_ test;
    // pressed_ can only be set on a clickable card.
    const QColor &fill = pressed_                 ? HomeCardTokens::cardPressFill
                         : hovered_ && clickable_ ? HomeCardTokens::cardHoverFill
                                                  : HomeCardTokens::cardFill;
    painter.fillPath(path, fill);
    painter.strokePath(path, QPen(HomeCardTokens::cardBorder, homeCardStyle.borderWidth));
}

void HomeCardRowView::enterEvent(QEnterEvent *event)
{
    HomeFlippedView::enterEvent(event);
    hovered_ = true;
    update();
}

void HomeCardRowView::leaveEvent(QEvent *event)
{
    HomeFlippedView::leaveEvent(event);
    hovered_ = false;
    pressed_ = false;
    update();
}

void HomeCardRowView::mousePressEvent(QMouseEvent *event)
{
    // Accepted even on an inert card or for another button, so the press does not travel on to the
    // parent widget.
    event->accept();
    if (!clickable_ || event->button() != Qt::LeftButton)
        return;
    pressed_ = true;
    update();
}

void HomeCardRowView::mouseMoveEvent(QMouseEvent *event)
{
    // Qt keeps sending moves to the pressed widget while the button is held, also from outside it.
    // Once cleared here, the press does not resume when the pointer comes back.
    event->accept();
    // Leaving the card during a press ends the press, as leaving it at rest would.
    if (pressed_ && !rect().contains(event->position().toPoint())) {
        pressed_ = false;
        update();
    }
}

void HomeCardRowView::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    // The flag is reset before the callback and nothing follows onTap, so the callback finds the
    // card already at rest.
    const bool wasPressed = pressed_;
    pressed_ = false;
    update();
    if (wasPressed && clickable_ && rect().contains(event->position().toPoint()) && onTap)
        onTap();
}
