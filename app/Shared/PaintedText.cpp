#include "app/Shared/PaintedText.h"

#include <QFontMetricsF>
#include <QPainter>

#include <utility>

namespace {

std::vector<PaintedText::Entry> &entries()
{
    static std::vector<PaintedText::Entry> noted;
    return noted;
}

} // namespace

void PaintedText::draw(QPainter &painter, const QRectF &rect, int flags, const QString &text, const QString &whole)
{
    painter.drawText(rect, flags, text);
    note(painter, rect, flags, text, whole);
}

void PaintedText::drawAt(QPainter &painter, const QPointF &baseline, const QString &text)
{
    painter.drawText(baseline, text);
    if (!recording_)
        return;
    const QFontMetricsF metrics(painter.font());
    add(painter,
        QRectF(baseline.x(), baseline.y() - metrics.ascent(), metrics.horizontalAdvance(text), metrics.height()),
        Qt::AlignLeft | Qt::TextSingleLine, text, {});
}

void PaintedText::setRecording(bool on)
{
    recording_ = on;
    entries().clear();
}

std::vector<PaintedText::Entry> PaintedText::take()
{
    return std::exchange(entries(), {});
}

void PaintedText::add(const QPainter &painter, const QRectF &rect, int flags, const QString &text, const QString &whole)
{
    // A widget's painter reports the widget as its device, also when Qt renders it into a picture.
    const auto *view = dynamic_cast<const QWidget *>(painter.device());
    if (!view || text.trimmed().isEmpty())
        return;
    entries().push_back(
        {view, painter.transform().mapRect(rect), text, painter.font(), flags, whole == text ? QString() : whole});
}
