/*
 * Measures, lays out and paints one rounded chip, and turns a left-button release inside it into a
 * click. Changes of size or selection go through `refresh`, which rebuilds `look_`, retints icon
 * and caption and places the child widgets; the swatch colour and stroke preview matter to
 * painting alone, so their setters just ask for a repaint. A press overwrites the fill in `look_`
 * directly, and the release calls `refresh` to bring the regular look back.
 */
#include "app/Shared/AnnotationChipView.h"

#include "app/Shared/PassThroughViews.h"
#include "app/Shared/Style/StylePainting.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

AnnotationChipView::AnnotationChipView(Kind kind, std::optional<InClassIcon> icon, const QString &title,
                                       const InClassTokens::TraySize &style, bool showsLabel, bool showsChevron,
                                       const AnnotationChipStyle &st, QWidget *parent)
    : QWidget(parent)
    , st_(st)
    , kind_(kind)
    , title_(title)
    , icon_(icon)
    , style_(style)
    , showsLabel_(showsLabel && !title.isEmpty())
    , showsChevron_(showsChevron)
    , iconView_(new PassThroughImageView(this))
    , label_(new PassThroughTextField(QString(), this))
    , chevronView_(new PassThroughImageView(this))
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Set once here and not in `refresh`, so the chevron keeps its own tint when the chip is
    // selected.
    chevronView_->setImage(inClassIconImage(InClassIcon::chevronDown, st_.chevronIcon, st_.chevronTint));
    chevronView_->setContentTint(st_.chevronTint);
    setToolTip(title_);
    refresh();
}

void AnnotationChipView::applyStyle(const InClassTokens::TraySize &style, bool showsLabel)
{
    style_ = style;
    showsLabel_ = showsLabel && !title_.isEmpty();
    updateGeometry();
    refresh();
}

QColor AnnotationChipView::tint() const
{
    return selected_ ? InClassTokens::tealDeep() : st_.iconTint;
}

void AnnotationChipView::refresh()
{
    // Half the height gives fully round ends: a tool height of 36 makes a radius of 18. The close
    // chip is tested first, so it keeps its own fill even when selected.
    const double radius = style_.toolHeight / 2;
    if (kind_ == Kind::close)
        look_ = {st_.closeFill, Qt::transparent, st_.borderWidth, radius};
    else if (selected_)
        look_ = {InClassTokens::tealSoft(), InClassTokens::tealLine(), st_.borderWidth, radius};
    else
        look_ = {Qt::transparent, Qt::transparent, st_.borderWidth, radius};

    const QColor tinted = tint();
    applyTextStyle(*label_, {style_.fontSize, selected_, tinted});
    if (kind_ == Kind::close) {
        iconView_->setContentTint(InClassTokens::body());
        iconView_->setImage(inClassIconImage(InClassIcon::close, style_.icon, InClassTokens::body()));
        iconView_->show();
    } else if (icon_) {
        iconView_->setContentTint(tinted);
        iconView_->setImage(inClassIconImage(*icon_, style_.icon, tinted));
        iconView_->show();
    } else {
        // `frames` looks at the image and not at `icon_`, so clearing it is what makes the caption
        // centre on its own.
        iconView_->setImage(std::nullopt);
        iconView_->hide();
    }
    label_->setText(showsLabel_ ? title_ : QString());
    layoutChildren();
    update();
}

void AnnotationChipView::setSelected(bool selected)
{
    selected_ = selected;
    refresh();
}

void AnnotationChipView::setSwatchColor(std::optional<QColor> color)
{
    swatchColor_ = std::move(color);
    update();
}

void AnnotationChipView::setStrokePreview(std::optional<double> width)
{
    strokePreview_ = width;
    update();
}

double AnnotationChipView::captionWidth() const
{
    // Measured with the same size and selected flag that `refresh` gives the label, and rounded up
    // so that the last glyph is not cut: 23.2 becomes 24.
    return std::ceil(QFontMetricsF(inClassSystemFont(style_.fontSize, selected_)).horizontalAdvance(title_));
}

QSize AnnotationChipView::sizeHint() const
{
    const double height = style_.toolHeight;
    // Without a caption the chip is as wide as it is high.
    double width = height;
    if (showsLabel_) {
        const double t = captionWidth();
        // The close chip counts as having an icon even when built without one, because `refresh`
        // always gives it an image.
        const bool hasIcon = icon_ || kind_ == Kind::close;
        width = hasIcon ? t + style_.icon + st_.iconPad + (showsChevron_ ? st_.chevronExtra : 0) : t + st_.captionPad;
    }
    return {int(std::ceil(width)), int(std::ceil(height))};
}

