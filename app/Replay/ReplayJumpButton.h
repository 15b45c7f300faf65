#pragma once

#include <QFont>
#include <QWidget>

#include <functional>

// The "jump" capsule on the stage: light text on a dark translucent capsule; a press anywhere
// calls onClick at once. The owner updates the geometry and repaints after changing `text`.
class ReplayJumpButton final : public QWidget {
    Q_OBJECT
public:
    explicit ReplayJumpButton(QWidget *parent = nullptr);

    const QFont textFont;
    QString text;
    std::function<void()> onClick;

    // ceil(text width) + 26 by 34.
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
};
