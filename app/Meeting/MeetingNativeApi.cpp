/*
 * Performs the meeting calls to the business server, from login and home lists to joining and the
 * actions inside a meeting. A call is described by a Call and passes through rawRequest(), which
 * checks path, address and encryption before anything is sent. Most calls use request(), where
 * envelope() sorts out errors and a read function turns the data into the result; the video calls
 * use videoDemand(), which judges status and code itself. Results known without a transfer are
 * delivered through later(), on the main thread like the others. Quiet calls reduce failures to an
 * empty value.
 */
#include "app/Meeting/MeetingNativeApi.h"

#include "app/Meeting/BusinessRequest.h"
#include "platform/base/Text.h"
#include "platform/base/TransportSecurity.h"
#include "sdk/DeviceMeta.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>

using namespace std::chrono_literals;
using namespace MeetingNative;

namespace {

using Json = qv::json::Json;

constexpr auto kTimeout = 20s;
// Also the limit for share(), which like the video calls reports no error to its caller.
constexpr auto kVideoDemandTimeout = 8s;
constexpr auto kEnsureTimeout = 30s;

// Delivers a value that is known without a transfer. The lambda owns both the completion and the
// value because the caller's variables may be gone when it runs.
template <class T> void later(std::function<void(T)> completion, T value)
{
    qv::onMain([completion = std::move(completion), value = std::move(value)] { completion(value); });
}

// The type is spelled out because completion and error alone would lead to two different
// deductions of T.
template <class T> void fail(MeetingNativeApi::Completion<T> completion, ApiError error)
{
    later<MeetingNativeApi::Result<T>>(std::move(completion), std::move(error));
}

// Has the same kind that envelope() gives to the server's refusals, so callers handle a missing
// login like any other business error. No request is sent.
ApiError notLoggedIn(const char *sentence)
{
    return ApiError::biz(50033, QString::fromUtf8(sentence));
}

// The display name a join sends: trimmed and cut to its first 20 user-perceived characters.
QString cutDisplayName(const QString &name)
{
    return qv::text::clipGraphemes(fullTrimmed(name), 20);
}

// A code that reads as a whole number; text, null, booleans and fractions count as absent.
std::optional<std::int64_t> wholeNumber(const Json &value)
{
    // A float is accepted when it has no fraction: 0.0 reads as code 0, while 1.5 counts as
    // absent.
    if (value.is_number_float() && std::trunc(value.get<double>()) != value.get<double>())
        return std::nullopt;
    return value.is_number() ? qv::json::toInt64(value) : std::nullopt;
}

// Reader for the calls that hand the data object to their caller unparsed.
Json dataItself(const Json &data)
{
    return data;
}

QString unexpectedAnswer(int status)
{
    return QStringLiteral("会议服务响应异常(HTTP %1)").arg(status);
}

CodeCooldown cooldownOf(const Json &data)
{
    const Members m {data};
    return {m.int64("cooldown"), m.int64("ttlSeconds")};
}

} // namespace

MeetingNativeApi::MeetingNativeApi(qv::Services services, QString bizBase)
    : services_(services)
    , base_(std::move(bizBase))
{}

MeetingNativeApi &MeetingNativeApi::shared()
{
    // Never deleted, so replies and callers can rely on it until the process ends.
    static MeetingNativeApi *api = new MeetingNativeApi(qv::Services::live(), KeyCenter::BizServerURL());
    return *api;
}

// Gives nothing when the trimmed number cannot be used as a path segment. Callers put the empty
// result into the Call unchecked, and rawRequest() turns it into an error, so the check has one
// place.
std::optional<QString> MeetingNativeApi::meetingPath(const char *prefix, const QString &meetingNo, const char *suffix)
{
    const std::optional<QString> number = BusinessRequest::segment(fullTrimmed(meetingNo));
    if (!number)
        return std::nullopt;
    return QLatin1String(prefix) + *number + QLatin1String(suffix);
}

