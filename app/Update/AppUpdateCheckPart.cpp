/*
 * Asks the server whether an update exists and turns the reply into either a payload for the
 * manager or a failure that is logged and passed to the surfaces. checkForUpdate numbers the
 * attempt, builds the address and sends the request; the reply lambda passes the result to
 * finishCheck if that number is still current. The number lives in the manager's shared state, so
 * starting another check makes an earlier reply stale. The manual flag travels with the request
 * and decides whether the watchdog is started and stopped.
 */
#include "app/Update/AppUpdateCheckPart.h"

#include "app/Update/AppUpdateLogic.h"
#include "app/Update/AppUpdateManager.h"

#include <QPointer>

#include <chrono>

namespace {

constexpr std::chrono::seconds kCheckTimeout {5};
const QString kFailureTitle = QStringLiteral("检查更新失败");

} // namespace

AppUpdateCheckPart::AppUpdateCheckPart(AppUpdateManager &manager)
    : manager_(manager)
{}

void AppUpdateCheckPart::checkForUpdate(bool manual)
{
    AppUpdateState &state = manager_.state();
    // Counted before the address is validated, so even an attempt that stops at a bad address
    // outdates the request in flight. With check 3 pending, a second call makes the counter 4, and
    // the reply carrying 3 is dropped.
    const std::int64_t generation = ++state.checkGeneration;
    if (manual)
        manager_.surfaces().startManualCheckWatchdog();
    const AppUpdateEnvironment &environment = manager_.environment();
    const auto url = AppUpdateLogic::requestURL(environment.bizServerURL, QLatin1String(AppUpdateLogic::kPlatform),
                                                environment.appVersion);
    if (!url) {
        manager_.log(QStringLiteral("app-update: 更新接口地址不合法,静默跳过"));
        manager_.surfaces().manualCheckFailed(manual, kFailureTitle, QStringLiteral("更新地址不可用，请稍后重试。"));
        return;
    }
    qv::HttpRequest request;
    request.url = *url;
    request.headers = {{"Accept", "application/json"}};
    request.timeout = kCheckTimeout;
    manager_.log(QStringLiteral("app-update: 检测 ") + url->toString(QUrl::FullyEncoded));
    // The manager can be destroyed while the request is out; the guard then reads null and the
    // reply is ignored.
    QPointer<AppUpdateManager> guard(&manager_);
    environment.services.http.send(std::move(request), [guard, generation, manual](qv::Result<qv::HttpResponse> reply) {
        if (!guard)
            return;
        if (generation != guard->state().checkGeneration) {
            guard->log(QStringLiteral("app-update: 丢弃过期检测结果 #") + QString::number(generation));
            return;
        }
        guard->check().finishCheck(manual, reply);
    });
}

void AppUpdateCheckPart::finishCheck(bool manual, const qv::Result<qv::HttpResponse> &reply)
{
    // Stopped before the reply is examined, so each outcome below, success included, ends the
    // wait.
    if (manual)
        manager_.surfaces().stopManualCheckWatchdog();
    const auto &environment = manager_.environment();
    qv::json::Json context {{"manual", manual}, {"op", "check"}};
    if (!reply) {
        const QString description = reply.error().message;
        manager_.log(QStringLiteral("app-update: 检测失败 ") + description);
        environment.report(QStringLiteral("更新检测失败:") + description,
                           reply.error().domain + QStringLiteral("Error"), context);
        manager_.surfaces().manualCheckFailed(manual, kFailureTitle,
                                              QStringLiteral("网络连接不可用，请检查网络后重试。"));
        return;
    }
    const int status = reply->status;
    // A 2xx status is not enough: a body that parseResponse rejects still ends as a failure. A 404
    // or 503 skips this block and is reported with its status.
    if (status >= 200 && status <= 299) {
        if (const auto payload = AppUpdateLogic::parseResponse(reply->body)) {
            manager_.handle(*payload);
            return;
        }
        manager_.log(QStringLiteral("app-update: 响应不是 code=0 + data,静默跳过"));
        environment.report(QStringLiteral("更新检测响应不是 code=0 + data"), QStringLiteral("UpdateParseError"),
                           context);
        manager_.surfaces().manualCheckFailed(manual, kFailureTitle, QStringLiteral("服务器返回异常，请稍后重试。"));
        return;
    }
    const QString code = QString::number(status);
    manager_.log(QStringLiteral("app-update: 检测 HTTP ") + code);
    context["status"] = status;
    environment.report(QStringLiteral("更新检测 HTTP ") + code, QStringLiteral("UpdateHTTPError"), context);
    manager_.surfaces().manualCheckFailed(
        manual, kFailureTitle, QStringLiteral("服务暂时不可用（HTTP ") + code + QStringLiteral("），请稍后重试。"));
}
