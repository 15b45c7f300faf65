#include "app/CrashReporter.h"
#include "app/DiagnosticOverrides.h"
#include "app/ErrorReporter.h"
#include "app/HomeWindowPlaceholder.h"
#include "platform/base/DebugLog.h"
#include "platform/base/TerminationSignals.h"
#include "sdk/DeviceMeta.h"
#include "sdk/KeyCenter.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("QuorvaneMacApp"));
    QApplication::setApplicationDisplayName(QStringLiteral("青岚书苑"));
    QApplication::setApplicationVersion(DeviceMeta::appVersion());
    const DiagnosticOverrides inputs = DiagnosticOverrides::live();
    CrashReporter::shared().install(QApplication::arguments().contains(QStringLiteral("-crashDuringClass")));
    ErrorReporter::shared().install();
    qv::quitOnTerminationSignals();

    // Exit-first modes run before any window exists; a flag without its value is ignored. The crash
    // test leaves the clean exit unmarked: its crash modes are meant to look like a crash.
    if (const auto mode = inputs.argumentAfter(QStringLiteral("-crashTest")))
        return CrashReporter::shared().runCrashTest(*mode) ? 0 : 1;
    if (const auto mode = inputs.argumentAfter(QStringLiteral("-errorReportSelfCheck"))) {
        const bool ran = ErrorReporter::shared().runSelfCheck(*mode);
        CrashReporter::shared().markCleanExit();
        return ran ? 0 : 1;
    }

    CrashReporter::shared().startRecovery();
    quorvaneDebugLog(QStringLiteral("app: launched %1 biz=%2").arg(DeviceMeta::appVersion(), KeyCenter::BizServerURL()));
    HomeWindowPlaceholder home;
    home.show();
    CrashReporter::shared().rearmCrashHandlers(QStringLiteral("启动完成"));
    const int code = QApplication::exec();
    CrashReporter::shared().markCleanExit();
    quorvaneDebugLog(QStringLiteral("app: terminated"));
    return code;
}
