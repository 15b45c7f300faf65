#pragma once

#include "platform/base/HttpClient.h"

class AppUpdateManager;

// The update check: one GET of the check address, only the newest reply acted upon, every other
// outcome logged and reported.
class AppUpdateCheckPart final {
public:
    explicit AppUpdateCheckPart(AppUpdateManager &manager);

    void checkForUpdate(bool manual);
    void finishCheck(bool manual, const qv::Result<qv::HttpResponse> &reply);

private:
    AppUpdateManager &manager_;
};