// credentialsInBody marks calls that carry phone numbers or codes in the body. The login calls
// have no token, so without this flag the encryption test would pass them by.
void MeetingNativeApi::rawRequest(Call call, Completion<RawAnswer> completion) const
{
    // Must come first, since the path is dereferenced just below.
    if (!call.path)
        return fail(std::move(completion), ApiError::message(QStringLiteral("会议号无效")));
    const std::optional<QUrl> url = BusinessRequest::url(base_, *call.path);
    if (!url)
        return fail(std::move(completion), ApiError::message(QStringLiteral("业务服务器地址无效")));
    // Tokens, phone numbers and codes never travel in the clear to anything but this machine.
    if ((!call.token.isEmpty() || call.credentialsInBody) && !quorvaneTransportIsSecure(url->toString()))
        return fail(std::move(completion),
                    ApiError::message(QStringLiteral("业务服务器未使用加密连接,已拒绝发送账号信息")));
    qv::HttpRequest request = BusinessRequest::make(*url, call.method, call.token, call.timeout);
    // Only a call with a body announces a content type. An empty JSON object counts as a body and
    // is sent as one.
    if (call.body) {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = BusinessRequest::encode(*call.body);
    }
    services_.http.send(std::move(request), qv::mainExecutor(),
                        [completion = std::move(completion)](qv::Result<qv::HttpResponse> answer) {
                            if (!answer)
                                return completion(ApiError::transport(answer.error()));
                            // The status travels along even when the body is no JSON object,
                            // because videoDemand() can decide on the status alone and envelope()
                            // names it in its error text.
                            completion(RawAnswer {answer->status, BusinessRequest::object(answer->body)});
                        });
}

// Order of judgement: unreadable body, business code, HTTP status, then data. A reply passes only
// if all four are in order.
MeetingNativeApi::Result<Json> MeetingNativeApi::envelope(const RawAnswer &answer)
{
    if (!answer.object)
        return ApiError::message(unexpectedAnswer(answer.status));
    const Json &object = *answer.object;
    // Checked before the status, so a refusal sent with HTTP 400 keeps its own code and message.
    // An absent code is no failure here, unlike in MeetingApi, where it counts as -1.
    if (const auto code = wholeNumber(member(object, "code")); code && *code != 0)
        return ApiError::biz(*code, text(member(object, "message")));
    if (answer.status >= 400)
        return ApiError::message(errorDetail(object, answer.status));
    const Json &data = member(object, "data");
    // Even calls that ignore the data need an object here; a success with null or a list as data
    // is reported as an error.
    if (!data.is_object())
        return ApiError::message(QStringLiteral("会议服务响应异常"));
    return data;
}

// Looks for the most specific text: a single detail, then the list of details, then the message,
// and at last a sentence with the status. The result is therefore never empty.
QString MeetingNativeApi::errorDetail(const Json &object, int status)
{
    const Json &detail = member(object, "detail");
    if (const QString single = text(detail); !single.isEmpty())
        return single;
    if (isArrayOfObjects(detail)) {
        QStringList messages;
        // Entries without a text are skipped, so the messages "a", "" and "b" become "a; b".
        for (const Json &entry : detail)
            if (const QString msg = text(member(entry, "msg")); !msg.isEmpty())
                messages.append(msg);
        if (!messages.isEmpty())
            return messages.join(QStringLiteral("; "));
    }
    if (const QString message = text(member(object, "message")); !message.isEmpty())
        return message;
    return unexpectedAnswer(status);
}

// The read function runs only on data that envelope() has accepted. It may return a plain T or a
// Result<T>, which lets extend() reject a reply that lacks what it needs. It is stored by value
// because the reply arrives after this function has returned.
template <class T, class Read> void MeetingNativeApi::request(Call call, Completion<T> completion, Read read) const
{
    rawRequest(std::move(call), [completion = std::move(completion), read = std::move(read)](Result<RawAnswer> raw) {
        if (!raw)
            return completion(raw.error());
        const Result<Json> data = envelope(*raw);
        if (!data)
            return completion(data.error());
        completion(read(*data));
    });
}

