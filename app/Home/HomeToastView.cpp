/*
 * Paints a message as centred, wrapped white text on a dark rounded bubble. The view doesn't size
 * itself: after setText the owner calls measure, adds the insets and sets the geometry. Measuring
 * and painting share one font and both wrap at words, which keeps the measured size valid for the
 * painted text.
 */
#include "app/Home/HomeToastView.h"

#include "app/Shared/HomeKit/HomeTheme.h"
#include "app/Shared/PaintedText.h"
#include "app/Shared/Style/InClassStyles.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace {

struct ToastStyle {
    double radius = 15;
    QColor fill = withAlpha(Qt::black, 0.78);
    QColor border = withAlpha(Qt::white, 0.12);
    double borderWidth = 1;
    double insetX = 14;
    double insetY = 9;
    double fontSize = 15;
};
const ToastStyle toastStyle;

} // namespace

HomeToastView::HomeToastView(QWidget *parent)
    : HomeFlippedView(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void HomeToastView::setText(const QString &text)
{
    text_ = text;
    // Schedules a repaint at the present size; a longer text needs a new measure and placement by
    // the owner.
    update();
}

const QFont &HomeToastView::font()
{
    static const QFont font = HomeTheme::systemFont(toastStyle.fontSize, QFont::Medium);
    return font;
}

QTextOption HomeToastView::textOption()
{
    QTextOption option(Qt::AlignHCenter | Qt::AlignTop);
    option.setWrapMode(QTextOption::WordWrap);
    return option;
}

QSizeF HomeToastView::measure(const QString &text, double maxWidth)
{
    const QFontMetricsF metrics(font());
    // The height of 1e6 stands for no limit, so only the width forces wrapping. A result of 120 x
    // 20 needs a bubble of 148 x 38 once the insets are added on both sides.
    return metrics.boundingRect(QRectF(0, 0, maxWidth, 1e6), Qt::AlignHCenter | Qt::TextWordWrap, text).size();
}

void HomeToastView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Half a pixel inwards, so that the 1 wide border, centred on the path, stays inside the
    // widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), toastStyle.radius, toastStyle.radius);
    painter.fillPath(path, toastStyle.fill);
    painter.strokePath(path, QPen(toastStyle.border, toastStyle.borderWidth));
    if (text_.isEmpty())
        return;
    painter.setFont(font());
    painter.setPen(Qt::white);
    const QRectF area =
        QRectF(rect()).adjusted(toastStyle.insetX, toastStyle.insetY, -toastStyle.insetX, -toastStyle.insetY);
    const QTextOption option = textOption();
    painter.drawText(area, text_, option);
    // The text was drawn with a QTextOption, so alignment and wrapping are translated into the
    // integer flags that note takes.
    PaintedText::note(painter, area,
                      int(option.alignment()) | (option.wrapMode() == QTextOption::NoWrap ? 0 : Qt::TextWordWrap),
                      text_);
}
