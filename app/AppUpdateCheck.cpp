/*
 * Lets callers that know only AppUpdateCheck reach the shared AppUpdateManager.
 */
#include "app/Account/AppUpdateCheck.h"

#include "app/Update/AppUpdateManager.h"

AppUpdateCheck &AppUpdateCheck::shared()
{
    return AppUpdateManager::shared();
}
