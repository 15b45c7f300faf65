/*
 * Posts a classroom's leave, heartbeat and class-end reports to the business server and reads the
 * answers that matter. Each public call builds its body from the seat through one request function
 * and sends nothing if that yields no request. Leave is fire-and-forget or a short blocking send,
 * a heartbeat passes a parsed answer to its callback, and a class end is retried by a separate
 * object that keeps itself alive. The parsing helpers treat missing or wrongly typed JSON as
 * absent instead of failing.
 */
#include "app/Classroom/ViewController/ClassroomReports.h"

#include "platform/base/DebugLog.h"
#include "platform/base/Executor.h"

#include <QUrl>

#include <memory>

namespace {

using qv::json::Json;

// Absent for an empty body, for text that does not parse and for valid JSON that is not an object,
// such as an array, so callers can look up members without checking the type again.
std::optional<Json> objectReply(const QByteArray &body)
{
    if (body.isEmpty())
        return std::nullopt;
    auto parsed = qv::json::parse(body);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return std::move(*parsed);
}

bool codeIsZero(const Json &object)
{
    // The integer test comes before the read, so a reply with "code": "0" or "code": 0.0 does not
    // count as success, nor does one without a code.
    const auto code = object.find("code");
    return code != object.end() && code->is_number_integer() && code->get<std::int64_t>() == 0;
}

std::optional<bool> boolMember(const Json &object, const char *key)
{
    const auto found = object.find(key);
    return found != object.end() && found->is_boolean() ? std::optional<bool>(found->get<bool>()) : std::nullopt;
}

std::optional<std::int64_t> numberMember(const Json &object, const char *key)
{
    // Takes fractional numbers too and leaves them to toInt64, whose own result may be absent.
    const auto found = object.find(key);
    return found != object.end() && found->is_number() ? qv::json::toInt64(*found) : std::nullopt;
}

} // namespace

std::optional<HeartbeatReply> HeartbeatReply::parse(const QByteArray &body)
{
    const auto reply = objectReply(body);
    if (!reply || reply->empty() || !codeIsZero(*reply))
        return std::nullopt;
    const auto data = reply->find("data");
    if (data == reply->end() || !data->is_object())
        return std::nullopt;
    HeartbeatReply parsed;
    parsed.classEndAt = numberMember(*data, "classEndAt");
    parsed.maxEndAt = numberMember(*data, "maxEndAt");
    parsed.autoEnd = boolMember(*data, "autoEnd");
    // A missing flag reads as false here, so a partial answer can't end the class or remove the
    // user; autoEnd stays optional to keep "not said" apart from "off".
    parsed.ended = boolMember(*data, "ended").value_or(false);
    if (const auto reason = data->find("endedReason"); reason != data->end() && reason->is_string())
        parsed.endedReason = qv::json::toQString(reason->get<std::string>());
    parsed.kicked = boolMember(*data, "kicked").value_or(false);
    return parsed;
}

ClassroomReports::ClassroomReports(qv::Services services, QString bizServerUrl, ReportError reportError)
    : services_(services)
    , base_(std::move(bizServerUrl))
    , reportError_(std::move(reportError))
{}

