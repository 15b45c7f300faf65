#pragma once

#include "app/Shared/Style/InClassStyles.h"

#include <QWidget>

#include <optional>

class PassThroughImageView;
class SpeakingWaveView;

// The small microphone badge of a video tile or member card: a muted microphone, an open one, or
// the speaking wave; hidden while the microphone state is unknown. Optionally on a dark capsule.
class SpeakingMicBadgeView final : public QWidget {
    Q_OBJECT
public:
    enum class State { unknown = 0, muted = 1, on = 2, speaking = 3 };

    explicit SpeakingMicBadgeView(bool capsule, const SpeakingBadgeStyle &st = speakingBadge,
                                  QWidget *parent = nullptr);

    State state() const { return state_; }
    bool capsule() const { return capsule_; }
    void setState(State state);
    // From the participant's model: `micOn` absent while unknown. Someone who speaks with the
    // microphone off shows as muted.
    void update(std::optional<bool> micOn, bool speaking);
    using QWidget::update;

    PassThroughImageView &iconView() const { return *iconView_; }
    SpeakingWaveView &wave() const { return *wave_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layOut();

    SpeakingBadgeStyle st_;
    bool capsule_;
    State state_ = State::unknown;
    PassThroughImageView *iconView_;
    SpeakingWaveView *wave_;
};
