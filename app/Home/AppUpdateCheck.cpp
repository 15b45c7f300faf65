/*
 * Hands callers the update manager's shared instance through the narrower interface.
 */
#include "app/Home/AppUpdateCheck.h"

#include "app/Update/AppUpdateManager.h"

AppUpdateCheck &AppUpdateCheck::shared()
{
    return AppUpdateManager::shared();
}
