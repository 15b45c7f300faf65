/*
 * Records fatal signals and uncaught C++ exceptions with state prepared beforehand in the globals
 * below. prepareSink() opens the file and builds the headers, rearm() installs both hooks, and
 * prepareThread() readies the calling thread. The signal path writes header and backtrace, then
 * raises the signal again; the terminate path calls the capture callback, then the handler it
 * displaced. An exception that ends in abort() therefore reaches the signal path too, as SIGABRT.
 */
#include "app/Diagnostics/CrashHandlers.h"

#include "platform/base/AltSignalStack.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <typeinfo>
#include <vector>

namespace {

// Sizes the tables indexed by signal number. prepareSink() does not check the range, so each
// number in kCaughtSignals must stay below it.
constexpr int kMaxSignal = 64;
constexpr int kMaxFrames = 128;

int crashFd = -1;
const char *headerAddr[kMaxSignal] = {};
std::size_t headerSize[kMaxSignal] = {};
void *crashFrames[kMaxFrames];
const char crashNewline = '\n';

std::terminate_handler platformTerminate = nullptr; // the runtime's own, chained silently
std::terminate_handler chainedTerminate = nullptr;
CrashHandlers::Capture capture = nullptr;
std::atomic<bool> exitAfterCaptureSet {false};

// Continues after a short write: if 60 of 90 bytes went out, the next call sends the other 30. An
// error ends the attempt, so the handler cannot spin on a failing file.
void writeAll(const void *bytes, std::size_t size)
{
    const char *p = static_cast<const char *>(bytes);
    while (size > 0) {
        const ssize_t n = ::write(crashFd, p, size);
        if (n <= 0)
            return;
        p += n;
        size -= std::size_t(n);
    }
}

// Runs on the faulting thread: only write, backtrace, backtrace_symbols_fd, signal and raise.
void onFatalSignal(int signo)
{
    // Without a sink only the writing is skipped. The signal is blocked while its handler runs, so
    // the raise at the end takes effect on return, with the default action.
    if (crashFd >= 0) {
        if (signo >= 0 && signo < kMaxSignal && headerAddr[signo])
            writeAll(headerAddr[signo], headerSize[signo]);
        const int frames = ::backtrace(crashFrames, kMaxFrames);
        if (frames > 0)
            ::backtrace_symbols_fd(crashFrames, frames, crashFd);
        writeAll(&crashNewline, 1);
    }
    ::signal(signo, SIG_DFL);
    ::raise(signo);
}

// The demangler allocates its result with malloc, hence free(). On failure the mangled name is
// used; "St13runtime_error" normally becomes "std::runtime_error".
QString demangled(const char *name)
{
    int status = 0;
    char *readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    const QString text = QString::fromUtf8(status == 0 && readable ? readable : name);
    std::free(readable);
    return text;
}

void onTerminate()
{
    CrashHandlers::ManagedException exception;
    // Null when terminate was called with no exception in flight; there is then nothing to capture
    // and the chain below runs directly.
    if (const std::type_info *type = abi::__cxa_current_exception_type()) {
        exception.name = demangled(type->name());
        try {
            throw;
        } catch (const std::exception &e) {
            exception.reason = QString::fromUtf8(e.what());
        } catch (...) {
        }
        if (capture)
            capture(exception);
        // _exit() skips the stdio flush of a normal exit, so stderr is flushed by hand.
        if (exitAfterCaptureSet) {
            std::fflush(stderr);
            ::_exit(0);
        }
    }
    if (chainedTerminate)
        chainedTerminate();
    std::abort();
}

} // namespace

namespace CrashHandlers {

void prepareThread()
{
    void *frame[1];
    ::backtrace(frame, 1);
    qv::installAltSignalStack();
}

bool prepareSink(const QString &rawPath, int pid, const QString &reportId)
{
    const int fd = ::open(rawPath.toLocal8Bit().constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const int previous = crashFd;
    // Switched before the old descriptor is closed, so crashFd does not name a closed file.
    crashFd = fd;
    if (previous >= 0)
        ::close(previous);
    for (const CaughtSignal &caught : kCaughtSignals) {
        const QByteArray text =
            QStringLiteral("Quorvane native crash\nsignal: %1(%2)\npid: %3\nreportId: %4\n--- backtrace ---\n")
                .arg(QLatin1String(caught.name))
                .arg(caught.number)
                .arg(pid)
                .arg(reportId)
                .toUtf8();
        // Every header is kept for good: a handler may still be reading an earlier one.
        static auto *headers = new std::vector<QByteArray>;
        // Growing the vector moves the QByteArray objects but not their character data, so
        // pointers handed out earlier stay valid.
        headers->push_back(text);
        headerAddr[caught.number] = nullptr;
        headerSize[caught.number] = std::size_t(text.size());
        headerAddr[caught.number] = headers->back().constData();
    }
    return true;
}

QStringList rearm(Capture newCapture)
{
    QStringList replaced;
    capture = newCapture;
    const std::terminate_handler current = std::get_terminate();
    // The first call records the runtime's handler, which is chained but not reported. If a later
    // call finds another handler, that one is chained and reported; if it finds the runtime's own
    // again, the hook goes back in silently and the chain is kept.
    if (!platformTerminate && current != onTerminate)
        platformTerminate = chainedTerminate = current;
    if (current != onTerminate) {
        if (current != platformTerminate) {
            chainedTerminate = current;
            replaced << QStringLiteral("uncaughtException");
        }
        std::set_terminate(onTerminate);
    }
    for (const CaughtSignal &caught : kCaughtSignals) {
        struct sigaction action {};
        action.sa_handler = onFatalSignal;
        // Lets the handler run on the stack from prepareThread(); after a stack overflow the
        // normal stack has no room for it.
        action.sa_flags = SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        struct sigaction previous {};
        ::sigaction(caught.number, &action, &previous);
        // SA_SIGINFO tells which of the two handler fields is in use. A replaced signal handler is
        // only named, not chained.
        const bool foreign = (previous.sa_flags & SA_SIGINFO)
                                 ? previous.sa_sigaction != nullptr
                                 : previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN &&
                                       previous.sa_handler != onFatalSignal;
        if (foreign)
            replaced << QLatin1String(caught.name);
    }
    return replaced;
}

void exitAfterCapture()
{
    exitAfterCaptureSet = true;
}

} // namespace CrashHandlers