std::optional<qv::HttpRequest> ClassroomReports::request(const QString &path, const ClassroomSeat &seat) const
{
    // With an empty base the text is just "/api/v1/leave", which is still a valid relative URL, so
    // scheme and host are checked as well.
    const QUrl url(base_ + path, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    const Json body = {
        {"roomId", qv::json::toStd(seat.roomId)},
        {"uid", seat.uid},
        {"sessionId", qv::json::toStd(seat.sessionId)},
    };
    return qv::HttpRequest::jsonPost(url, body, kRequestTimeout);
}

void ClassroomReports::reportLeave(const ClassroomSeat &seat) const
{
    if (auto leave = request(QStringLiteral("/api/v1/leave"), seat))
        services_.http.send(std::move(*leave), [](qv::Result<qv::HttpResponse>) {});
}

void ClassroomReports::flushLeave(const ClassroomSeat &seat) const
{
    auto leave = request(QStringLiteral("/api/v1/leave"), seat);
    if (!leave)
        return;
    const auto answer = services_.http.sendBlocking(std::move(*leave), kLeaveFlushWait);
    // Delivered means that some HTTP response came within the wait; its code is not looked at.
    quorvaneDebugLog(answer ? QStringLiteral("classroom: 退出前离开上报已送达")
                            : QStringLiteral("classroom: 退出前离开上报未送达:") + answer.error().message);
}

void ClassroomReports::heartbeat(const ClassroomSeat &seat, std::function<void(const HeartbeatReply &)> applied) const
{
    auto beat = request(QStringLiteral("/api/v1/heartbeat"), seat);
    if (!beat)
        return;
    services_.http.send(std::move(*beat), [applied = std::move(applied)](qv::Result<qv::HttpResponse> answer) {
        if (!answer)
            return;
        if (const auto reply = HeartbeatReply::parse(answer->body))
            applied(*reply);
    });
}

// One end report: its own copies of everything it needs, alive while an attempt or a retry is due.
struct ClassroomReports::EndReport : std::enable_shared_from_this<EndReport> {
    EndReport(qv::Services services, qv::HttpRequest request, QString roomId, ReportError reportError)
        : services(services)
        , request(std::move(request))
        , roomId(std::move(roomId))
        , reportError(std::move(reportError))
    {}

    qv::Services services;
    qv::HttpRequest request;
    QString roomId;
    ReportError reportError;

    void attempt(int number)
    {
        // The request is passed without a move because a retry sends it again. The captured self
        // is what keeps the report alive until the answer arrives.
        services.http.send(request, [self = shared_from_this(), number](qv::Result<qv::HttpResponse> answer) {
            self->answered(number, answer);
        });
    }

    void answered(int number, const qv::Result<qv::HttpResponse> &answer)
    {
        // A failed send and an unreadable body both leave this empty and so count as a failed
        // attempt.
        const auto reply = answer ? objectReply(answer->body) : std::nullopt;
        if (reply && codeIsZero(*reply)) {
            quorvaneDebugLog(QStringLiteral("endClass: 服务端下课标记已写入(room=") + roomId + QLatin1Char(')'));
            return;
        }
        const QString detail = answer ? QStringLiteral("code!=0") : answer.error().message;
        quorvaneDebugLog(QStringLiteral("endClass: 服务端下课标记失败(第 %1 次) err=").arg(number + 1) + detail);
        // Attempts count from 0: after 0 and 1 another is scheduled, and after 2 the sum is 3, so
        // the report gives up and raises the error.
        if (number + 1 < kEndAttempts) {
            services.scheduler.after(kEndRetryDelay, qv::mainExecutor(),
                                     [self = shared_from_this(), number] { self->attempt(number + 1); });
            return;
        }
        quorvaneDebugLog(QStringLiteral("endClass: 下课标记 3 次都没上报成功 —— 房间未锁上,参会者可能仍能用原链接进入,"
                                        "请到管理后台确认/手动处理"));
        if (reportError)
            reportError(ErrorCategory::network, QStringLiteral("下课标记 3 次上报均失败,房间未锁上"),
                        QStringLiteral("EndClassReportError"),
                        {{"roomId", qv::json::toStd(roomId)}, {"error", qv::json::toStd(detail)}});
    }
};

void ClassroomReports::reportClassEnded(const ClassroomSeat &seat) const
{
    auto end = request(QStringLiteral("/api/v1/rooms/end"), seat);
    if (!end)
        return;
    // It must be owned by a shared_ptr before attempt runs, since attempt calls shared_from_this;
    // this local reference ends with the function.
    auto report = std::make_shared<EndReport>(services_, std::move(*end), seat.roomId, reportError_);
    report->attempt(0);
}
