#pragma once

#include "platform/base/Scheduler.h"

class QMainWindow;

// Creates, shows and centres the home window on the desktop screen, then re-centres it during its
// first seconds when its size settles late while it stays where it was put. The caller owns it.
QMainWindow *quorvanePresentHomeWindow(qv::Scheduler &scheduler = qv::QtScheduler::shared());
