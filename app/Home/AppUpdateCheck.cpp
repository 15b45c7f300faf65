#include "app/Home/AppUpdateCheck.h"

#include "platform/base/DebugLog.h"

namespace {

class LoggingUpdateCheck final : public AppUpdateCheck {
public:
    void checkNow() override { quorvaneDebugLog(QStringLiteral("app-update: 手动检查更新(本构建尚无更新模块)")); }
    void homeDidAppear(QWidget *) override
    {
        quorvaneDebugLog(QStringLiteral("app-update: 主窗口已出现(本构建尚无更新模块)"));
    }
    bool forcedUpdatePending() const override { return false; }
};

} // namespace

AppUpdateCheck &AppUpdateCheck::shared()
{
    static LoggingUpdateCheck check;
    return check;
}
