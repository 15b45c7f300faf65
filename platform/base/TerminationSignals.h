#pragma once

namespace qv {

// Makes SIGTERM, SIGINT and SIGHUP end every running Qt event loop cleanly (QCoreApplication::exit
// on the main thread, a modal dialog's loop included) instead of killing the process. Call once, after the application
// object exists.
void quitOnTerminationSignals();

// The termination path a user's quit takes as well: every running event loop ends (a modal
// dialog's included) without any window being asked first, so a window that refuses to close (a
// required login sheet) cannot cancel it. QCoreApplication::quit() would ask each window.
void requestTermination();

} // namespace qv
