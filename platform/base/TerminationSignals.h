#pragma once

namespace qv {

// Makes SIGTERM, SIGINT and SIGHUP end the Qt event loop cleanly (QCoreApplication::quit on the
// main thread) instead of killing the process. Call once, after the application object exists.
void quitOnTerminationSignals();

} // namespace qv
