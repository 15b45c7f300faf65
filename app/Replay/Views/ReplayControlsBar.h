#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class ReplayMenuButton;
class ReplayScrubSlider;

// The transport bar over the bottom edge of the stage: play or pause, the time, the scrub slider,
// the rate and sound pills and the focus-mode button. It never reads the engine: its owner pushes
// the player's state in with configure() and handles the callbacks. Main thread only.
class ReplayControlsBar final : public QWidget {
    Q_OBJECT
public:
    explicit ReplayControlsBar(QWidget *parent = nullptr);

    std::function<void()> onTogglePlay;
    std::function<void()> onScrubBegin;
    std::function<void(double)> onSliderChange;
    std::function<void()> onSliderEnd;
    std::function<void(float)> onRate;
    std::function<void(std::optional<QString>)> onSound;
    std::function<void()> onFullscreen;

    void configure(bool playing, std::int64_t positionMs, std::int64_t totalMs, float rate,
                   const std::optional<QString> &audioRole, bool fullscreen);
    // The pills' picks, as their menus report them.
    void pickRate(int index);
    void pickSound(int index);

    QPushButton *playButton() const { return playButton_; }
    QLabel *clockLabel() const { return clockLabel_; }
    ReplayScrubSlider *slider() const { return slider_; }
    ReplayMenuButton *rateButton() const { return rateButton_; }
    ReplayMenuButton *soundButton() const { return soundButton_; }
    QPushButton *fullscreenButton() const { return fullscreenButton_; }
    bool dragging() const { return dragging_; }
    // Whether the play button shows the pause icon.
    bool showsPause() const { return showsPause_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPushButton *playButton_;
    QLabel *clockLabel_;
    ReplayScrubSlider *slider_;
    ReplayMenuButton *rateButton_;
    ReplayMenuButton *soundButton_;
    QPushButton *fullscreenButton_;
    bool dragging_ = false;
    bool showsPause_ = false;
};
