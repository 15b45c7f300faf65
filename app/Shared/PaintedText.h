#pragma once

#include <QFont>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <vector>

class QPainter;

// Draws a self-painted view's words and, while a layout check listens, notes each one: the view,
// the space the text is drawn into (in the view's coordinates) and its font. Off, noting costs
// one test of a flag. Main thread.
class PaintedText {
public:
    struct Entry {
        QPointer<const QWidget> view;
        QRectF rect;
        QString text;
        QFont font;
        int flags = 0; // Qt::AlignmentFlag | Qt::TextFlag, as drawn
        QString whole; // the text before the painter shortened it to the space, on purpose; else empty
    };

    // As QPainter::drawText into a rectangle; `whole` when `text` was shortened from it to fit.
    static void draw(QPainter &painter, const QRectF &rect, int flags, const QString &text, const QString &whole = {});
    // As QPainter::drawText from a baseline point: the text's own box is noted.
    static void drawAt(QPainter &painter, const QPointF &baseline, const QString &text);
    // Text wrapped at word boundaries inside `rect` in the painter's font and pen: the whole lines
    // that fit it are drawn (the first one always), the rest dropped, never part of a line.
    static void drawWholeLines(QPainter &painter, const QRectF &rect, const QString &text);
    // The text of the lines drawWholeLines shows of `text` in `font` and `space`.
    static QString wholeLines(const QString &text, const QFont &font, const QSizeF &space);
    // A text the view lays out itself, drawn into `rect` of the painter's coordinates.
    static void note(const QPainter &painter, const QRectF &rect, int flags, const QString &text,
                     const QString &whole = {})
    {
        if (recording_)
            add(painter, rect, flags, text, whole);
    }

    static void setRecording(bool on);
    static bool recording() { return recording_; }
    // What was noted since the last take.
    static std::vector<Entry> take();

private:
    static void add(const QPainter &painter, const QRectF &rect, int flags, const QString &text, const QString &whole);

    static inline bool recording_ = false;
};
