#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>

// A plain-text label of the account windows; a wrapping one breaks its lines at the label's width.
inline QLabel *homeAccountLabel(const QString &text, const QFont &font, const QColor &color, bool wrapping = false)
{
    auto *label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setWordWrap(wrapping);
    return label;
}
