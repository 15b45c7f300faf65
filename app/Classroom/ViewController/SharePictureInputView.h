#pragma once

#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>

// A transparent surface over the shared picture that turns presses into pans and pinches into
// zooms. A press becomes a pan once the pointer moved 4 points (city-block) from where it went
// down; a release without a pan is a tap. It never moves the window.
class SharePictureInputView final : public QWidget {
    Q_OBJECT
public:
    static constexpr double clickSlop = 4;

    explicit SharePictureInputView(QWidget *parent = nullptr);

    // The movement since the last pan event, in the view's coordinates (y downwards).
    std::function<void(QPointF delta)> onPan;
    // factor = 1 + the pinch's magnification; the pointer in the view's coordinates.
    std::function<void(double factor, QPointF point)> onMagnify;
    std::function<void()> onTap;

protected:
    bool event(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::optional<QPointF> lastPoint_;
    std::optional<QPointF> downPoint_;
    bool moved_ = false;
};
