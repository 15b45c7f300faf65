#pragma once

#include "platform/base/Scheduler.h"

#include <QObject>
#include <QPointer>

#include <chrono>

class ClassInfoHudView;
class ClassroomViewController;

// Every notice of the classroom: the class-info HUD's notice line while the host shares with the
// HUD on screen, the stage toast otherwise. A newer notice replaces the text and restarts its time.
class ClassroomToasts final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kStageToast {4200};
    static constexpr std::chrono::milliseconds kHudNotice {5000};

    explicit ClassroomToasts(ClassroomViewController &controller);
    ~ClassroomToasts() override;

    // Text trimmed of white space; nothing for a blank one.
    void showToast(const QString &text);
    // The pending hide of the stage toast is dropped (the teardown).
    void cancel();

    // The HUD of a host's share, while it exists (the share mode sets them).
    void setHud(QWidget *window, ClassInfoHudView *view);
    QWidget *hudWindow() const { return hudWindow_; }
    ClassInfoHudView *hudView() const;

private:
    ClassroomViewController &controller_;
    QPointer<QWidget> hudWindow_;
    QPointer<ClassInfoHudView> hudView_;
    qv::TimerHandle toastWork_;
};
