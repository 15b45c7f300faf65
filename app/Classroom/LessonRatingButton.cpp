/*
 * Paints a flat button from a Look value and fits its label to the width at hand. setLook stores
 * the look and schedules a repaint, and paintEvent then draws fill, border, optional emoji and
 * text in that order. The fitted font and elided text are worked out afresh from the current text,
 * look and width, so nothing cached can go stale after a resize.
 */
#include "app/Classroom/LessonRatingButton.h"

#include "app/Classroom/LessonRatingTheme.h"
#include "app/Shared/PaintedText.h"

#include <QFontMetricsF>
#include <QPainter>

namespace {

constexpr qreal kTextInset = 4; // each side, so a label never touches the border

} // namespace

LessonRatingButton::LessonRatingButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // A click leaves keyboard focus where it was, for example in a text editor nearby.
    setFocusPolicy(Qt::NoFocus);
}

void LessonRatingButton::setLook(const Look &look)
{
    // An equal look costs no repaint, so a caller can set the look on every refresh.
    if (look == look_)
        return;
    look_ = look;
    update();
}

qreal LessonRatingButton::textWidthAvailable() const
{
    // A width of 100 leaves 92 for text; a width under 8 gives 0 instead of a negative number.
    return std::max<qreal>(0, width() - 2 * kTextInset);
}

QFont LessonRatingButton::fittedFont() const
{
    QFont font = look_.font;
    const qreal size = font.pointSizeF();
    const qreal natural = QFontMetricsF(font).horizontalAdvance(text());
    const qreal available = textWidthAvailable();
    // With minimumScale 0.85, a label 100 wide in 92 is scaled by 0.92; in 80 it stops at 0.85 and
    // shownText elides the rest.
    if (natural > available && natural > 0)
        font.setPointSizeF(size * std::max(look_.minimumScale, available / natural));
    return font;
}

qreal LessonRatingButton::labelFontSize() const
{
    return fittedFont().pointSizeF();
}

QString LessonRatingButton::shownText() const
{
    return QFontMetricsF(fittedFont()).elidedText(text(), Qt::ElideRight, textWidthAvailable());
}

void LessonRatingButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(look_.disabledOpacity);
    // Fill and emoji opacities multiply with this base, so a disabled button dims them further:
    // 0.55 * 0.45 is about 0.25.
    const qreal opacity = painter.opacity();
    // The half-unit inset keeps the whole 1-wide border inside the widget.
    const QPainterPath box =
        LessonRatingTheme::continuousRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), look_.radius);
    painter.setOpacity(opacity * look_.fillOpacity);
    painter.fillPath(box, look_.fill);
    painter.setOpacity(opacity);
    if (look_.border)
        painter.strokePath(box, QPen(*look_.border, 1));

    const QFont font = fittedFont();
    const QFontMetricsF metrics(font);
    QRectF textRect = QRectF(rect()).adjusted(kTextInset, 0, -kTextInset, 0);
    if (!look_.emoji.isEmpty()) {
        const QFontMetricsF emojiMetrics(look_.emojiFont);
        const qreal stack = emojiMetrics.height() + look_.emojiSpacing + metrics.height();
        // The emoji and title are centred as one block: in a height of 72, an emoji of 34, spacing
        // 6 and text of 18 make 58, so the top is 7 and the text starts at 47.
        const qreal top = (height() - stack) / 2;
        painter.setOpacity(opacity * look_.emojiOpacity);
        painter.setFont(look_.emojiFont);
        PaintedText::draw(painter, QRectF(0, top, width(), emojiMetrics.height()), Qt::AlignCenter, look_.emoji);
        painter.setOpacity(opacity);
        textRect.setTop(top + emojiMetrics.height() + look_.emojiSpacing);
        textRect.setHeight(metrics.height());
    }
    painter.setFont(font);
    painter.setPen(look_.text);
    PaintedText::draw(painter, textRect, Qt::AlignCenter | Qt::TextSingleLine, shownText(), text());
}
