/*
 * Sends JSON calls to one business server and reduces a reply to either its whole object or a
 * HomeApiError. postJSON and getJSON build a request and pass it to send, which asks for the
 * answer on the main executor and runs the body through envelope. A call refused before sending,
 * for a bad address or a token over an insecure transport, completes inside postJSON or getJSON
 * itself, so a caller must be ready for its completion before the call returns. Failures go the
 * other way: the reportFailure overloads flatten their error types into the arguments of report,
 * which chooses the reporter entry.
 */
#include "app/Home/HomeBusinessCalls.h"

#include "app/Diagnostics/ErrorReporter.h"
#include "app/Meeting/BusinessRequest.h"
#include "platform/base/Executor.h"
#include "platform/base/TransportSecurity.h"

using qv::json::Json;
using Answer = qv::Result<Json, HomeApiError>;

namespace {

const QString kRefusedInClear = QStringLiteral("业务服务器未使用加密连接,已拒绝发送账号信息");

// An integer-typed JSON number within the signed range; a fraction, a string or a bool is none.
std::optional<std::int64_t> integerCode(const Json &value)
{
    // 200.0 is parsed as a floating-point number, so it is refused here although its value is
    // whole.
    if (!value.is_number_integer())
        return std::nullopt;
    return qv::json::toInt64(value);
}

} // namespace

// The reporter is held by reference and must outlive this object.
HomeBusinessCalls::HomeBusinessCalls(qv::Services services, QString bizBase, ErrorReporter &reporter)
    : services_(services)
    , base_(std::move(bizBase))
    , reporter_(reporter)
{}

void HomeBusinessCalls::postJSON(const QString &path, const Json &body, const QString &token,
                                 Completion completion) const
{
    const std::optional<QUrl> url = BusinessRequest::url(base_, path);
    if (!url)
        return completion(HomeApiError::message(QStringLiteral("业务服务器地址无效")));
    // The check stands before the request is built, so a refused token never reaches send. Without
    // a token there is nothing to protect and the call goes on.
    if (!token.isEmpty() && !quorvaneTransportIsSecure(url->toString()))
        return completion(HomeApiError::message(kRefusedInClear));
    qv::HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.timeout = kTimeout;
    request.headers.emplace_back("Content-Type", "application/json");
    if (!token.isEmpty())
        request.headers.emplace_back("Authorization", "Bearer " + token.toUtf8());
    request.body = encodeBody(body);
    send(std::move(request), std::move(completion));
}

void HomeBusinessCalls::getJSON(const QString &path, Completion completion) const
{
    const std::optional<QUrl> url = BusinessRequest::url(base_, path);
    if (!url)
        return completion(HomeApiError::message(QStringLiteral("业务服务器地址无效")));
    qv::HttpRequest request;
    request.url = *url;
    request.timeout = kTimeout;
    send(std::move(request), std::move(completion));
}

void HomeBusinessCalls::send(qv::HttpRequest request, Completion completion) const
{
    // The callback captures the completion and not `this`, and envelope is static, so an answer
    // that arrives late does not touch this object.
    services_.http.send(std::move(request), qv::mainExecutor(),
                        [completion = std::move(completion)](qv::Result<qv::HttpResponse> answer) {
                            if (!answer)
                                return completion(HomeApiError::message(QStringLiteral("无法连接业务服务器:") +
                                                                        answer.error().message));
                            completion(envelope(answer->body));
                        });
}

// {"code":0} gives the whole object, {"code":1003,"message":"x"} gives biz(1003, "x"), and
// {"message":"x"} gives a plain message error. {"code":"0"} also fails, because a string is no
// code.
Answer HomeBusinessCalls::envelope(const QByteArray &body)
{
    const std::optional<Json> object = BusinessRequest::object(body);
    if (!object)
        return HomeApiError::message(QStringLiteral("业务服务器响应异常"));
    const auto codeIt = object->find("code");
    const std::optional<std::int64_t> code = codeIt == object->end() ? std::nullopt : integerCode(*codeIt);
    // The 0 put in for a missing code is not a success; the next test therefore asks for `code` as
    // well as for the value.
    const std::int64_t codeValue = code.value_or(0);
    if (code && codeValue == 0)
        return *object;
    const auto messageIt = object->find("message");
    const QString text = messageIt != object->end() && messageIt->is_string()
                             ? QString::fromStdString(messageIt->get<std::string>())
                             : QStringLiteral("请求失败");
    if (code)
        return HomeApiError::biz(codeValue, text);
    return HomeApiError::message(text);
}

void HomeBusinessCalls::reportFailure(const HomeApiError &error, ErrorCategory category, const QString &page,
                                      const Json &context) const
{
    report(error.kind == HomeApiError::Kind::biz, error.code, error.text, "ApiError", category, page, context);
}

void HomeBusinessCalls::reportFailure(const JoinError &error, ErrorCategory category, const QString &page,
                                      const Json &context) const
{
    report(error.error.kind == HomeApiError::Kind::biz, error.error.code, error.error.text, "JoinError", category, page,
           context);
}

void HomeBusinessCalls::reportFailure(const ReplayApiError &error, ErrorCategory category, const QString &page,
                                      const Json &context) const
{
    report(error.kind == ReplayApiError::Kind::biz, error.code, error.text, "ReplayApiError", category, page, context);
}

void HomeBusinessCalls::report(bool biz, std::int64_t code, const QString &text, const char *exceptionType,
                               ErrorCategory category, const QString &page, const Json &context) const
{
    // A biz error with a code of 0 or below, such as -5, takes the general road below, where its
    // code is not passed on.
    if (biz && code >= 1)
        return reporter_.reportBusinessFailure(code, text, category, page, context);
    reporter_.enqueue(category, text, QString::fromLatin1(exceptionType), QString(), page, context);
}

// The 0 for a null pointer, a bool or unreadable text looks the same as a real 0, so a caller
// cannot tell them apart.
std::int64_t HomeBusinessCalls::int64Value(const Json *value)
{
    if (!value)
        return 0;
    if (value->is_number())
        return qv::json::toInt64(*value).value_or(0);
    if (value->is_string())
        return qv::json::parseDecimalInt64(value->get_ref<const std::string &>()).value_or(0);
    return 0;
}

QByteArray HomeBusinessCalls::encodeBody(const Json &body)
{
    try {
        return QByteArray::fromStdString(body.dump(-1, ' ', false, Json::error_handler_t::replace));
    } catch (const std::exception &) {
        return QByteArray();
    }
}
