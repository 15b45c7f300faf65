#pragma once

#include "platform/base/Clock.h"
#include "tools/devserver/DemoData.h"
#include "tools/net/HttpServer.h"

#include <map>
#include <optional>
#include <set>

namespace qv::devserver {

// The service's account side: SMS-code login (the code is printed in the server's log, where a
// real service would send a text message), the profile and account cancellation.
class DemoAccounts {
public:
    explicit DemoAccounts(Clock &clock);

    net::HttpServerResponse sendLoginCode(const net::HttpServerRequest &request);
    net::HttpServerResponse verifyLoginCode(const net::HttpServerRequest &request);
    net::HttpServerResponse currentUser(const net::HttpServerRequest &request) const;
    net::HttpServerResponse updateProfile(const net::HttpServerRequest &request);
    net::HttpServerResponse sendCancelCode(const net::HttpServerRequest &request);
    // `cancelledMeetings` is how many meetings the account still had scheduled.
    net::HttpServerResponse cancel(const net::HttpServerRequest &request, std::int64_t cancelledMeetings);

    // The account whose token the request carries as its bearer; nothing for a missing or unknown token.
    std::optional<demo::Account> accountOf(const net::HttpServerRequest &request) const;
    static net::HttpServerResponse loginExpired();

private:
    struct Code {
        QString code;
        std::int64_t sentAtMs = 0;
    };
    // A fresh code for `key`, or the refusal while the last one is younger than the cooldown.
    std::optional<net::HttpServerResponse> issue(std::map<QString, Code> &codes, const QString &key,
                                                 const char *purpose);
    // Whether `code` is the live code of `key`; a used code is gone.
    bool redeem(std::map<QString, Code> &codes, const QString &key, const QString &code);

    Clock &clock_;
    demo::Account account_ = demo::account();
    bool cancelled_ = false;
    std::map<QString, Code> loginCodes_;  // by phone
    std::map<QString, Code> cancelCodes_; // by phone
    std::set<QString> tokens_;
};

} // namespace qv::devserver
