/*
 * Measures its plain text wrapped to a preferred width and reports that box as its size hint;
 * without such a width it hints like an ordinary word-wrapping label.
 */
#include "app/Shared/WrappingTextField.h"

#include <QFontMetricsF>

#include <cmath>
#include <limits>

WrappingTextField::WrappingTextField(QWidget *parent)
    : QLabel(parent)
{
    setWordWrap(true);
    setTextFormat(Qt::PlainText);
}

void WrappingTextField::setPreferredMaxLayoutWidth(double width)
{
    preferredMaxLayoutWidth_ = width;
    updateGeometry();
}

QSize WrappingTextField::sizeHint() const
{
    // The negated test also sends NaN, like zero and negative widths, to QLabel's own hint.
    if (!(preferredMaxLayoutWidth_ > 0))
        return QLabel::sizeHint();
    // Height is practically unlimited, so only the width limits the text.
    const QRectF box(0, 0, preferredMaxLayoutWidth_, std::numeric_limits<int>::max() / 2);
    const QRectF used = QFontMetricsF(font()).boundingRect(box, Qt::TextWordWrap, text());
    return {int(std::ceil(used.width())), int(std::ceil(used.height()))};
}