// The path is used as given: meetingPath() is not involved, so callers must escape what they
// insert.
void MeetingNativeApi::getData(const QString &path, const QString &token, std::chrono::seconds timeout,
                               Completion<Json> completion) const
{
    request<Json>({path, "GET", std::nullopt, token, timeout}, std::move(completion), dataItself);
}

// Also serves other methods with a body, through the last parameter. As in getData(), the caller
// supplies a finished path.
void MeetingNativeApi::postData(const QString &path, const Json &body, const QString &token,
                                std::chrono::seconds timeout, Completion<Json> completion,
                                const QByteArray &method) const
{
    request<Json>({path, method, body, token, timeout}, std::move(completion), dataItself);
}

void MeetingNativeApi::videoDemandRequest(const QString &path, const QByteArray &method,
                                          const std::optional<Json> &body, const QString &token,
                                          std::function<void(VideoDemandReply)> completion) const
{
    videoDemand({path, method, body, token, kVideoDemandTimeout}, std::move(completion));
}

// Does not use envelope(), because here the status says whether asking again makes sense. The
// completion receives a reply in each case and never an error.
void MeetingNativeApi::videoDemand(Call call, std::function<void(VideoDemandReply)> completion) const
{
    // Answered like a 404 or 405 below, without sending anything.
    if (call.token.isEmpty())
        return later(std::move(completion), VideoDemandReply {std::nullopt, true, false});
    rawRequest(std::move(call), [completion = std::move(completion)](Result<RawAnswer> raw) {
        // A failed transfer gives the default reply, without a policy and the same as for 401, 403
        // and unreadable answers.
        if (!raw)
            return completion({});
        // Comes before the look at the body, so these answers count even if they carry no JSON.
        switch (raw->status) {
        case 401:
        case 403:
            return completion({});
        case 404:
        case 405:
            return completion({std::nullopt, true, false});
        case 410:
            return completion({std::nullopt, false, true});
        default:
            break;
        }
        if (!raw->object)
            return completion({});
        const Members m {*raw->object};
        const std::int64_t code = m.int64("code");
        if (code == 0 && m["data"].is_object())
            return completion({VideoPolicy::parse(m["data"]), false, false});
        // These two codes have the same effect as HTTP 410: no policy, and the last flag set.
        if (code == 50007 || code == 50009)
            return completion({std::nullopt, false, true});
        completion({});
    });
}

// Account.

void MeetingNativeApi::sendLoginCode(const QString &phone, Completion<CodeCooldown> completion) const
{
    // There is no token yet, but the phone number is in the body; the final true makes the
    // encryption test apply.
    request<CodeCooldown>({QStringLiteral("/api/v1/meeting/auth/login/code"), "POST",
                           Json {{"phone", phone.toStdString()}}, QString(), kTimeout, true},
                          std::move(completion), cooldownOf);
}

void MeetingNativeApi::verifyLoginCode(const QString &phone, const QString &code,
                                       Completion<AuthResult> completion) const
{
    request<AuthResult>({QStringLiteral("/api/v1/meeting/auth/login/code/verify"), "POST",
                         Json {{"phone", phone.toStdString()}, {"code", code.toStdString()}}, QString(), kTimeout,
                         true},
                        std::move(completion), AuthResult::parse);
}

void MeetingNativeApi::currentUser(const QString &token, Completion<User> completion) const
{
    request<User>({QStringLiteral("/api/v1/meeting/auth/me"), "GET", std::nullopt, token, kTimeout},
                  std::move(completion), User::parse);
}

// The name is sent as given. The trimming and the cut to 20 characters apply only to the names
// sent when joining.
void MeetingNativeApi::updateProfile(const QString &token, const QString &displayName,
                                     Completion<User> completion) const
{
    request<User>({QStringLiteral("/api/v1/meeting/auth/profile"), "PUT",
                   Json {{"displayName", displayName.toStdString()}}, token, kTimeout},
                  std::move(completion), User::parse);
}

