/*
 * Sends replay and rating requests as JSON to the business server and turns each reply into a
 * typed result or a ReplayApiError. The public calls build a body, leaving out most empty optional
 * members, and hand it to post(). That method checks the address and the transport, sends the
 * request and sorts out failures, so the calls deal only with a reply that passed. Completions of
 * sent requests run on the main executor.
 */
#include "app/Meeting/ReplayApi.h"

#include "app/Meeting/BusinessRequest.h"
#include "app/Meeting/MeetingNativeReaders.h"
#include "app/Meeting/ReplayPayloadParser.h"
#include "platform/base/TransportSecurity.h"
#include "sdk/KeyCenter.h"

#include <cmath>

using namespace std::chrono_literals;

namespace {

using Json = qv::json::Json;

constexpr auto kTimeout = 20s;
const QString kRequestFailed = QStringLiteral("请求失败");

// A code that is a JSON number with an integral value; text and fractions are not read.
std::optional<std::int64_t> integralCode(const Json &object)
{
    const Json &code = MeetingNative::member(object, "code");
    // 3.0 is read as 3, while 3.5 and the text "3" give no code. post() treats a missing code as
    // success, so such replies are passed on.
    if (!code.is_number() || (code.is_number_float() && std::trunc(code.get<double>()) != code.get<double>()))
        return std::nullopt;
    return qv::json::toInt64(code);
}

QString messageOf(const Json &object)
{
    const Json &message = MeetingNative::member(object, "message");
    return message.is_string() ? qv::json::toQString(message.get<std::string>()) : kRequestFailed;
}

// An empty value leaves the key out of the body altogether instead of sending an empty string.
void putIfPresent(Json &body, const char *key, const QString &value)
{
    if (!value.isEmpty())
        body[key] = qv::json::toStd(value);
}

// User and meeting tokens are account secrets.
bool carriesCredentials(const Json &body)
{
    // Only non-empty strings count; a body with just a deviceId is not held back by the transport
    // check in post().
    for (const char *key : {"userToken", "meetingToken"})
        if (const Json &value = MeetingNative::member(body, key);
            value.is_string() && !value.get_ref<const std::string &>().empty())
            return true;
    return false;
}

// Adapts a completion that wants no data: the error passes through and the reply's content is
// dropped.
ReplayApi::Completion<Json> toPlain(ReplayApi::Completion<void> completion)
{
    return [completion = std::move(completion)](ReplayApi::Result<Json> reply) {
        if (!reply)
            return completion(reply.error());
        completion({});
    };
}

} // namespace

ReplayApi::ReplayApi(qv::Services services, QString bizBase)
    : services_(services)
    , base_(std::move(bizBase))
{}

// Created on first use with the server address of that moment, and never deleted, so it stays
// valid until the program ends.
ReplayApi &ReplayApi::shared()
{
    static ReplayApi *api = new ReplayApi(qv::Services::live(), KeyCenter::BizServerURL());
    return *api;
}

void ReplayApi::post(const QString &path, const Json &body, Completion<Json> completion) const
{
    // The base followed by the path as it is: a base ending in "/" gives "//api".
    const std::optional<QUrl> url = BusinessRequest::url(base_, path);
    // This failure is answered before post() returns, whereas the transport refusal below arrives
    // on a later turn; callers must cope with both.
    if (!url)
        return completion(ReplayApiError::message(QStringLiteral("业务服务器地址无效")));
    // Checked before the request is built, so a body with a token is not handed to the HTTP client
    // when the transport test fails.
    if (carriesCredentials(body) && !quorvaneTransportIsSecure(url->toString()))
        return qv::onMain([completion = std::move(completion)] {
            completion(ReplayApiError::message(QStringLiteral("业务服务器未使用加密连接,已拒绝发送账号信息")));
        });
    qv::HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.timeout = kTimeout;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = BusinessRequest::encode(body);
    services_.http.send(std::move(request), qv::mainExecutor(),
                        [completion = std::move(completion)](qv::Result<qv::HttpResponse> answer) {
                            if (!answer)
                                return completion(ReplayApiError::message(QStringLiteral("无法连接业务服务器:") +
                                                                          answer.error().message));
                            const std::optional<Json> object = BusinessRequest::object(answer->body);
                            // The HTTP status matters only here, in the error text: a 502 whose
                            // body yields no object is reported as "HTTP 502". A body that does
                            // yield one is judged by its code, whatever the status.
                            if (!object)
                                return completion(ReplayApiError::message(
                                    QStringLiteral("业务服务器响应异常(HTTP %1)").arg(answer->status)));
                            // A missing code or 0 is success; any other integral code becomes a
                            // business error with the server's message or the general text.
                            if (const auto code = integralCode(*object); code && *code != 0)
                                return completion(ReplayApiError::biz(*code, messageOf(*object)));
                            completion(*object);
                        });
}

