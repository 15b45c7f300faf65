#pragma once

#include <QLabel>

// A plain-text label that never takes mouse events: clicks, hover and cursor belong to the view
// beneath it.
class HomePassthroughLabel : public QLabel {
    Q_OBJECT
public:
    explicit HomePassthroughLabel(const QString &text = {}, QWidget *parent = nullptr)
        : QLabel(text, parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setTextFormat(Qt::PlainText);
    }
};
