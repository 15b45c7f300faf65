#pragma once

#include "platform/base/HttpClient.h"
#include "platform/base/Json.h"
#include "platform/base/Services.h"
#include "tests/fixtures/HttpFixture.h"
#include "tests/fixtures/VirtualTime.h"
#include "tests/fixtures/Wait.h"

namespace qv::test {

// A scripted business server on 127.0.0.1 and services on virtual time, so a test decides when a
// request times out.
struct BusinessHarness {
    HttpFixture server;
    VirtualTime time;
    HttpClient http {time};
    Services services {time, time, http};

    // Waits until the server holds the request and the client has armed its one timeout, so that
    // advancing virtual time from here measures that timeout exactly.
    bool requestInFlight() const
    {
        return server.waitForRequests(1) && waitUntil([&] { return time.pendingTasks() == 1; });
    }
};

inline json::Json envelope(const json::Json &data)
{
    return {{"code", 0}, {"message", "ok"}, {"data", data}};
}

// The request's body as JSON; null when it has none or it is not JSON.
inline json::Json bodyOf(const net::HttpServerRequest &request)
{
    auto parsed = request.jsonBody();
    return parsed ? *parsed : json::Json();
}

} // namespace qv::test
