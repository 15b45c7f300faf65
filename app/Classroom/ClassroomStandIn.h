#pragma once

#include "app/Classroom/ClassroomLaunch.h"

#include <QWidget>

class QLabel;

// Holds the home window's place for a class until the classroom itself takes it: it names the
// class, the role and the share target to resume.
class ClassroomStandIn final : public QWidget {
    Q_OBJECT
public:
    explicit ClassroomStandIn(ClassroomLaunch launch, QWidget *parent = nullptr);

    const ClassroomLaunch &launch() const { return launch_; }
    // "课堂:" and the room name (the room id when it has none), the role, the share target.
    QString summary() const;

private:
    ClassroomLaunch launch_;
    QLabel *label_;
};
