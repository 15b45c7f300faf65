/*
 * Paints a settings row by hand: the hover background first, then the texts, chevron and bottom
 * line on top of it. The fixed height of 44 lets the vertical text offsets be constants, while
 * positions at the right end are counted back from the current width.
 */
#include "app/Account/HomeSettingsRowButton.h"

#include "app/Shared/HomeKit/HomeTheme.h"
#include "app/Shared/InClassIcon.h"
#include "app/Shared/PaintedText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

HomeSettingsRowButton::HomeSettingsRowButton(const QString &title, const QString &detail, bool danger, QWidget *parent)
    : HomeHoverButton(parent)
    , titleText_(title)
    , detail_(detail)
    , danger_(danger)
{
    // The title is painted, not set as button text, so assistive tools need it given separately.
    setAccessibleTitle(title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(44);
}

void HomeSettingsRowButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    if (hovered()) {
        QPainterPath path;
        path.addRoundedRect(QRectF(0, 0, w, h), 8, 8);
        painter.fillPath(path, HomeTheme::brandTint2);
    }
    const QFont titleFont = HomeTheme::systemFont(15, QFont::Medium);
    painter.setFont(titleFont);
    painter.setPen(danger_ ? HomeTheme::dangerRed : HomeTheme::navy);
    PaintedText::drawAt(painter, QPointF(8, 14 + QFontMetricsF(titleFont).ascent()), titleText_);
    if (!detail_.isEmpty()) {
        const QFont detailFont = HomeTheme::systemFont(13);
        const QFontMetricsF metrics(detailFont);
        painter.setFont(detailFont);
        painter.setPen(HomeTheme::mutedSoft);
        // The detail ends 26 before the right edge, 8 short of the chevron at w - 18: in a row 372
        // wide, a detail 60 wide starts at 286 and ends at 346.
        PaintedText::drawAt(painter, QPointF(w - metrics.horizontalAdvance(detail_) - 26, 15 + metrics.ascent()),
                            detail_);
    }
    inClassIconImage(InClassIcon::chevronRight, 14, HomeTheme::faint).paint(painter, QRectF(w - 18, 15, 14, 14));
    painter.fillRect(QRectF(0, h - 1, w, 1), HomeTheme::hairline);
}