void MeetingNativeApi::sendCancelCode(const QString &token, Completion<CodeCooldown> completion) const
{
    request<CodeCooldown>({QStringLiteral("/api/v1/meeting/auth/cancel/code"), "POST", Json::object(), token, kTimeout},
                          std::move(completion), cooldownOf);
}

// "confirm" is fixed to true, so any question to the user has to come before this call. The result
// is the number of meetings cancelled along with the account.
void MeetingNativeApi::cancelAccount(const QString &token, const QString &code,
                                     Completion<std::int64_t> completion) const
{
    request<std::int64_t>({QStringLiteral("/api/v1/meeting/auth/cancel"), "POST",
                           Json {{"code", code.toStdString()}, {"confirm", true}}, token, kTimeout, true},
                          std::move(completion),
                          [](const Json &data) { return int64(member(data, "cancelledMeetings")); });
}

// Home lists and meeting entry.

void MeetingNativeApi::portal(const QString &token, Completion<Portal> completion) const
{
    // Without a login the home page is simply empty: the caller gets a success with no entries
    // instead of an error. schedule() does the same.
    if (token.isEmpty())
        return later<Result<Portal>>(std::move(completion), Portal {});
    request<Portal>({QStringLiteral("/api/v1/meeting/portal"), "GET", std::nullopt, token, kTimeout},
                    std::move(completion), Portal::parse);
}

void MeetingNativeApi::schedule(std::int64_t from, std::int64_t to, const QString &token,
                                Completion<Schedule> completion) const
{
    if (token.isEmpty())
        return later<Result<Schedule>>(std::move(completion), Schedule {});
    request<Schedule>(
        {QStringLiteral("/api/v1/schedule?from=%1&to=%2").arg(from).arg(to), "GET", std::nullopt, token, kTimeout},
        std::move(completion), Schedule::parse);
}

void MeetingNativeApi::hideMeeting(const QString &meetingNo, const QString &authToken,
                                   Completion<void> completion) const
{
    if (authToken.isEmpty())
        return fail(std::move(completion), notLoggedIn("请先登录后再删除会议"));
    // The data is ignored, yet envelope() has checked it first, so the result still tells a
    // refusal from a success.
    request<void>({meetingPath("/api/v1/meeting/", meetingNo, "/hide"), "POST", Json::object(), authToken, kTimeout},
                  std::move(completion), [](const Json &) { return Result<void>(); });
}

// Works without a login, as no token is sent. The trimmed number is captured by value and given to
// the parser along with the data.
void MeetingNativeApi::roomInfo(const QString &meetingNo, Completion<Info> completion) const
{
    const QString no = fullTrimmed(meetingNo);
    request<Info>({meetingPath("/api/v1/meeting/", no, ""), "GET", std::nullopt, QString(), kTimeout},
                  std::move(completion), [no](const Json &data) { return Info::parse(data, no); });
}

void MeetingNativeApi::join(const QString &meetingNo, const QString &displayName, const QString &authToken,
                            Completion<JoinData> completion) const
{
    if (authToken.isEmpty())
        return fail(std::move(completion), notLoggedIn("请先登录后再加入会议"));
    const QString no = fullTrimmed(meetingNo);
    const QString name = cutDisplayName(displayName);
    Json body = {{"deviceId", DeviceMeta::deviceId().toStdString()}};
    // An empty name is left out of the body instead of being sent as an empty text. The parser
    // receives the name in both cases.
    if (!name.isEmpty())
        body["displayName"] = name.toStdString();
    request<JoinData>({meetingPath("/api/v1/meeting/", no, "/join"), "POST", body, authToken, kTimeout},
                      std::move(completion), [no, name](const Json &data) { return JoinData::parse(data, no, name); });
}