void ReplayApi::list(const QString &userToken, const QString &deviceId, const QString &meetingToken,
                     Completion<ReplayListResult> completion) const
{
    Json body = {{"statusV2", true}};
    putIfPresent(body, "userToken", userToken);
    putIfPresent(body, "deviceId", deviceId);
    putIfPresent(body, "meetingToken", meetingToken);
    post(QStringLiteral("/api/v1/replay/list"), body, [completion = std::move(completion)](Result<Json> reply) {
        if (!reply)
            return completion(reply.error());
        // Refers into `reply`, which the lambda owns by value, so it stays valid through the
        // parsing.
        const Json &data = MeetingNative::member(*reply, "data");
        if (!data.is_object())
            return completion(ReplayApiError::message(QStringLiteral("回放列表响应异常")));
        completion(ReplayPayloadParser::parseList(data));
    });
}

// Identifies the caller by user token. The overload below uses device, role and uid instead, and
// sends those even when empty or 0.
void ReplayApi::hide(const QString &userToken, const QString &roomId, const QString &lessonId,
                     const QString &meetingToken, Completion<void> completion) const
{
    Json body = {{"roomId", qv::json::toStd(roomId)}};
    putIfPresent(body, "lessonId", lessonId);
    putIfPresent(body, "userToken", userToken);
    putIfPresent(body, "meetingToken", meetingToken);
    post(QStringLiteral("/api/v1/replay/hide"), body, toPlain(std::move(completion)));
}

void ReplayApi::hide(const QString &deviceId, const QString &roomId, const QString &role, std::int64_t uid,
                     const QString &lessonId, const QString &meetingToken, Completion<void> completion) const
{
    Json body = {{"roomId", qv::json::toStd(roomId)},
                 {"deviceId", qv::json::toStd(deviceId)},
                 {"role", qv::json::toStd(role)},
                 {"uid", uid}};
    putIfPresent(body, "lessonId", lessonId);
    putIfPresent(body, "meetingToken", meetingToken);
    post(QStringLiteral("/api/v1/replay/hide"), body, toPlain(std::move(completion)));
}

void ReplayApi::submitRating(const Rating &rating, Completion<void> completion) const
{
    // Built as an array up front so that a rating without tags sends [] and not null.
    Json tags = Json::array();
    for (const QString &tag : rating.tags)
        tags.push_back(qv::json::toStd(tag));
    Json body = {{"roomId", qv::json::toStd(rating.roomId)},
                 {"score", rating.score},
                 {"tags", tags},
                 {"comment", qv::json::toStd(rating.comment)}};
    putIfPresent(body, "participantId", rating.participantId);
    // An unset uid and a uid of 0 are treated alike: neither is sent.
    if (rating.uid && *rating.uid != 0)
        body["uid"] = *rating.uid;
    putIfPresent(body, "hostName", rating.hostName);
    putIfPresent(body, "skuName", rating.skuName);
    putIfPresent(body, "deviceId", rating.deviceId);
    putIfPresent(body, "lessonId", rating.lessonId);
    putIfPresent(body, "meetingToken", rating.meetingToken);
    putIfPresent(body, "sessionId", rating.sessionId);
    post(QStringLiteral("/api/v1/ratings"), body, toPlain(std::move(completion)));
}
