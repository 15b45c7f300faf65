#pragma once

#include "app/Meeting/MeetingNativeApiError.h"
#include "app/Meeting/MeetingNativeReaders.h"
#include "platform/base/Result.h"

#include <QString>

#include <cstdint>

namespace MeetingNative {

// The logged-in meeting account.
struct User {
    std::int64_t id = 0;
    QString phone;
    QString displayName;
    QString status;
    bool canCreate = false; // may create meetings

    static User parse(const Json &object);

    bool operator==(const User &) const = default;
};

// The answer to a successful code login.
struct AuthResult {
    User user;
    QString token; // the account token the client stores
    bool registered = false;

    // Fails when the answer carries no non-empty token.
    static qv::Result<AuthResult, ApiError> parse(const Json &object);

    bool operator==(const AuthResult &) const = default;
};

} // namespace MeetingNative
