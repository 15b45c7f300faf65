#pragma once

#include "platform/base/Clock.h"
#include "tools/devserver/DemoData.h"
#include "tools/net/HttpServer.h"

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace qv::devserver {

// The service's account side for the demo accounts: SMS-code login (the code is printed in the
// server's log, where a real service would send a text message), the profile and account
// cancellation, each for the account whose phone or token the request carries.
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
    // The account a login token belongs to; nothing for an unknown one.
    std::optional<demo::Account> accountOfToken(const QString &token) const;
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

    // The live (not cancelled) account of that phone or id; null when there is none.
    demo::Account *byPhone(const QString &phone);
    demo::Account *byId(std::int64_t id);
    const demo::Account *byId(std::int64_t id) const;

    Clock &clock_;
    std::vector<demo::Account> accounts_ = demo::accounts();
    std::set<std::int64_t> cancelled_;       // account ids
    std::map<QString, Code> loginCodes_;     // by phone
    std::map<QString, Code> cancelCodes_;    // by phone
    std::map<QString, std::int64_t> tokens_; // login token to account id
};

} // namespace qv::devserver
