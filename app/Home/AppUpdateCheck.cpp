#include "app/Home/AppUpdateCheck.h"

#include "platform/base/DebugLog.h"

namespace {

class LoggingUpdateCheck final : public AppUpdateCheck {
public:
    void checkNow() override { quorvaneDebugLog(QStringLiteral("app-update: 手动检查更新(本构建尚无更新模块)")); }
};

} // namespace

AppUpdateCheck &AppUpdateCheck::shared()
{
    static LoggingUpdateCheck check;
    return check;
}
