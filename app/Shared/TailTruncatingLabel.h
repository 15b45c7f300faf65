#pragma once

#include <QLabel>

// A one-line label that gives up its spare width and, when narrower than its text, cuts the text
// at the tail with "…" (a plain QLabel clips it mid-word instead); text() stays whole.
class TailTruncatingLabel final : public QLabel {
    Q_OBJECT
public:
    explicit TailTruncatingLabel(QWidget *parent = nullptr);

    // The text as it is drawn at the label's width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
