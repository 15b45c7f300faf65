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
    qv::quitOnTerminationSignals();

    quorvaneDebugLog(QStringLiteral("app: launched %1 biz=%2").arg(DeviceMeta::appVersion(), KeyCenter::BizServerURL()));
    HomeWindowPlaceholder home;
    home.show();
    const int code = QApplication::exec();
    quorvaneDebugLog(QStringLiteral("app: terminated"));
    return code;
}
