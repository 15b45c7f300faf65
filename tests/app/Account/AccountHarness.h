/*
 * Lets account windows run in tests against a scripted server, with recorders in place of the
 * contact prompt and the updater. A test builds an AccountHarness, hands services() to the window,
 * then reads the recorded calls, the queued error reports and the request headers.
 */
#pragma once

#include "app/Account/AppUpdateCheck.h"
#include "app/Account/HomeAccountServices.h"
#include "app/Account/MeetingContactPrompt.h"
#include "app/Meeting/MeetingAccountStore.h"
#include "app/Meeting/MeetingApi.h"
#include "app/Meeting/MeetingNativeApi.h"
#include "tests/app/Diagnostics/ErrorReporterHarness.h"
#include "tests/app/Meeting/BusinessTestSupport.h"

#include <QAbstractButton>
#include <QWidget>

#include <vector>

namespace qv::test {

struct PromptCall {
    QWidget *over = nullptr;
    QString title;
    bool includePermissionHint = false;
};

// The callback passed to present() is dropped without being called, so code that waits for it
// never goes on under this harness.
class RecordingContactPrompt final : public MeetingContactPrompt {
public:
    void present(QWidget *over, const QString &title, bool includePermissionHint, std::function<void()>) override
    {
        calls.push_back({over, title, includePermissionHint});
    }
    std::vector<PromptCall> calls;
};

class CountingUpdateCheck final : public AppUpdateCheck {
public:
    void checkNow() override { ++checks; }
    void homeDidAppear(QWidget *window) override { appearances.push_back(window); }
    bool forcedUpdatePending() const override { return force; }
    int checks = 0;
    std::vector<QWidget *> appearances;
    bool force = false;
};

// A scripted business server, the account store on private defaults, a private error reporter and
// recording stand-ins of the contact prompt and the updater: everything an account window reaches.
struct AccountHarness {
    AccountHarness() { errors.start(); }

    HomeAccountServices services()
    {
        return {business.services, api, meetingApi, account, *errors.reporter, contact, updater};
    }
    // The error events the reporter queued.
    std::vector<json::Json> reports()
    {
        // Drained first so that events still queued in the reporter are written out before the
        // files are read.
        errors.drain();
        std::vector<json::Json> events;
        for (const auto &[name, event] : errors.files())
            events.push_back(event);
        return events;
    }
    // The Authorization header of every request received, in order.
    std::vector<QByteArray> authorizations() const
    {
        std::vector<QByteArray> result;
        for (const auto &request : business.server.requests())
            result.push_back(request.header("Authorization"));
        return result;
    }

    // Declaration order is construction order: defaults needs the directory in errors, account and
    // meetingApi need defaults, and both APIs need business. Destruction runs backwards, so each
    // member goes before what it was built from.
    BusinessHarness business;
    ErrorReporterHarness errors;
    UserDefaults defaults {errors.dir.filePath(QStringLiteral("account.json"))};
    MeetingAccountStore account {defaults};
    MeetingNativeApi api {business.services, business.server.baseUrl()};
    MeetingApi meetingApi {business.services, defaults, business.server.baseUrl()};
    RecordingContactPrompt contact;
    CountingUpdateCheck updater;
};

inline json::Json bizError(std::int64_t code, const std::string &message)
{
    // bizError(401, "expired") gives {"code": 401, "message": "expired", "data": null}.
    return {{"code", code}, {"message", message}, {"data", nullptr}};
}

} // namespace qv::test
