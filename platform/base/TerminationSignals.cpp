#include "platform/base/TerminationSignals.h"

#include "platform/base/DebugLog.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>

namespace qv {
namespace {

int wakePipe[2] = {-1, -1};
// Main thread only.
bool mainLoopRuns = false;

void onSignal(int signo)
{
    const unsigned char byte = static_cast<unsigned char>(signo);
    // Only async-signal-safe work here: the main thread does the rest.
    [[maybe_unused]] ssize_t n = ::write(wakePipe[1], &byte, 1);
}

} // namespace

void quitOnTerminationSignals()
{
    if (wakePipe[0] >= 0)
        return;
    if (::pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        quorvaneDebugLog(QStringLiteral("app: cannot watch termination signals"));
        return;
    }
    auto *notifier = new QSocketNotifier(wakePipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        unsigned char byte = 0;
        while (::read(wakePipe[0], &byte, 1) == 1) {
        }
        quorvaneDebugLog(QStringLiteral("app: termination signal %1").arg(int(byte)));
        // exit(), not requestTermination(): also before the main loop runs, so that a modal window
        // of the launch (the consent window) does not keep the process alive.
        QCoreApplication::exit(0);
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signo : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signo, &action, nullptr);
}

int runMainLoop()
{
    mainLoopRuns = true;
    const int code = QCoreApplication::exec();
    mainLoopRuns = false;
    return code;
}

void requestTermination()
{
    if (mainLoopRuns)
        QCoreApplication::exit(0);
}

} // namespace qv
