/*
 * Carries the callback calls to the business server and turns each JSON reply into a typed value
 * or an ApiError. info(), share(), contact() and createMeeting() go through request(), which
 * builds the URL, refuses to send a token over an unencrypted address and passes the reply to
 * decide(). decide() unwraps the envelope, and the lambda of the call then reads the data object.
 * The contact image takes its own path to the HTTP service and is judged by status and content,
 * since it is no envelope. The reply lambdas own the completion and do not capture the client
 * object.
 */
#include "app/Meeting/MeetingApi.h"

#include "app/Meeting/BusinessRequest.h"
#include "app/Meeting/MeetingAccountStore.h"
#include "app/Meeting/MeetingNativeReaders.h"
#include "platform/base/TransportSecurity.h"
#include "platform/base/UserDefaults.h"
#include "sdk/DeviceMeta.h"
#include "sdk/KeyCenter.h"

#include <QRegularExpression>

#include <cmath>

namespace {

using namespace std::chrono_literals;
using Json = qv::json::Json;

constexpr auto kTimeout = 15s;

// The first digit may not be zero, so 012345678 is refused just like a text of eight or ten
// digits. info() and share() put the number into the path without escaping it, so they must run
// this check first.
bool isMeetingNo(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[1-9][0-9]{8}$"));
    return pattern.match(text).hasMatch();
}

// A JSON number (or boolean) as an integer, any fraction dropped.
std::optional<std::int64_t> number(const Json &value)
{
    // Booleans are taken before the general conversion: true reads as 1 and false as 0. A reply
    // whose code is false therefore counts as code 0, a success, in decide().
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    return qv::json::toInt64(value);
}

// Strict about type: a number is not turned into text, so a meetingNo sent as 123456789 without
// quotes counts as absent.
std::optional<QString> string(const Json &value)
{
    if (!value.is_string())
        return std::nullopt;
    return qv::json::toQString(value.get<std::string>());
}

MeetingApi::ApiError badNumber()
{
    return MeetingApi::ApiError::message(QStringLiteral("会议号应为 9 位数字"));
}

// The envelope rule of this client: the code decides, the HTTP status is never looked at.
MeetingApi::Result<Json> decide(const qv::Result<qv::HttpResponse> &answer)
{
    using ApiError = MeetingApi::ApiError;
    // Only a failed transfer ends here. A reply with an error status still goes on to the
    // envelope, so its body must explain the failure.
    if (!answer)
        return ApiError::network(qv::httpErrorDescription(answer.error()));
    const std::optional<Json> object = BusinessRequest::object(answer->body);
    if (!object)
        return ApiError::message(QStringLiteral("响应不是合法 JSON"));
    // A missing or unreadable code becomes -1 and so a failure. If the message is missing too, the
    // caller sees the fallback sentence with -1 in the brackets.
    const std::int64_t code = number(MeetingNative::member(*object, "code")).value_or(-1);
    if (code == 0) {
        // A success whose data is missing or no object becomes an empty object. The reader of each
        // call then decides: info() reports a parse error, while share() delivers two empty texts.
        const Json &data = MeetingNative::member(*object, "data");
        return data.is_object() ? data : Json::object();
    }
    return ApiError::api(
        code, string(MeetingNative::member(*object, "message")).value_or(QStringLiteral("请求失败(%1)").arg(code)));
}

} // namespace

QString MeetingApi::ApiError::description() const
{
    // Only network errors get a prefix. The code of an api error is not shown, so callers that
    // need it must read the field.
    return kind == Kind::network ? QStringLiteral("网络错误:") + text : text;
}

QString MeetingApi::Info::statusText() const
{
    if (status == QLatin1String("scheduled"))
        return QStringLiteral("未开始");
    if (status == QLatin1String("active"))
        return QStringLiteral("进行中");
    if (status == QLatin1String("ended"))
        return QStringLiteral("已结束");
    if (status == QLatin1String("cancelled"))
        return QStringLiteral("已取消");
    // An unknown status is shown as the server sent it, and an absent one as an empty text.
    return status;
}

std::optional<MeetingApi::Info> MeetingApi::Info::parse(const Json &object)
{
    const MeetingNative::Members m {object};
    const std::optional<QString> meetingNo = string(m["meetingNo"]);
    // The number is the one required member and is only checked for being text, not for nine
    // digits as in CreatedMeeting::parse(). The other members fall back to the defaults declared
    // in Info.
    if (!meetingNo)
        return std::nullopt;
    Info info;
    info.meetingNo = *meetingNo;
    info.title = string(m["title"]).value_or(info.title);
    info.hostName = string(m["hostName"]).value_or(info.hostName);
    info.status = string(m["status"]).value_or(info.status);
    info.maxParticipants = number(m["maxParticipants"]).value_or(info.maxParticipants);
    info.participantCount = number(m["participantCount"]).value_or(info.participantCount);
    info.kind = string(m["kind"]).value_or(info.kind);
    // Uses info.status, so it must stay below the line that fills it. When the server gives no
    // usable boolean, "active" alone allows joining; an explicit false wins even for an active
    // meeting.
    info.canJoin = MeetingNative::boolean(m["canJoin"]).value_or(info.status == QLatin1String("active"));
    return info;
}

