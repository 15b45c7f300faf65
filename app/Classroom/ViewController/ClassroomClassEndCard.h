#pragma once

#include "app/Classroom/ViewController/ClassroomCardWindow.h"

// The host's class-ending card: "课程即将结束", a body and a hint written by the class-end rules,
// "不延时" (Escape) and "延时 10 分钟" (teal). 460 x 260, the card 420 wide.
class ClassroomClassEndCard final : public ClassroomCardWindow {
    Q_OBJECT
public:
    explicit ClassroomClassEndCard(QWidget *parent = nullptr);

    QLabel &body() const { return *body_; }
    QLabel &hint() const { return *hint_; }
    FirstClickButton &laterButton() const { return *later_; }
    FirstClickButton &extendButton() const { return *extend_; }

private:
    QLabel *body_;
    QLabel *hint_;
    FirstClickButton *later_;
    FirstClickButton *extend_;
};
