#pragma once

#include "app/Update/AppUpdateInstaller.h"

#include <QString>

// "-appUpdateInstallSelfCheck PACKAGE [VERSION]": the in-place install preparation on a package,
// with the package's own digest as the expected one; it never starts the install script.
namespace AppUpdateInstallSelfCheck {

struct Result {
    bool passed = false;
    QString line; // the system log line, without its "Quorvane: " prefix
};

Result run(const QString &imagePath, const QString &expectedVersion, const AppUpdateInstaller::Context &context);

} // namespace AppUpdateInstallSelfCheck
