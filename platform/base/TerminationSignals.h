#pragma once

namespace qv {

// Makes SIGTERM, SIGINT and SIGHUP end every running Qt event loop cleanly (QCoreApplication::exit
// on the main thread, a modal dialog's loop included) instead of killing the process. Call once, after the application
// object exists.
void quitOnTerminationSignals();

// The application's main loop: QCoreApplication::exec, known to requestTermination while it runs.
int runMainLoop();

// The termination path a user's quit takes: while the main loop runs, it and every loop nested in
// it end (a modal dialog's included) without any window being asked first, so a window that
// refuses to close (a required login sheet) cannot cancel it; QCoreApplication::quit() would ask
// each window. Without a running main loop it does nothing, as quit() does: exiting then would
// leave every later loop to end as soon as it starts.
void requestTermination();

} // namespace qv
