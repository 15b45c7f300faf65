/*
 * Gathers the live services and the shared objects into one aggregate, whose initialisers must
 * stay in the order of the struct's fields; its reference members make every copy reach the same
 * objects.
 */
#include "app/Account/HomeAccountServices.h"

#include "app/Account/AppUpdateCheck.h"
#include "app/Account/MeetingContactPrompt.h"
#include "app/Diagnostics/ErrorReporter.h"
#include "app/Meeting/MeetingAccountStore.h"
#include "app/Meeting/MeetingApi.h"
#include "app/Meeting/MeetingNativeApi.h"

HomeAccountServices HomeAccountServices::live()
{
    return {qv::Services::live(),          MeetingNativeApi::shared(), MeetingApi::shared(),
            MeetingAccountStore::shared(), ErrorReporter::shared(),    MeetingContactPrompt::shared(),
            AppUpdateCheck::shared()};
}
