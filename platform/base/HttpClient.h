#pragma once

#include "platform/base/Json.h"
#include "platform/base/Result.h"
#include "platform/base/Scheduler.h"
#include "platform/base/SerialQueue.h"

#include <QByteArray>
#include <QUrl>

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

namespace qv {

using HttpHeaders = std::vector<std::pair<QByteArray, QByteArray>>;

struct HttpRequest {
    QByteArray method = "GET";
    QUrl url;
    HttpHeaders headers;
    QByteArray body;
    std::chrono::milliseconds timeout {60000};

    // A POST of `body` as compact JSON with its content type; without a body when it has no JSON form.
    static HttpRequest jsonPost(QUrl url, const json::Json &body, std::chrono::milliseconds timeout);
};

// Any HTTP answer, whatever its status. Only a failure to get an answer is an Error.
struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    QByteArray body;

    // The first header of that name, compared without regard to case; empty when absent.
    QByteArray header(const QByteArray &name) const;
};

// Error codes of the domain "HttpClient".
enum class HttpError : std::int64_t {
    timedOut = 1,
    cannotConnect = 2,
    hostNotFound = 3,
    secureConnectionFailed = 4,
    badUrl = 5,
    network = 6,
};
inline constexpr const char *kHttpErrorDomain = "HttpClient";
bool isHttpError(const Error &error, HttpError code);
// What a user reads of a failed request, in Chinese by its kind; another error's own message. The
// error's message keeps Qt's words for the logs.
QString httpErrorDescription(const Error &error);

// HTTP over QNetworkAccessManager on its own network thread. Timeouts run on the Scheduler, so a
// test on virtual time decides when a request times out. Redirects are followed unless they
// lead from https to http.
class HttpClient {
public:
    using Completion = std::function<void(Result<HttpResponse>)>;

    explicit HttpClient(Scheduler &scheduler = QtScheduler::shared());
    ~HttpClient();
    HttpClient(const HttpClient &) = delete;
    HttpClient &operator=(const HttpClient &) = delete;

    // Completion runs once, on `completionOn`.
    void send(HttpRequest request, Executor &completionOn, Completion completion);
    // Completion runs once, on the main thread.
    void send(HttpRequest request, Completion completion);
    // Waits at most `maxWait` (real time) for the answer; for flushes at quit time. Must not be
    // called on the client's own network thread.
    Result<HttpResponse> sendBlocking(HttpRequest request, std::chrono::milliseconds maxWait);

    static HttpClient &shared();

private:
    friend class HttpDownload; // streams on the same network thread and manager
    void start(HttpRequest request, Executor &completionOn, Completion completion);
    // The failure of a reply that got no HTTP answer.
    static Error replyError(const QNetworkReply &reply);

    Scheduler &scheduler_;
    QNetworkAccessManager *manager_ = nullptr; // owned by queue_'s context; used on queue_ only
    SerialQueue queue_ {QStringLiteral("quorvane.http")};
};

} // namespace qv
