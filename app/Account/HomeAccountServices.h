#pragma once

#include "platform/base/Services.h"

class AppUpdateCheck;
class ErrorReporter;
class MeetingAccountStore;
class MeetingApi;
class MeetingContactPrompt;
class MeetingNativeApi;

// What the account windows (login, booking, account cancellation) reach besides the services.
struct HomeAccountServices {
    qv::Services services;
    MeetingNativeApi &api;
    MeetingApi &meetingApi;
    MeetingAccountStore &account;
    ErrorReporter &reporter;
    MeetingContactPrompt &contact;
    AppUpdateCheck &updater;

    // The live services and the process-wide clients, store, reporter, prompt and updater.
    static HomeAccountServices live();
};
