#pragma once

#include <QSlider>

#include <functional>

// The playback slider: every press, with or without a drag, gives one onDragBegin before the
// slider's own handling and one onDragEnd after the release. A press on the track jumps there.
class ReplayScrubSlider final : public QSlider {
    Q_OBJECT
public:
    explicit ReplayScrubSlider(QWidget *parent = nullptr);

    std::function<void()> onDragBegin;
    std::function<void()> onDragEnd;

    // The value a press at `x` (in the slider's coordinates) jumps to.
    int valueAt(double x) const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool pressed_ = false;
};
