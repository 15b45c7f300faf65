#pragma once

namespace qv {

// Makes SIGTERM, SIGINT and SIGHUP end every running Qt event loop cleanly (QCoreApplication::exit
// on the main thread, a modal dialog's loop included) instead of killing the process. Call once, after the application
// object exists.
void quitOnTerminationSignals();

} // namespace qv
