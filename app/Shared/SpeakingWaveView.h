#pragma once

#include "app/Shared/AnimationRegistry.h"
#include "app/Shared/Style/InClassStyles.h"

#include <QWidget>

#include <array>

// Three level bars standing on the view's bottom edge that rise and fall out of phase while
// someone speaks. Hidden while it does not run.
class SpeakingWaveView final : public QWidget {
    Q_OBJECT
public:
    static inline const QString waveKey = QStringLiteral("quorvane.speaking.wave");
    static constexpr int barCount = 3;

    explicit SpeakingWaveView(const SpeakingWaveStyle &st = speakingWave, QWidget *parent = nullptr);

    bool isRunning() const { return running_; }
    void setActive(bool active);

    double barHeight(int bar) const { return bars_[std::size_t(bar)].height; }
    // Bar `bar` (0 to 2, left to right) in the view's coordinates.
    QRectF barRect(int bar) const;
    const AnimationRegistry &barAnimations(int bar) const { return bars_[std::size_t(bar)].animations; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Bar {
        double height;
        AnimationRegistry animations;
    };

    SpeakingWaveStyle st_;
    bool running_ = false;
    std::array<Bar, barCount> bars_;
};
