#pragma once

#include "app/Diagnostics/ErrorCategory.h"
#include "app/Home/HomeApiError.h"
#include "app/Meeting/ReplayApiError.h"
#include "platform/base/Json.h"
#include "platform/base/Result.h"
#include "platform/base/Services.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

class ErrorReporter;

// The home window's own calls to the business server and its one way of reporting a failed call.
// A reply is judged by its body alone (the envelope rule); the completion runs once, on the main
// thread, with the whole reply object or a HomeApiError.
class HomeBusinessCalls final {
public:
    using Completion = std::function<void(qv::Result<qv::json::Json, HomeApiError>)>;
    static constexpr std::chrono::seconds kTimeout {60};

    HomeBusinessCalls(qv::Services services, QString bizBase, ErrorReporter &reporter);

    // POST of `body` as JSON with the bearer `token` when it is not empty. A token never goes in the
    // clear to a host other than this machine.
    void postJSON(const QString &path, const qv::json::Json &body, const QString &token, Completion completion) const;
    void getJSON(const QString &path, Completion completion) const;

    // The envelope rule on a reply body.
    static qv::Result<qv::json::Json, HomeApiError> envelope(const QByteArray &body);

    // A class join's failure has the same two cases as a home call's; it is reported as "JoinError".
    struct JoinError {
        HomeApiError error;
    };
    void reportFailure(const HomeApiError &error, ErrorCategory category, const QString &page,
                       const qv::json::Json &context) const;
    void reportFailure(const JoinError &error, ErrorCategory category, const QString &page,
                       const qv::json::Json &context) const;
    void reportFailure(const ReplayApiError &error, ErrorCategory category, const QString &page,
                       const qv::json::Json &context) const;

    // A lenient integer: an integer as it is, a finite number within range truncated toward zero, a
    // decimal string within range; 0 for everything else.
    static std::int64_t int64Value(const qv::json::Json *value);

    // The body's JSON text, with invalid UTF-8 in its strings replaced, so a body always goes along.
    static QByteArray encodeBody(const qv::json::Json &body);

private:
    void send(qv::HttpRequest request, Completion completion) const;
    void report(bool biz, std::int64_t code, const QString &text, const char *exceptionType, ErrorCategory category,
                const QString &page, const qv::json::Json &context) const;

    qv::Services services_;
    QString base_;
    ErrorReporter &reporter_;
};
