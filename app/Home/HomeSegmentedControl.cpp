/*
 * Draws a row of equal-width segments and turns a click into a selection. A press remembers the
 * segment under the pointer; the release selects it only if it ends on the same one, then reports
 * it through onAction. Hit testing and painting both use segmentRect, so they agree on where a
 * segment lies. The setters keep selected_ at -1 or at a valid index into labels_.
 */
#include "app/Home/HomeSegmentedControl.h"

#include "app/Shared/HomeKit/HomeAccessibility.h"
#include "app/Shared/HomeKit/HomePainting.h"
#include "app/Shared/HomeKit/HomeTheme.h"
#include "app/Shared/PaintedText.h"
#include "app/Shared/Style/InClassStyles.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

struct SegmentStyle {
    double minSide = 8; // a control this small or smaller draws nothing
    double pillInset = 2.5;
    double pillMinRadius = 1;
    QColor shadow = withAlpha(Qt::black, 0.12);
    double shadowBlur = 2;
    QPointF shadowOffset {0, 1}; // one point down, the y-up (0, -1) turned top-left
    double defaultFontSize = 14;
};
const SegmentStyle segmentStyle;

} // namespace

HomeSegmentedControl::HomeSegmentedControl(const QStringList &labels, QWidget *parent)
    : QWidget(parent)
    , labels_(labels)
{
    setHomeAccessibleRole(this, QAccessible::PageTabList);
}

// A selection that still fits the new list stays on its index, whatever text is there now;
// otherwise it is cleared. With segment 2 selected, a list of two labels leaves -1.
void HomeSegmentedControl::setLabels(const QStringList &labels)
{
    labels_ = labels;
    if (selected_ >= segmentCount())
        selected_ = -1;
    update();
}

void HomeSegmentedControl::setLabel(int segment, const QString &label)
{
    if (segment < 0 || segment >= segmentCount())
        return;
    labels_[segment] = label;
    update();
}

// An index out of range clears the selection, whereas setLabel ignores one.
void HomeSegmentedControl::setSelectedSegment(int segment)
{
    selected_ = segment >= 0 && segment < segmentCount() ? segment : -1;
    update();
}

void HomeSegmentedControl::setLabelFont(std::optional<QFont> font)
{
    font_ = std::move(font);
    update();
}

// Splits the width evenly in fractions of a pixel, so no remainder is left at the right: 301 wide
// with two segments gives 150.5 each. The early return keeps the division off zero.
QRectF HomeSegmentedControl::segmentRect(int segment) const
{
    if (segmentCount() == 0)
        return {};
    const double w = double(width()) / segmentCount();
    return {segment * w, 0, w, double(height())};
}

void HomeSegmentedControl::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    pressedSegment_ = -1;
    // QRectF counts its edges as inside, so a point on a shared edge matches both neighbours and
    // the later one wins.
    for (int i = 0; i < segmentCount(); ++i)
        if (segmentRect(i).contains(event->position()))
            pressedSegment_ = i;
}

void HomeSegmentedControl::mouseReleaseEvent(QMouseEvent *event)
{
    event->accept();
    const int pressed = pressedSegment_;
    pressedSegment_ = -1;
    if (pressed < 0 || !segmentRect(pressed).contains(event->position()))
        return;
    // Selected before the callback, so onAction already sees the new selectedSegment(). A click on
    // the current segment is reported again.
    setSelectedSegment(pressed);
    if (onAction)
        onAction(pressed);
}

void HomeSegmentedControl::paintEvent(QPaintEvent *)
{
    if (segmentCount() == 0 || width() <= segmentStyle.minSide || height() <= segmentStyle.minSide)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    const double radius = bounds.height() / 2;
    QPainterPath track;
    track.addRoundedRect(bounds.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    painter.fillPath(track, HomeTheme::segTrack);
    const QFont font = font_ ? *font_ : HomeTheme::systemFont(segmentStyle.defaultFontSize, QFont::Medium);
    if (selected_ >= 0) {
        const QRectF pill = segmentRect(selected_).adjusted(segmentStyle.pillInset, segmentStyle.pillInset,
                                                            -segmentStyle.pillInset, -segmentStyle.pillInset);
        // Taking the inset off the radius keeps the pill's ends concentric with the track's: at
        // height 36 the radius is 18 and the pill gets 15.5.
        const double pillRadius = std::max(radius - segmentStyle.pillInset, segmentStyle.pillMinRadius);
        QPainterPath path;
        path.addRoundedRect(pill, pillRadius, pillRadius);
        paintSoftShadow(painter, path, segmentStyle.shadow, segmentStyle.shadowBlur, segmentStyle.shadowOffset);
        painter.fillPath(path, Qt::white);
    }
    painter.setFont(font);
    for (int i = 0; i < segmentCount(); ++i) {
        if (labels_[i].isEmpty())
            continue;
        painter.setPen(i == selected_ ? HomeTheme::tealDeep : HomeTheme::segIdle);
        PaintedText::draw(painter, segmentRect(i), Qt::AlignCenter | Qt::TextSingleLine, labels_[i]);
    }
}
