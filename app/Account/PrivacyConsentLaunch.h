#pragma once

#include <QStringList>

// Unattended runs (self-checks, snapshots, automation) never show the consent window.
namespace PrivacyConsentLaunch {

// The flags that mark an unattended run, in their fixed order.
const QStringList &automationFlags();
// True when any argument equals one of the flags exactly.
bool isSelfCheckOrAutomation(const QStringList &arguments);
// The same for this process's arguments.
bool isSelfCheckOrAutomation();

} // namespace PrivacyConsentLaunch
