/*
 * Paints one action tile by hand: shadow, gradient square, highlight strip, white icon and label,
 * in that order from back to front. The static metrics function does all the placing from the tile
 * size, the hover state and the measured label, and paintEvent draws what it returns. Colours and
 * proportions come from one constant style. Icon and label text are fixed at construction by the
 * action.
 */
#include "app/Home/HomeTileButton.h"

#include "app/Shared/HomeKit/HomePainting.h"
#include "app/Shared/HomeKit/HomeTheme.h"
#include "app/Shared/PaintedText.h"
#include "app/Shared/Style/InClassStyles.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// Lengths are in logical pixels. The two factors are shares of the square's side, so corner radius
// and icon grow with the tile.
struct TileStyle {
    double labelBand = 28; // under the square: 10 of gap and 18 of label
    double labelGap = 10;
    double minSide = 8;
    double radiusFactor = 0.21;
    double iconFactor = 0.44;
    double hoverDrop = 3;
    QColor shadowColor {0x00, 0x68, 0xAC};
    double shadowAlpha = 0.55;
    double hoverShadowAlpha = 0.62;
    double shadowBlur = 22;
    double hoverShadowBlur = 30;
    QPointF shadowOffset {0, 10}; // the y-up (0, -10): down
    QColor gradientBottom {0x12, 0xA0, 0xE4};
    QColor gradientMiddle {0x00, 0x91, 0xDB};
    QColor gradientTop {0x00, 0x76, 0xC4};
    double gradientMiddleAt = 0.58;
    double highlight = 1.5;
    QColor highlightColor = withAlpha(Qt::white, 0.28);
    double fontSize = 15;
};
const TileStyle tileStyle;

const QFont &tileFont()
{
    static const QFont font = HomeTheme::systemFont(tileStyle.fontSize, QFont::Medium);
    return font;
}

} // namespace

HomeTileButton::HomeTileButton(HomeTileAction action, QWidget *parent)
    : HomeHoverButton(parent)
    , tileAction_(action)
    , icon_(homeTileIcon(action))
    , label_(homeTileLabel(action))
{
    setAccessibleTitle(label_);
}

// A 132 x 160 tile with a 60 wide label gives side min(160 - 28, 132) = 132, radius round(27.72) =
// 28, icon round(58.08) = 58 and a label at (36, 142). Hovering moves both square and label down
// by 3, as the label hangs from the square's bottom.
std::optional<HomeTileButton::Metrics> HomeTileButton::metrics(QSizeF size, bool hovered, QSizeF labelSize)
{
    const double side = std::min(size.height() - tileStyle.labelBand, size.width());
    // Also catches a tile lower than the label band, where the side would be negative.
    if (side <= tileStyle.minSide)
        return std::nullopt;
    const double drop = hovered ? tileStyle.hoverDrop : 0;
    Metrics m;
    m.square = QRectF((size.width() - side) / 2, drop, side, side);
    m.radius = std::round(tileStyle.radiusFactor * side);
    m.iconSize = std::round(tileStyle.iconFactor * side);
    m.labelOrigin = QPointF((size.width() - labelSize.width()) / 2, m.square.bottom() + tileStyle.labelGap);
    return m;
}

void HomeTileButton::paintEvent(QPaintEvent *)
{
    const QFontMetricsF fm(tileFont());
    // Measured with the font that is set for drawing below, otherwise the label would not be
    // centred.
    const QSizeF labelSize(fm.horizontalAdvance(label_), fm.height());
    const auto m = metrics(size(), hovered(), labelSize);
    if (!m)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(m->square, m->radius, m->radius);
    paintSoftShadow(painter, path,
                    withAlpha(tileStyle.shadowColor, hovered() ? tileStyle.hoverShadowAlpha : tileStyle.shadowAlpha),
                    hovered() ? tileStyle.hoverShadowBlur : tileStyle.shadowBlur, tileStyle.shadowOffset);
    painter.fillPath(path, HomeTheme::brand);
    const auto [from, to] = gradientLine(m->square, 90);
    QLinearGradient gradient(from, to);
    gradient.setColorAt(0, tileStyle.gradientBottom);
    gradient.setColorAt(tileStyle.gradientMiddleAt, tileStyle.gradientMiddle);
    gradient.setColorAt(1, tileStyle.gradientTop);
    painter.fillPath(path, gradient);
    // The strip is a plain rectangle, so the clip cuts its ends to the rounded corners. The clip
    // has to be undone before the label is drawn, since the label lies outside the square.
    painter.save();
    painter.setClipPath(path);
    painter.fillRect(QRectF(m->square.left(), m->square.top(), m->square.width(), tileStyle.highlight),
                     tileStyle.highlightColor);
    painter.restore();
    const double s = m->iconSize;
    inClassIconImage(icon_, s, Qt::white)
        .paint(painter, QRectF(m->square.center() - QPointF(s / 2, s / 2), QSizeF(s, s)));
    painter.setFont(tileFont());
    painter.setPen(HomeTheme::navy);
    // The rectangle is just as large as the measured text; TextDontClip keeps glyph parts that
    // reach past it.
    PaintedText::draw(painter, QRectF(m->labelOrigin, labelSize), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
                      label_);
}
