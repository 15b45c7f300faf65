#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QStringList>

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

// Keeps room for `lines` lines of the label, shown or hidden, so that its text appearing moves
// nothing laid out after it.
inline void reserveLines(QLabel &label, int lines)
{
    QSizePolicy policy = label.sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    label.setSizePolicy(policy);
    // As tall as the label measures `lines` lines of text.
    const QString text = label.text();
    label.setText(QStringList(lines, QStringLiteral("国")).join(u'\n'));
    label.setMinimumHeight(label.sizeHint().height());
    label.setText(text);
    label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
}