// Uses the same path as join(), but sends no deviceId and reads the reply as class data. The
// caller must therefore know beforehand which kind of meeting it enters.
void MeetingNativeApi::joinClass(const QString &meetingNo, const QString &displayName, const QString &authToken,
                                 Completion<ClassJoinData> completion) const
{
    if (authToken.isEmpty())
        return fail(std::move(completion), notLoggedIn("请先登录后再进入课堂"));
    const QString no = fullTrimmed(meetingNo);
    const QString name = cutDisplayName(displayName);
    Json body = Json::object();
    if (!name.isEmpty())
        body["displayName"] = name.toStdString();
    request<ClassJoinData>({meetingPath("/api/v1/meeting/", no, "/join"), "POST", body, authToken, kTimeout},
                           std::move(completion),
                           [no, name](const Json &data) { return ClassJoinData::parse(data, no, name); });
}

void MeetingNativeApi::claimHost(const QString &meetingNo, const QString &sessionId, const QString &authToken,
                                 Completion<bool> completion) const
{
    if (authToken.isEmpty())
        return fail(std::move(completion), notLoggedIn("请先登录后再进入课堂"));
    // A reply with another role is a success with the value false, not an error; callers must look
    // at both the result and its value.
    request<bool>({meetingPath("/api/v1/conference/", meetingNo, "/claim-host"), "POST",
                   Json {{"sessionId", sessionId.toStdString()}}, authToken, kTimeout},
                  std::move(completion),
                  [](const Json &data) { return text(member(data, "role")) == QLatin1String("HOST"); });
}

// Calls inside a running meeting.

void MeetingNativeApi::endMeeting(const QString &meetingNo, const QString &authToken, Completion<void> completion) const
{
    if (authToken.isEmpty())
        return fail(std::move(completion), notLoggedIn("请先登录后再结束会议"));
    // Waits up to 95 seconds instead of the usual 20, so the caller has to cope with a late
    // answer.
    request<void>({meetingPath("/api/v1/meeting/", meetingNo, "/end"), "POST", Json::object(), authToken, 95s},
                  std::move(completion), [](const Json &) { return Result<void>(); });
}

void MeetingNativeApi::extend(const QString &meetingNo, const QString &joinToken, std::int64_t baseEndAt,
                              std::int64_t minutes, Completion<std::int64_t> completion) const
{
    // In a running meeting the join token is used rather than the account token, hence another
    // code and sentence than notLoggedIn() gives.
    if (joinToken.isEmpty())
        return fail(std::move(completion), ApiError::biz(50005, QStringLiteral("入会信息已失效,请重新入会")));
    request<std::int64_t>({meetingPath("/api/v1/meeting/", meetingNo, "/extend"), "POST",
                           Json {{"minutes", minutes}, {"baseEndAt", baseEndAt}}, joinToken, kTimeout},
                          std::move(completion), [](const Json &data) -> Result<std::int64_t> {
                              const std::int64_t endAt = int64(member(data, "endAt"));
                              // An accepted request without a usable end time becomes an error, so
                              // a caller never takes 0 for the new end of the meeting.
                              if (endAt < 1)
                                  return ApiError::message(QStringLiteral("延长响应异常(缺少 endAt)"));
                              return endAt;
                          });
}

void MeetingNativeApi::interruptScreenShare(const QString &meetingNo, const QString &joinToken,
                                            Completion<void> completion) const
{
    // Without a join token nothing is sent and success is reported, so callers need no special
    // case for it.
    if (joinToken.isEmpty())
        return later<Result<void>>(std::move(completion), Result<void>());
    request<void>(
        {meetingPath("/api/v1/meeting/", meetingNo, "/screen/interrupt"), "POST", Json::object(), joinToken, kTimeout},
        std::move(completion), [](const Json &) { return Result<void>(); });
}

