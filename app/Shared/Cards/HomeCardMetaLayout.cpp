/*
 * Flows a card's meta items into lines of a given width and draws the chips among them. layout
 * measures each item with the font of its kind and records a rectangle and a separator prefix for
 * it; drawChip then paints a chip into such a rectangle.
 */
#include "app/Shared/Cards/HomeCardMetaLayout.h"

#include "app/Shared/Cards/HomeCardStyles.h"
#include "app/Shared/Cards/HomeCardTokens.h"
#include "app/Shared/PaintedText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace HomeCardMetaLayout {
namespace {

constexpr double lineHeight = 20;
// One 20-high line plus 3 of space before the next.
constexpr double lineStep = 23;
constexpr double chipGap = 8;

struct Measured {
    double width;
    double height;
};

Measured measureText(const QString &text)
{
    const QFontMetricsF metrics(HomeCardTokens::metaFont());
    // Rounded up with one spare pixel, so the text fits its rectangle.
    return {std::ceil(metrics.horizontalAdvance(text)) + 1, std::ceil(metrics.height())};
}

Measured measureChip(const HomeCardChip &chip)
{
    const QFontMetricsF metrics(HomeCardTokens::chipFont());
    // Leaves 8 on each side, as drawChip centres the text.
    return {std::ceil(metrics.horizontalAdvance(chip.text)) + 16, lineHeight};
}

} // namespace

// Greedy: an item wraps when it would pass the right edge. At width 100, a text of 60 and chips of
// 30 and 20 go to x = 0, x = 68 (ending at 98) and, since 98 + 8 + 20 > 100, to x = 0 on the line
// at y = 23; the height is 43.
Result layout(const std::vector<HomeCardMetaItem> &items, double width)
{
    Result result;
    if (items.empty() || width <= 1)
        return result;
    double x = 0;
    double y = 0;
    bool afterText = false;
    for (const HomeCardMetaItem &item : items) {
        const bool isChip = item.kind == HomeCardMetaItem::Kind::chip;
        QString prefix;
        double gap = 0;
        Measured size {};
        if (isChip) {
            size = measureChip(item.chip);
            gap = x > 0 ? chipGap : 0;
        } else if (afterText && x > 0) {
            // Between two texts the separator replaces the gap, so it is measured as part of the
            // item.
            prefix = separator;
            size = measureText(prefix + item.string);
        } else {
            size = measureText(item.string);
            gap = x > 0 ? chipGap : 0;
        }
        // The first item of a line does not wrap, however wide, so no line stays empty.
        if (x > 0 && x + gap + size.width > width) {
            y += lineStep;
            x = 0;
            gap = 0;
            if (!isChip) {
                // A separator would be stray at the start of a line, so the text is measured again
                // without it.
                prefix.clear();
                size = measureText(item.string);
            }
        }
        // An item wider than the whole line is narrowed to it.
        const double placedWidth = std::min(size.width, width);
        result.placements.push_back(
            {item, prefix, QRectF(x + gap, y + (lineHeight - size.height) / 2, placedWidth, size.height)});
        x += gap + placedWidth;
        afterText = !isChip;
    }
    result.height = y + lineHeight;
    return result;
}

void drawChip(QPainter &painter, const HomeCardChip &chip, const QRectF &rect)
{
    if (rect.width() <= 1 || rect.height() <= 1)
        return;
    const HomeChipLook &look = homeChipLook(chip.style);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(rect, homeChipStyle.radius, homeChipStyle.radius);
    painter.fillPath(path, look.fill);
    if (look.border)
        painter.strokePath(path, QPen(*look.border, homeChipStyle.borderWidth));
    painter.setFont(HomeCardTokens::chipFont());
    painter.setPen(look.text);
    const QFontMetricsF metrics(HomeCardTokens::chipFont());
    const QSizeF text(metrics.horizontalAdvance(chip.text), metrics.height());
    PaintedText::draw(
        painter, QRectF(QPointF(rect.center().x() - text.width() / 2, rect.center().y() - text.height() / 2), text),
        Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, chip.text);
    painter.restore();
}

} // namespace HomeCardMetaLayout
