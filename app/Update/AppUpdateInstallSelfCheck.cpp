/*
 * Runs the real in-place preparation on a package file and reduces the outcome to a pass flag and
 * one log line.
 */
#include "app/Update/AppUpdateInstallSelfCheck.h"

#include "app/Update/AppUpdateLogic.h"

#include <QFileInfo>

namespace AppUpdateInstallSelfCheck {

Result run(const QString &imagePath, const QString &expectedVersion, const AppUpdateInstaller::Context &context)
{
    const QString failed = QStringLiteral("app-update-install-self-check 失败:");
    const auto digest = AppUpdateLogic::sha256Hex(imagePath);
    if (!digest)
        return {false, failed + QStringLiteral("无法读取安装包计算 sha256")};
    // The plan in a successful result is dropped; a refusal's reason text is appended to the
    // failure prefix.
    const auto prep = AppUpdateInstaller::prepare(imagePath, expectedVersion, *digest, context);
    if (!prep)
        return {false, failed + prep.error()};
    return {true, QStringLiteral("app-update-install-self-check 通过(") + QFileInfo(imagePath).fileName() +
                      QLatin1Char(' ') + expectedVersion + QLatin1Char(')')};
}

} // namespace AppUpdateInstallSelfCheck