AnnotationChipView::Frames AnnotationChipView::frames(QSizeF bounds) const
{
    // Every frame here is symmetric about the middle, so the bottom-up frames read the same y down.
    const double width = bounds.width();
    const double height = bounds.height();
    const double t = showsLabel_ ? captionWidth() : 0;
    Frames frames;
    // An image of zero width is treated like no image, which leaves the icon and chevron frames
    // empty.
    if (iconView_->image() && iconView_->image()->size().width() > 0) {
        const double iconWidth = style_.icon + st_.iconExtra;
        const double content = (showsLabel_ ? t + st_.iconGap + (showsChevron_ ? st_.chevronExtra : 0) : 0) + iconWidth;
        // Centres icon, caption and chevron as one group. With a width of 100 and content of 70 it
        // starts at 15; content of 110 starts at 0 and runs over on the right instead of being cut
        // on both sides.
        const double x0 = std::max((width - content) / 2, 0.0);
        frames.icon = {x0, (height - style_.icon) / 2, iconWidth, style_.icon};
        frames.caption = {x0 + iconWidth + st_.iconGap, (height - st_.captionHeight) / 2, t, st_.captionHeight};
        frames.chevron = {frames.caption.x() + t + st_.chevronGap, (height - st_.chevronFrame.height()) / 2,
                          st_.chevronFrame.width(), st_.chevronFrame.height()};
    } else if (showsLabel_) {
        frames.caption = {(width - t) / 2, (height - st_.captionHeight) / 2, t, st_.captionHeight};
    }
    frames.chevronVisible = showsLabel_ && showsChevron_;
    return frames;
}

void AnnotationChipView::layoutChildren()
{
    const Frames f = frames(size());
    iconView_->setGeometry(f.icon.toRect());
    label_->setGeometry(f.caption.toRect());
    label_->setVisible(showsLabel_);
    chevronView_->setGeometry(f.chevron.toRect());
    chevronView_->setVisible(f.chevronVisible);
}

void AnnotationChipView::resizeEvent(QResizeEvent *)
{
    layoutChildren();
}

double AnnotationChipView::strokeLineWidth() const
{
    if (!strokePreview_)
        return st_.strokeMax;
    // The preview width is scaled and then held between the two limits, so very thin strokes stay
    // visible and thick ones fit. With a scale of 100 and limits of 1 and 6, 0.03 draws 3 and 0.2
    // draws 6.
    return std::min(std::max(*strokePreview_ * st_.strokeScale, st_.strokeMin), st_.strokeMax);
}

void AnnotationChipView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintBox(painter, rect(), look_);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF mid = QRectF(rect()).center();
    // The sample line is drawn across the middle, where a caption would be, so it appears only
    // while the caption is off.
    if (kind_ == Kind::stroke && !showsLabel_) {
        QPen pen(st_.strokeColor, strokeLineWidth());
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        painter.drawLine(QPointF(mid.x() - st_.strokeHalfLength, mid.y()),
                         QPointF(mid.x() + st_.strokeHalfLength, mid.y()));
    } else if (kind_ == Kind::swatch && swatchColor_) {
        // Three circles share one square, and a larger inset makes a smaller circle. The order
        // matters: the ring goes down first, the colour covers its middle, and the outline comes
        // last so that the fill cannot hide it.
        const double half = st_.swatchSquare / 2;
        const QRectF square(mid.x() - half, mid.y() - half, st_.swatchSquare, st_.swatchSquare);
        const auto inset = [&](double by) { return square.adjusted(by, by, -by, -by); };
        painter.setPen(Qt::NoPen);
        painter.setBrush(st_.swatchRing);
        painter.drawEllipse(inset(st_.swatchRingInset));
        painter.setBrush(*swatchColor_);
        painter.drawEllipse(inset(st_.swatchFillInset));
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(st_.swatchStroke, st_.swatchStrokeWidth));
        painter.drawEllipse(inset(st_.swatchStrokeInset));
    }
}

void AnnotationChipView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // Changes the fill alone and skips `refresh`, which would overwrite it at once. A selected
    // chip keeps its selected fill.
    look_.fill = selected_ ? InClassTokens::tealSoft() : st_.pressedFill;
    update();
}

void AnnotationChipView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    // Runs before the click test, so the pressed look also goes away when the pointer was dragged
    // off.
    refresh();
    // A press dragged off the chip is a cancel.
    if (rect().contains(event->position().toPoint()) && onClick)
        onClick();
}