void MeetingNativeApi::transcript(const QString &meetingNo, const QString &joinToken,
                                  Completion<std::vector<TranscriptLine>> completion) const
{
    using Lines = std::vector<TranscriptLine>;
    if (joinToken.isEmpty())
        return later<Result<Lines>>(std::move(completion), Lines {});
    // The reader captures the address of the clock and not this object. The clock must stay valid
    // until the reply has been read.
    request<Lines>(
        {meetingPath("/api/v1/meeting/", meetingNo, "/transcript"), "GET", std::nullopt, joinToken, kTimeout},
        std::move(completion), [clock = &services_.clock](const Json &data) {
            Lines lines;
            const Json &entries = member(data, "lines");
            // A missing or malformed list is an empty transcript, not an error.
            if (!isArrayOfObjects(entries))
                return lines;
            // The parser drops single entries by returning nothing, and the rest keep their order.
            // Each is given the current time along with its data.
            for (const Json &entry : entries)
                if (auto line = TranscriptLine::parse(entry, clock->nowMs()))
                    lines.push_back(std::move(*line));
            return lines;
        });
}

// The optional lies inside the result: an error means the call failed, while a success without a
// value means the reply held no policy that could be read.
void MeetingNativeApi::rolePolicy(const QString &meetingNo, const QString &joinToken,
                                  Completion<std::optional<RolePolicy>> completion) const
{
    request<std::optional<RolePolicy>>(
        {meetingPath("/api/v1/meeting/", meetingNo, "/role-policy"), "GET", std::nullopt, joinToken, kTimeout},
        std::move(completion), RolePolicy::parse);
}

void MeetingNativeApi::sendMemberAction(const QString &meetingNo, const QString &joinToken, const QString &action,
                                        const QString &target, const QString &name, const QString &requestId,
                                        Completion<Json> completion) const
{
    Json body = {{"action", action.toStdString()}};
    // Empty texts are left out of the body. The pairs hold pointers to the parameters, which
    // avoids copies and is valid because the loop ends before this function returns.
    for (const auto &[key, value] : {std::pair {"target", &target}, {"name", &name}, {"requestId", &requestId}})
        if (!value->isEmpty())
            body[key] = value->toStdString();
    request<Json>({meetingPath("/api/v1/meeting/", meetingNo, "/members/action"), "POST", body, joinToken, kTimeout},
                  std::move(completion), dataItself);
}

void MeetingNativeApi::sendMicPolicy(const QString &meetingNo, const QString &joinToken, const QString &action,
                                     Completion<Json> completion) const
{
    request<Json>({meetingPath("/api/v1/meeting/", meetingNo, "/mic/policy"), "POST",
                   Json {{"action", action.toStdString()}, {"identity", ""}}, joinToken, kTimeout},
                  std::move(completion), dataItself);
}

void MeetingNativeApi::sendMediaPolicy(const QString &meetingNo, const QString &joinToken,
                                       std::optional<bool> recording, std::optional<bool> captions,
                                       std::optional<bool> allowMultiDevice, Completion<Json> completion) const
{
    // Starts as an object, so a call without any setting still sends {} and not null.
    Json body = Json::object();
    for (const auto &[key, value] :
         {std::pair {"recording", recording}, {"captions", captions}, {"allowMultiDevice", allowMultiDevice}})
        if (value)
            body[key] = *value;
    request<Json>({meetingPath("/api/v1/meeting/", meetingNo, "/media-policy"), "POST", body, joinToken, 65s},
                  std::move(completion), dataItself);
}

// Quiet calls.

void MeetingNativeApi::ensure(const char *suffix, const QString &meetingNo, const QString &joinToken,
                              std::function<std::optional<bool>(const Json &)> read,
                              std::function<void(std::optional<bool>)> completion) const
{
    // Nothing is the answer for "not known", distinct from false. It covers a missing token here
    // and any failure of the request below.
    if (joinToken.isEmpty())
        return later<std::optional<bool>>(std::move(completion), std::nullopt);
    request<std::optional<bool>>(
        {meetingPath("/api/v1/meeting/", meetingNo, suffix), "POST", Json::object(), joinToken, kEnsureTimeout},
        [completion = std::move(completion)](Result<std::optional<bool>> enabled) {
            completion(enabled ? *enabled : std::nullopt);
        },
        std::move(read));
}

