#pragma once

#include "app/Shared/AnimationRegistry.h"
#include "platform/base/Scheduler.h"

#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

class QGraphicsOpacityEffect;
class QHBoxLayout;
class QLabel;

struct ClassInfoHudStyle {
    QColor warn;        // countdown, notice, an empty room's count
    QColor overdue;     // a countdown past the end of class
    QColor countNormal; // the count while someone is in
    QColor clock;       // the elapsed time
    QColor background;
    double radius;
    double font;
    int spacing;
    int paddingX;
    int paddingY;
};

const ClassInfoHudStyle &classInfoHud();

// The pill over a host's shared area: elapsed time, the countdown near the end of class, the
// participants online and a notice line shown for a few seconds. An empty room makes the count
// warm and pulse under the animation key "qv.classinfo.hud". Main thread.
class ClassInfoHudView final : public QWidget {
    Q_OBJECT
public:
    static constexpr const char *kPulseKey = "qv.classinfo.hud";

    explicit ClassInfoHudView(qv::Scheduler &scheduler, const ClassInfoHudStyle &st = classInfoHud(),
                              QWidget *parent = nullptr);
    ~ClassInfoHudView() override;

    QLabel &clockLabel() const { return *clockLabel_; }
    QLabel &countdownLabel() const { return *countdownLabel_; }
    QLabel &countLabel() const { return *countLabel_; }
    QLabel &noticeLabel() const { return *noticeLabel_; }
    const AnimationRegistry &animations() const { return animations_; }

    // Called when the notice is shown or hidden.
    std::function<void()> onLayoutChanged;

    void showNotice(const QString &text, std::chrono::milliseconds duration);
    void update(const QString &elapsed, int participants, const std::optional<QString> &countdown);
    // The stack's fitting size plus the padding, rounded up.
    QSize wantedSize() const;

    // A stand-alone view with these values, sized to fit; negative seconds read as 0.
    static std::unique_ptr<ClassInfoHudView> preview(qv::Scheduler &scheduler, std::int64_t elapsedSeconds,
                                                     int participants, const std::optional<QString> &countdown);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *addLabel(const QString &text, bool medium, const QColor &colour);
    void setPulsing(bool pulsing);

    ClassInfoHudStyle st_;
    qv::Scheduler &scheduler_;
    QHBoxLayout *stack_;
    QLabel *clockLabel_;
    QLabel *countdownLabel_;
    QLabel *countLabel_;
    QLabel *noticeLabel_;
    QGraphicsOpacityEffect *countOpacity_;
    qv::TimerHandle noticeHideWork_;
    AnimationRegistry animations_;
};
