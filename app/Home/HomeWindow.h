#pragma once

#include "platform/base/Scheduler.h"

class HomeViewController;
class QMainWindow;
class QWidget;

// Creates, shows and centres the home window on the desktop screen, then re-centres it during its
// first seconds when its size settles late while it stays where it was put. The caller owns it.
QMainWindow *quorvanePresentHomeWindow(qv::Scheduler &scheduler = qv::QtScheduler::shared());

// Makes a fresh home view the content of `window` (the old content is deleted later), gives the
// window the home view's sizes and centres it; for a class that gives its window back, where
// the launch's automation join does not run again.
void quorvaneInstallHomeView(QMainWindow &window);

// The home view the presented home window shows; none before it exists or once it is gone.
HomeViewController *quorvaneCurrentHomeView();

// Gives the home window the home view's sizes again (when a fresh home view replaces an ended
// class) and centres it on its own screen, else the desktop screen.
void quorvaneRestoreHomeWindowSize(QWidget *window);
