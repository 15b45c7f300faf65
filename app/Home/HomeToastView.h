#pragma once

#include "app/Shared/HomeKit/HomeFlippedView.h"

#include <QFont>
#include <QTextOption>

// The dark, rounded message bubble of the home window. It never takes mouse events: a click on it
// reaches what lies beneath. The owner sets its text, measures it (measure) and places it.
class HomeToastView : public HomeFlippedView {
    Q_OBJECT
public:
    explicit HomeToastView(QWidget *parent = nullptr);

    const QString &text() const { return text_; }
    void setText(const QString &text);

    static const QFont &font(); // 15, medium
    // The text's layout: centred lines that wrap at word boundaries.
    static QTextOption textOption();
    // The size the text needs when it wraps at `maxWidth` (the bubble adds 14 / 9 insets).
    static QSizeF measure(const QString &text, double maxWidth);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString text_;
};
