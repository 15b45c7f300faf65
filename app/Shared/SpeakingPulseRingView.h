#pragma once

#include "app/Shared/AnimationRegistry.h"
#include "app/Shared/Style/InClassStyles.h"

#include <QWidget>

// A ring that pulses behind a microphone control while its user speaks: it grows from the circle's
// edge to 1.28 times its size while fading out, once every 1.5 s. The view is larger than the
// circle it is pinned to, so the widest pulse stays inside it.
class SpeakingPulseRingView final : public QWidget {
    Q_OBJECT
public:
    static inline const QString pulseKey = QStringLiteral("quorvane.speaking.pulse");

    explicit SpeakingPulseRingView(const SpeakingPulseStyle &st = speakingPulse, QWidget *parent = nullptr);

    // Places the view around `circle` (in the parent's coordinates), with room for the pulse.
    void setCircleGeometry(const QRect &circle);
    // The room a circle of this size needs around it for the widest pulse.
    static int pulseMargin(const QSize &circle, const SpeakingPulseStyle &st = speakingPulse);

    bool isActive() const { return active_; }
    void setActive(bool active);

    // The ring at rest, in the view's coordinates, and its current scale and opacity.
    QRectF ringRect() const;
    double ringScale() const { return scale_; }
    double ringOpacity() const { return opacity_; }
    const AnimationRegistry &animations() const { return animations_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SpeakingPulseStyle st_;
    bool active_ = false;
    int margin_ = 0;
    double scale_;
    double opacity_ = 0; // invisible except while the pulse runs
    AnimationRegistry animations_;
};