std::optional<MeetingApi::CreatedMeeting> MeetingApi::CreatedMeeting::parse(const Json &object)
{
    const MeetingNative::Members m {object};
    const std::optional<QString> meetingNo = string(m["meetingNo"]);
    // Stricter than Info::parse(): a malformed number makes the whole result empty, which
    // createMeeting() reports as an error.
    if (!meetingNo || !isMeetingNo(*meetingNo))
        return std::nullopt;
    CreatedMeeting created;
    created.meetingNo = *meetingNo;
    created.title = string(m["title"]).value_or(created.title);
    created.status = string(m["status"]).value_or(created.status);
    created.scheduledStart = number(m["scheduledStart"]).value_or(0);
    created.scheduledEnd = number(m["scheduledEnd"]).value_or(0);
    created.durationMinutes = number(m["durationMinutes"]).value_or(0);
    return created;
}

QString MeetingApi::userAgent()
{
    return userAgent(DeviceMeta::appVersion(), DeviceMeta::osVersion(), DeviceMeta::deviceModel());
}

QString MeetingApi::userAgent(const QString &version, const QString &system, const QString &model)
{
    // An empty version becomes 0 and an empty model becomes Mac, while an empty system stays
    // empty. The three values are filled in by one arg() call, so a "%1" inside one of them is not
    // replaced again.
    return QStringLiteral("QuorvaneMeetingMac/%1 (macOS %2; %3)")
        .arg(version.isEmpty() ? QStringLiteral("0") : version, system,
             model.isEmpty() ? QStringLiteral("Mac") : model);
}

// The defaults are held by reference and must outlive this object; the base address is an own
// copy.
MeetingApi::MeetingApi(qv::Services services, qv::UserDefaults &defaults, QString bizBase)
    : services_(services)
    , defaults_(defaults)
    , base_(std::move(bizBase))
{}

MeetingApi &MeetingApi::shared()
{
    // Created on first use and never deleted, so the reference stays valid until the process ends,
    // even for replies that arrive during shutdown.
    static MeetingApi *api =
        new MeetingApi(qv::Services::live(), qv::UserDefaults::standard(), KeyCenter::BizServerURL());
    return *api;
}

// Common path of the JSON calls. An empty bearer means a call without an account, and the
// encryption test below applies only when there is a token to protect.
void MeetingApi::request(const QString &path, const QByteArray &method, const std::optional<Json> &body,
                         const QString &bearer, Completion<Json> completion) const
{
    const std::optional<QUrl> url = BusinessRequest::url(base_, path);
    if (!url) {
        completion(ApiError::message(QStringLiteral("服务地址无效")));
        return;
    }
    // An account token never travels in the clear to anything but this machine.
    if (!bearer.isEmpty() && !quorvaneTransportIsSecure(url->toString())) {
        completion(ApiError::message(QStringLiteral("服务地址未使用加密连接,已拒绝发送账号信息")));
        return;
    }
    qv::HttpRequest request = BusinessRequest::make(*url, method, bearer, kTimeout);
    // Set for GET too, where no body follows.
    request.headers.emplace_back("Content-Type", "application/json");
    if (body)
        request.body = BusinessRequest::encode(*body);
    // The reply is judged on the main executor, so the completion and the parsing in it run there
    // as well. The completion is moved into the lambda because this function has returned by then.
    services_.http.send(
        std::move(request), qv::mainExecutor(),
        [completion = std::move(completion)](qv::Result<qv::HttpResponse> answer) { completion(decide(answer)); });
}

void MeetingApi::info(const QString &meetingNo, Completion<Info> completion) const
{
    if (!isMeetingNo(meetingNo)) {
        completion(badNumber());
        return;
    }
    // Read on each call, so a login or logout takes effect with the next lookup. Without a stored
    // token the bearer is empty and the lookup is still sent.
    const QString bearer = defaults_.string(QLatin1String(MeetingAccountStore::kTokenKey)).value_or(QString());
    request(QStringLiteral("/api/v1/meeting/") + meetingNo, "GET", std::nullopt, bearer,
            [completion = std::move(completion)](Result<Json> answer) {
                if (!answer)
                    return completion(answer.error());
                if (auto info = Info::parse(*answer))
                    return completion(std::move(*info));
                completion(ApiError::message(QStringLiteral("会议信息解析失败")));
            });
}

