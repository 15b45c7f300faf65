#pragma once

#include "app/Classroom/ViewController/ClassroomCardWindow.h"

// The host's card when the last participant has left: "参会者已全部离线", "继续等待" (Escape) and
// "结束课堂" (danger). 460 x 240, the card 420 wide.
class ClassroomParticipantsZeroCard final : public ClassroomCardWindow {
    Q_OBJECT
public:
    explicit ClassroomParticipantsZeroCard(QWidget *parent = nullptr);

    FirstClickButton &waitButton() const { return *wait_; }
    FirstClickButton &endButton() const { return *end_; }

private:
    FirstClickButton *wait_;
    FirstClickButton *end_;
};
