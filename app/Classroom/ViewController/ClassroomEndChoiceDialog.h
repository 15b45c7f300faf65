#pragma once

#include "app/Classroom/ViewController/ClassroomCardWindow.h"
#include "platform/base/Scheduler.h"

#include <QString>

#include <chrono>
#include <functional>
#include <map>
#include <utility>
#include <vector>

class QHBoxLayout;

// The host's end-of-class choice: a 500-wide card with a title, a body and a row of buttons, each
// button carrying an intent. Every presentation plays the entrance once; 0.6 s later a watchdog
// closes a dialog whose card or backdrop stayed invisible (it would swallow every click) as a
// cancel. Escape presses "再想想" or "留在教室"; the close command is `onPerformClose`.
class ClassroomEndChoiceDialog final : public ClassroomCardWindow {
    Q_OBJECT
public:
    enum class Choice { cancel, away, end };
    struct Face {
        QString title;
        Choice intent;
    };
    struct Visibility {
        qreal card = 1, backdrop = 1; // the window's alpha for each view
        qreal cardLayerOpacity = 1, backdropLayerOpacity = 1;
        qreal cardPresentation = -1; // the running fade's current value, -1 without one
    };

    static constexpr std::chrono::milliseconds kWatchdog {600};
    static inline const QString kCardFadeKey = QStringLiteral("qv.endchoice.card.fade");
    static inline const QString kCardScaleKey = QStringLiteral("qv.endchoice.card.scale");
    static inline const QString kBackdropFadeKey = QStringLiteral("qv.endchoice.backdrop.fade");

    explicit ClassroomEndChoiceDialog(qv::Scheduler &scheduler, QWidget *parent = nullptr);
    ~ClassroomEndChoiceDialog() override;

    std::function<void(Choice)> onChoice;

    void setContent(const QString &title, const QString &body, bool warning, const std::vector<Face> &buttons);
    // Covers `frame`, plays the entrance and arms the watchdog.
    void present(const QRect &frame);
    void playEntrance();
    void armVisibilityWatchdog();
    // Laid out at `size` and fully drawn at once, without an entrance: for pictures.
    void prepareStill(QSize size);

    QLabel &titleLabel() const { return *titleLabel_; }
    QLabel &bodyLabel() const { return *bodyLabel_; }
    FirstClickButton *buttonTitled(const QString &title) const;
    QStringList buttonTitles() const;
    bool entrancePlayed() const { return entrancePlayed_; }
    bool watchdogPending() const { return bool(watchdog_); }

    Visibility visibilitySnapshotForCheck() const;
    // "card:" + each running key of the card, then "backdrop:" + each of the backdrop.
    QStringList animationKeysForCheck() const;

private:
    void onButtonTapped(const QString &title);
    void watchdogFired();

    qv::Scheduler &scheduler_;
    QLabel *titleLabel_;
    QLabel *bodyLabel_;
    QHBoxLayout *buttonRow_;
    std::map<QString, FirstClickButton *> buttonsByTitle_;
    std::map<QString, Choice> intents_;
    std::vector<QString> order_;
    bool entrancePlayed_ = false;
    qv::TimerHandle watchdog_;
};
