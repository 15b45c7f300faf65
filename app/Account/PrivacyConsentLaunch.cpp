/*
 * Tells whether the process was started for a self-check or automation, by looking for one of a
 * fixed set of flags among its arguments.
 */
#include "app/Account/PrivacyConsentLaunch.h"

#include <QCoreApplication>

namespace PrivacyConsentLaunch {

const QStringList &automationFlags()
{
    // Built on first use and kept for the life of the process, so the returned reference stays
    // valid.
    static const QStringList flags = {
        QStringLiteral("-uiShot"),
        QStringLiteral("-uiPreview"),
        QStringLiteral("-centerCheck"),
        QStringLiteral("-replayWindowSmoke"),
        QStringLiteral("-endChoicePresentCheck"),
        QStringLiteral("-shareStaleClearCheck"),
        QStringLiteral("-shareVideosDragCheck"),
        QStringLiteral("-classroomUICheck"),
        QStringLiteral("-crashTest"),
        QStringLiteral("-appUpdateSelfCheck"),
        QStringLiteral("-appUpdateInstallSelfCheck"),
        QStringLiteral("-appUpdateManualSelfCheck"),
        QStringLiteral("-virtualBgSelfCheck"),
        QStringLiteral("-meetingSelfCheck"),
        QStringLiteral("-meetingSelfCheckView"),
        QStringLiteral("-meetingSelfCheckCam"),
        QStringLiteral("-liveKitCheck"),
        QStringLiteral("-autoJoin"),
        QStringLiteral("-autoShare"),
        QStringLiteral("-autoLeaveAfter"),
        QStringLiteral("-autoCloseAfter"),
    };
    return flags;
}

bool isSelfCheckOrAutomation(const QStringList &arguments)
{
    // Arguments must match a flag exactly, case included: "-autoJoin" counts, "--autoJoin" and
    // "-autoJoin=1" do not. An empty list gives false.
    for (const QString &argument : arguments)
        if (automationFlags().contains(argument))
            return true;
    return false;
}

bool isSelfCheckOrAutomation()
{
    // Needs the application object to exist already, since Qt takes the arguments from it.
    return isSelfCheckOrAutomation(QCoreApplication::arguments());
}

} // namespace PrivacyConsentLaunch
