#pragma once

#include <QString>
#include <QStringList>

#include <csignal>

// The process-wide fatal handlers of the crash reporter: a native sink for fatal signals that only
// writes what was prepared in advance, and a terminate hook that hands an uncaught C++ exception
// to a capture callback. Everything here is set up on the main thread and read by the handlers.
namespace CrashHandlers {

// The fatal signals caught, in installation order.
struct CaughtSignal {
    int number;
    const char *name;
};
inline constexpr CaughtSignal kCaughtSignals[] = {
    {SIGSEGV, "SIGSEGV"}, {SIGABRT, "SIGABRT"}, {SIGBUS, "SIGBUS"},
    {SIGILL, "SIGILL"},   {SIGFPE, "SIGFPE"},   {SIGTRAP, "SIGTRAP"},
};

// An uncaught exception as the terminate hook saw it.
struct ManagedException {
    QString name;   // the demangled type
    QString reason; // what(), empty for exceptions not derived from std::exception
};
using Capture = void (*)(const ManagedException &exception);

// Loads what backtrace() needs and gives the calling thread an alternate signal stack, so the
// handler neither loads a library nor needs the stack that may just have overflowed.
void prepareThread();
// Opens `rawPath` for appending and builds each caught signal's header text, replacing an earlier
// sink. False with errno set when the file cannot be opened; the sink then keeps what it had.
bool prepareSink(const QString &rawPath, int pid, const QString &reportId);
// Re-installs the signal handlers and the terminate hook where other code replaced them; answers
// the names of what was replaced ("uncaughtException" for the terminate hook).
QStringList rearm(Capture capture);
// After the next capture the process exits with status 0 instead of terminating.
void exitAfterCapture();

} // namespace CrashHandlers
