#pragma once

#include <QWidget>

class QLabel;

// The quiet line under the compact replay list: one 16-point-high label, 2 points in from each side,
// centred in a 34-point row.
class ReplayHintRowView final : public QWidget {
    Q_OBJECT
public:
    explicit ReplayHintRowView(const QString &text, QWidget *parent = nullptr);

    static constexpr int kHeight = 34;

    QLabel *label() const { return label_; }
    // The label's frame in a row of that size.
    static QRect labelFrame(QSize rowSize);

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QLabel *label_;
};
