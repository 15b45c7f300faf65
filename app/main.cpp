#include "app/AppDelegate.h"
#include "app/Diagnostics/CrashReporter.h"
#include "app/Diagnostics/ErrorReporter.h"
#include "app/LinkHandOver.h"
#include "livekit/Room.h"
#include "platform/base/DebugLog.h"
#include "platform/base/TerminationSignals.h"
#include "sdk/DeviceMeta.h"
#include "sdk/KeyCenter.h"
#include "sdk/VirtualBackgroundProcessors.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QuorvaneMacApp"));
    QApplication::setApplicationDisplayName(QStringLiteral("青岚书苑"));
    QApplication::setApplicationVersion(DeviceMeta::appVersion());
    // A launch that only opens links hands them to the running instance, and one without
    // arguments asks it to reopen, before touching any of that instance's files.
    if (const QStringList arguments = QApplication::arguments().mid(1);
        arguments.isEmpty() ? LinkHandOver::reopenRunningInstance()
                            : LinkHandOver::onlyLinks(arguments) && LinkHandOver::sendToRunningInstance(arguments))
        return 0;
    CrashReporter::shared().install(QApplication::arguments().contains(QStringLiteral("-crashDuringClass")));
    ErrorReporter::shared().install();
    qv::quitOnTerminationSignals();
    // The blur options, and the picture and brand backgrounds, are offered once the person
    // segmenter's models load; the home window does not wait for them.
    VirtualBackgroundProcessors::installInBackground();

    AppDelegate delegate(AppDelegate::Environment::live());
    if (const auto exit = delegate.applicationDidFinishLaunching()) {
        // A deliberate exit (a refused consent, a finished mode) must not look like a crash to the
        // next launch.
        if (exit->marksCleanExit)
            CrashReporter::shared().markCleanExit();
        return exit->code;
    }
    quorvaneDebugLog(
        QStringLiteral("app: launched %1 biz=%2").arg(DeviceMeta::appVersion(), KeyCenter::BizServerURL()));
    const int code = qv::runMainLoop();
    delegate.applicationWillTerminate();
    // A room still leaving holds threads that must not run on past the process's teardown.
    livekit::Room::drainBeforeExit(std::chrono::seconds(2));
    quorvaneDebugLog(QStringLiteral("app: terminated"));
    return code;
}
