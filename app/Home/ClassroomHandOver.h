#pragma once

#include "app/Classroom/ClassroomLaunch.h"

class QMainWindow;
class QWidget;

// The one place a class road hands its classroom to the home window: creates the classroom for
// `launch` as the window's new content and returns its view; the window keeps it. The content it
// replaces is taken out, not deleted: its owner deletes it later.
QWidget *quorvanePresentClassroom(const ClassroomLaunch &launch, QMainWindow *window);
