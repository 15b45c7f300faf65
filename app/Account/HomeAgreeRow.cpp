/*
 * Paints the consent row by hand and sorts clicks by position. Painting records where the policy
 * title lies, and a later click is tested against that rectangle: inside it the policy callback
 * runs, elsewhere the box flips, repaints and reports its new state.
 */
#include "app/Account/HomeAgreeRow.h"

#include "app/Shared/HomeKit/HomeTheme.h"
#include "app/Shared/InClassIcon.h"
#include "app/Shared/PaintedText.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace {
const QString sentence = QStringLiteral("我已阅读并同意 ");
}

HomeAgreeRow::HomeAgreeRow(QWidget *parent)
    : HomeFlippedView(parent)
    , textFont_(HomeTheme::systemFont(14))
{
    setAccessibleName(QStringLiteral("我已阅读并同意隐私政策"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(24);
}

void HomeAgreeRow::tap(QPointF point)
{
    // The title's area never flips the box, even when no policy callback is set.
    if (privacyRect_.contains(point)) {
        if (onPrivacy)
            onPrivacy();
        return;
    }
    isOn_ = !isOn_;
    update();
    if (onToggle)
        onToggle(isOn_);
}

void HomeAgreeRow::mouseReleaseEvent(QMouseEvent *event)
{
    // A press that is dragged off the row and released outside it does nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap(event->position());
}

void HomeAgreeRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 3, 16, 16);
    QPainterPath path;
    if (isOn_) {
        path.addRoundedRect(box, 5, 5);
        painter.fillPath(path, HomeTheme::brand);
        // Centres the 11-wide tick in the 16-wide box: (16 - 11) / 2 = 2.5, plus the box's top of
        // 3 gives 5.5 vertically.
        inClassIconImage(InClassIcon::check, 11, Qt::white).paint(painter, QRectF(2.5, 5.5, 11, 11));
    } else {
        // Inset by half the 1.5 pen width, so the outline stays within the same 16 x 16 as the
        // filled box.
        path.addRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 5, 5);
        painter.fillPath(path, Qt::white);
        painter.setPen(QPen(QColor(0xC9, 0xD6, 0xDE), 1.5));
        painter.drawPath(path);
    }
    const QFontMetricsF metrics(textFont_);
    painter.setFont(textFont_);
    painter.setPen(HomeTheme::mutedSoft);
    PaintedText::drawAt(painter, QPointF(25, 4 + metrics.ascent()), sentence);
    // The title begins where the sentence ends, so both must be measured with the font they are
    // painted in.
    const double x = 25 + metrics.horizontalAdvance(sentence);
    painter.setPen(HomeTheme::brandDeep);
    PaintedText::drawAt(painter, QPointF(x, 4 + metrics.ascent()), privacyText_);
    // Spans the row's full height, which makes the link easier to hit than its text alone.
    privacyRect_ = QRectF(x, 0, metrics.horizontalAdvance(privacyText_), height());
}