void MeetingNativeApi::recordingEnsure(const QString &meetingNo, const QString &joinToken,
                                       std::function<void(std::optional<bool>)> completion) const
{
    // The default false applies when "enabled" is missing from a valid reply, so the caller sees
    // nothing only when the call itself failed.
    ensure(
        "/recording/ensure", meetingNo, joinToken,
        [](const Json &data) { return boolean(member(data, "enabled"), false); }, std::move(completion));
}

void MeetingNativeApi::asrEnsure(const QString &meetingNo, const QString &joinToken,
                                 std::function<void(std::optional<bool>)> completion) const
{
    // The flag lies one level deeper than for the recording, inside "asr".
    ensure(
        "/asr/ensure", meetingNo, joinToken,
        [](const Json &data) { return boolean(member(member(data, "asr"), "enabled"), false); }, std::move(completion));
}

void MeetingNativeApi::videoPolicy(const QString &meetingNo, const QString &joinToken,
                                   std::function<void(VideoDemandReply)> completion) const
{
    videoDemand({meetingPath("/api/v1/meeting/", meetingNo, "/video/policy"), "GET", std::nullopt, joinToken,
                 kVideoDemandTimeout},
                std::move(completion));
}

void MeetingNativeApi::sendVisibility(const QString &meetingNo, const QString &joinToken, const QStringList &watching,
                                      bool cameraOn, bool visible, bool collapsed,
                                      std::function<void(VideoDemandReply)> completion) const
{
    // Created as an array, so that watching nobody is sent as [] and not as null.
    Json identities = Json::array();
    for (const QString &identity : watching)
        identities.push_back(identity.toStdString());
    const Json body = {{"watching", identities},
                       {"cameraOn", cameraOn},
                       {"visible", visible},
                       {"collapsed", collapsed},
                       {"client", "macos"}};
    videoDemand(
        {meetingPath("/api/v1/meeting/", meetingNo, "/video/visibility"), "POST", body, joinToken, kVideoDemandTimeout},
        std::move(completion));
}

void MeetingNativeApi::share(const QString &meetingNo, std::function<void(Share)> completion) const
{
    const QString no = fullTrimmed(meetingNo);
    // Answered before meetingPath() is needed; a blank number gives an empty share without a
    // request.
    if (no.isEmpty())
        return later(std::move(completion), Share {});
    request<Share>(
        {meetingPath("/api/v1/meeting/", no, "/share"), "GET", std::nullopt, QString(), kVideoDemandTimeout},
        [completion = std::move(completion)](Result<Share> share) { completion(share ? *share : Share {}); },
        [](const Json &data) {
            return Share {text(member(data, "text")), text(member(data, "url"))};
        });
}

// Builders.

QString MeetingNativeApi::browserUrl(const QString &meetingNo, const QString &meetingWeb)
{
    QString base = meetingWeb;
    // Slashes are removed at both ends: "/site//" and 123456789 give "site/m/123456789".
    while (base.startsWith(QLatin1Char('/')))
        base.remove(0, 1);
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    // A number that cannot be used as a segment leaves the address ending in "/m/"; no error is
    // reported.
    return base + QStringLiteral("/m/") + BusinessRequest::segment(fullTrimmed(meetingNo)).value_or(QString());
}

QString MeetingNativeApi::replayUrl(const QString &meetingNo, const QString &meetingWeb)
{
    // Adds to the finished page address, so the rules for slashes and numbers are those of
    // browserUrl().
    return browserUrl(meetingNo, meetingWeb) + QStringLiteral("/replay");
}

QString MeetingNativeApi::timeText(std::int64_t seconds, const QTimeZone &zone)
{
    if (seconds < 1)
        return QStringLiteral("—");
    // The locale is fixed to Chinese, so the text does not follow the system language; the zone
    // comes from the caller.
    return QLocale(QLocale::Chinese, QLocale::China)
        .toString(QDateTime::fromSecsSinceEpoch(seconds, zone), QStringLiteral("M月d日 HH:mm"));
}
