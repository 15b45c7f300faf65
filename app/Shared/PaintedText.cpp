/*
 * Paints text and, while recording is on, collects one entry for each text in a list shared by the
 * whole process. The drawing functions hand what they painted to add, which filters it and maps it
 * to view coordinates; take empties the list into the caller's hands. drawWholeLines and
 * wholeLines share one layout routine, so both break and cut the text alike.
 */
#include "app/Shared/PaintedText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <utility>

namespace {

std::vector<PaintedText::Entry> &entries()
{
    static std::vector<PaintedText::Entry> noted;
    return noted;
}

// Lays `layout` out word-wrapped at the width of `space`, keeping the whole lines that fit its
// height (the first one always); how many it kept.
int layOutWholeLines(QTextLayout &layout, const QSizeF &space)
{
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(space.width());
        if (lines > 0 && y + line.height() > space.height())
            break;
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++lines;
    }
    layout.endLayout();
    return lines;
}

} // namespace

void PaintedText::drawWholeLines(QPainter &painter, const QRectF &rect, const QString &text)
{
    QTextLayout layout(text, painter.font());
    // The line that did not fit is still in the layout, so drawing must go by this count.
    const int lines = layOutWholeLines(layout, rect.size());
    note(painter, rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text);
    painter.save();
    // Cuts a first line taller than the rectangle, and narrows a clip already set instead of
    // replacing it.
    painter.setClipRect(rect, Qt::IntersectClip);
    for (int i = 0; i < lines; ++i)
        layout.lineAt(i).draw(&painter, rect.topLeft());
    painter.restore();
}

QString PaintedText::wholeLines(const QString &text, const QFont &font, const QSizeF &space)
{
    QTextLayout layout(text, font);
    const int lines = layOutWholeLines(layout, space);
    if (lines == 0)
        return {};
    const QTextLine last = layout.lineAt(lines - 1);
    return text.left(last.textStart() + last.textLength());
}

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
    // The box's top lies one ascent above the baseline: 30 with an ascent of 12 gives 18.
    add(painter,
        QRectF(baseline.x(), baseline.y() - metrics.ascent(), metrics.horizontalAdvance(text), metrics.height()),
        Qt::AlignLeft | Qt::TextSingleLine, text, {});
}

void PaintedText::setRecording(bool on)
{
    recording_ = on;
    // Switching on or off drops entries not yet taken.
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