void MeetingApi::share(const QString &meetingNo, Completion<ShareInfo> completion) const
{
    if (!isMeetingNo(meetingNo)) {
        completion(badNumber());
        return;
    }
    request(QStringLiteral("/api/v1/meeting/") + meetingNo + QStringLiteral("/share"), "GET", std::nullopt, QString(),
            [completion = std::move(completion)](Result<Json> answer) {
                if (!answer)
                    return completion(answer.error());
                // A missing text or url is delivered as an empty string within a success, so the
                // caller has to check for it.
                completion(ShareInfo {string(MeetingNative::member(*answer, "text")).value_or(QString()),
                                      string(MeetingNative::member(*answer, "url")).value_or(QString())});
            });
}

void MeetingApi::contact(Completion<MeetingContact> completion) const
{
    request(QStringLiteral("/api/v1/meeting/contact"), "GET", std::nullopt, QString(),
            [completion = std::move(completion)](Result<Json> answer) {
                if (!answer)
                    return completion(answer.error());
                const MeetingNative::Members m {*answer};
                MeetingContact contact {m.text("url"), m.text("version"), m.boolean("isDefault", false)};
                // Both texts are required, and one empty member makes the whole contact an error.
                // isDefault may be absent and then reads as false.
                if (contact.url.isEmpty() || contact.version.isEmpty())
                    return completion(ApiError::message(QStringLiteral("联系二维码信息解析失败")));
                completion(std::move(contact));
            });
}

// Resolves the contact's address by joining texts rather than by URL resolution, so a path within
// the base is kept: a base ending in "/app//" and the url "img/q.png" give "/app/img/q.png".
std::optional<QUrl> MeetingApi::contactImageURL(const MeetingContact &contact) const
{
    QString path = MeetingNative::fullTrimmed(contact.url);
    if (path.isEmpty())
        return std::nullopt;
    const QUrl absolute(path);
    // An address with a scheme of its own is used unchanged and may lie on another host than the
    // base.
    if (absolute.isValid() && !absolute.scheme().isEmpty())
        return absolute;
    QString base = MeetingNative::fullTrimmed(base_);
    // Removes every trailing slash so that the join has exactly one. A base made only of slashes
    // ends up empty and yields nothing.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (base.isEmpty())
        return std::nullopt;
    if (!path.startsWith(QLatin1Char('/')))
        path.prepend(QLatin1Char('/'));
    const QUrl joined(base + path);
    return joined.isValid() ? std::optional<QUrl>(joined) : std::nullopt;
}

void MeetingApi::loadContactImage(const MeetingContact &contact,
                                  std::function<void(std::optional<QImage>)> completion) const
{
    const std::optional<QUrl> url = contactImageURL(contact);
    if (!url) {
        // Handed to the main thread like the result of a transfer, so this callback has one
        // calling thread, unlike the early failures of request().
        qv::onMain([completion = std::move(completion)] { completion(std::nullopt); });
        return;
    }
    qv::HttpRequest request;
    request.url = *url;
    request.timeout = kTimeout;
    // No token goes along, as the address may belong to another host. Only the user agent is set.
    request.headers = {{"User-Agent", userAgent().toUtf8()}};
    services_.http.send(std::move(request), qv::mainExecutor(),
                        [completion = std::move(completion)](qv::Result<qv::HttpResponse> answer) {
                            // Here the status counts: an error page or an empty reply must not
                            // reach the image decoder.
                            if (!answer || answer->status < 200 || answer->status > 299 || answer->body.isEmpty())
                                return completion(std::nullopt);
                            const QImage image = QImage::fromData(answer->body);
                            if (image.isNull() || image.width() <= 0 || image.height() <= 0)
                                return completion(std::nullopt);
                            completion(image);
                        });
}

// An empty token is passed on as it is, so a login check is up to the caller. For an instant
// meeting, startAt and durationMinutes are ignored.
void MeetingApi::createMeeting(bool instant, const QString &title, const std::optional<QDateTime> &startAt,
                               std::int64_t durationMinutes, const QString &token,
                               Completion<CreatedMeeting> completion) const
{
    Json body = {{"title", title.toStdString()}};
    if (instant) {
        body["instant"] = true;
    } else {
        const std::int64_t startMs = startAt ? startAt->toMSecsSinceEpoch() : services_.clock.nowMs() + 600'000;
        // The server takes whole seconds, rounded to the nearest: 1999600 ms become 2000, where a
        // plain division would give 1999.
        body["startAt"] = std::int64_t(std::llround(double(startMs) / 1000.0));
        body["durationMinutes"] = durationMinutes;
    }
    request(QStringLiteral("/api/v1/meeting/create"), "POST", body, token,
            [completion = std::move(completion)](Result<Json> answer) {
                if (!answer)
                    return completion(answer.error());
                if (auto created = CreatedMeeting::parse(*answer))
                    return completion(std::move(*created));
                completion(ApiError::message(QStringLiteral("创建会议响应异常(缺少 meetingNo)")));
            });
}
