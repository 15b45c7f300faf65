#pragma once

#include "platform/base/Executor.h"
#include "platform/base/HttpClient.h"
#include "platform/base/Result.h"

#include <QString>

#include <functional>

namespace Quorvane {

// A room made by the room-creation server.
struct Room {
    QString roomId;
    QString roomToken; // a credential
    double exp = 0;    // the token's expiry as the server gave it; 0 when it gave none

    bool operator==(const Room &) const = default;
};

// Error domain of the room-creation call; transport errors keep HttpClient's.
inline constexpr const char *kErrorDomain = "Quorvane";

// POSTs {"appToken": appToken} to authServerUrl + "/rooms" (plain concatenation) with a 60 s
// time-out. The completion runs once: at once on the calling thread when the base fails the
// transport rule, otherwise on `completionOn`. A non-200 status or an answer without string
// "roomId" and "roomToken" fails with the status as the code and the body in the message.
void createRoom(const QString &authServerUrl, const QString &appToken, std::function<void(qv::Result<Room>)> completion,
                qv::HttpClient &http = qv::HttpClient::shared(), qv::Executor &completionOn = qv::mainExecutor());

} // namespace Quorvane
