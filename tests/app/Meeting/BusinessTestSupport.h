#pragma once

#include "platform/base/HttpClient.h"
#include "platform/base/Json.h"
#include "platform/base/Services.h"
#include "tests/fixtures/HttpFixture.h"
#include "tests/fixtures/VirtualTime.h"
#include "tests/fixtures/Wait.h"

#include <functional>
#include <optional>

namespace qv::test {

// A scripted business server on 127.0.0.1 and services on virtual time, so a test decides when a
// request times out.
struct BusinessHarness {
    HttpFixture server;
    VirtualTime time;
    HttpClient http{time};
    Services services{time, time, http};
};

// Starts a call and waits until its completion has run on the main thread.
template <class T> std::optional<T> awaitCompletion(const std::function<void(std::function<void(T)>)> &start)
{
    std::optional<T> outcome;
    start([&](const T &value) { outcome.emplace(value); });
    waitUntil([&] { return outcome.has_value(); });
    return outcome;
}

inline json::Json envelope(const json::Json &data) { return {{"code", 0}, {"message", "ok"}, {"data", data}}; }

// The request's body as JSON; null when it has none or it is not JSON.
inline json::Json bodyOf(const net::HttpServerRequest &request)
{
    auto parsed = request.jsonBody();
    return parsed ? *parsed : json::Json();
}

} // namespace qv::test
