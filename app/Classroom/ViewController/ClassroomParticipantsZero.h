#pragma once

#include "app/Classroom/ViewController/ClassroomParticipantsZeroCard.h"

#include <QObject>

#include <memory>

class ClassroomViewController;

// The host's question when the online count falls from above 0 to 0: end the class at once or
// keep waiting. The card goes by itself when a participant comes back; its window is made once and
// kept. Main thread.
class ClassroomParticipantsZero final : public QObject {
    Q_OBJECT
public:
    explicit ClassroomParticipantsZero(ClassroomViewController &controller);
    ~ClassroomParticipantsZero() override;

    // After a remote participant joined or left, with the online count before the change.
    void participantCountChanged(int previous, const QString &event);
    void presentClassInfoDialogIfNeeded();
    void dismissClassInfoDialog(bool resumeAnnotation);
    void onClassInfoDialogEndTapped();
    void onClassInfoDialogWaitTapped();

    ClassroomParticipantsZeroCard &ensureClassInfoDialogWindow();
    ClassroomParticipantsZeroCard *window() const { return window_.get(); }
    bool showing() const { return showing_; }

private:
    ClassroomViewController &controller_;
    std::unique_ptr<ClassroomParticipantsZeroCard> window_;
    bool showing_ = false;
};
