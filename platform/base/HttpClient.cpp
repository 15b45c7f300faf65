/*
 * Sends HTTP requests through one QNetworkAccessManager that lives on the client's own queue, and
 * posts each outcome to an executor the caller names. send() hops to the queue, where start()
 * creates the reply, arms a timer and connects the finished signal. Timer and signal handler both
 * run on the queue, so the state they share needs no lock. A time-out merely aborts the reply,
 * which makes it finish, so started requests complete in that one handler. A response with a
 * status such as 404 is a result, not an error.
 */
#include "platform/base/HttpClient.h"

#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <cstring>
#include <future>
#include <memory>

namespace qv {
namespace {

Error httpError(HttpError code, const QString &message)
{
    return Error {QLatin1String(kHttpErrorDomain), std::int64_t(code), message};
}

// Asked only about replies without an HTTP status. TimeoutError here is Qt's own; the client's
// timer is reported without passing through this function.
HttpError classify(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::ContentReSendError:
        return HttpError::cannotConnect;
    case QNetworkReply::HostNotFoundError:
        return HttpError::hostNotFound;
    case QNetworkReply::TimeoutError:
        return HttpError::timedOut;
    case QNetworkReply::SslHandshakeFailedError:
        return HttpError::secureConnectionFailed;
    case QNetworkReply::ProtocolUnknownError:
        return HttpError::badUrl;
    default:
        return HttpError::network;
    }
}

// A request body Qt can read once and never rewind. When a connection closes before any answer, Qt
// sends the request again on a new one after rewinding its body; over this body it gives up with
// ContentReSendError instead, so an action the server may already have carried out is not repeated.
class OneShotBody final : public QIODevice {
public:
    OneShotBody(QByteArray data, QObject *parent)
        : QIODevice(parent)
        , data_(std::move(data))
    {
        // Qt reads the body from a device that is already open, so it is opened before anyone can
        // pass it on.
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    // The base class counts bytes QIODevice has already pulled into its own buffer. With a 10-byte
    // body fully pulled in and 4 bytes taken from that buffer, 10 - 10 + 6 = 6 remain.
    qint64 bytesAvailable() const override { return data_.size() - offset_ + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *out, qint64 max) override
    {
        // The caller may ask for more than is left: at offset 8 of 10 bytes, a request for 4096
        // copies 2, and the next one copies 0.
        const qint64 count = std::min(max, qint64(data_.size()) - offset_);
        std::memcpy(out, data_.constData() + offset_, std::size_t(count));
        offset_ += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    const QByteArray data_;
    qint64 offset_ = 0;
};

// POST and PATCH may change something on the server each time they arrive.
bool sentOnceOnly(const QByteArray &method)
{
    // The comparison is case-sensitive, so methods are expected in capitals. PUT and DELETE stay
    // out because HTTP defines them as idempotent: repeating one has the same intended effect as
    // sending it once.
    return method == "POST" || method == "PATCH";
}

} // namespace

HttpRequest HttpRequest::jsonPost(QUrl url, const json::Json &body, std::chrono::milliseconds timeout)
{
    HttpRequest request;
    request.method = "POST";
    request.url = std::move(url);
    request.headers = {{"Content-Type", "application/json"}};
    request.timeout = timeout;
    if (const auto encoded = json::dump(body))
        request.body = QByteArray::fromStdString(*encoded);
    return request;
}

QByteArray HttpResponse::header(const QByteArray &name) const
{
    // The first match wins when a header occurs more than once, and an absent header compares
    // equal to an empty value.
    for (const auto &[key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

bool isHttpError(const Error &error, HttpError code)
{
    return error.domain == QLatin1String(kHttpErrorDomain) && error.code == std::int64_t(code);
}

QString httpErrorDescription(const Error &error)
{
    // Errors from other domains keep their own message, since their codes mean nothing in this
    // enum.
    if (error.domain != QLatin1String(kHttpErrorDomain))
        return error.message;
    switch (HttpError(error.code)) {
    case HttpError::timedOut:
        return QStringLiteral("请求超时。");
    case HttpError::cannotConnect:
        return QStringLiteral("未能连接到服务器。");
    case HttpError::hostNotFound:
        return QStringLiteral("未能找到使用指定主机名的服务器。");
    case HttpError::secureConnectionFailed:
        return QStringLiteral("无法建立与该服务器的安全连接。");
    case HttpError::badUrl:
        return QStringLiteral("网址无效。");
    // This value, and a number outside the enum, leave the switch for the general text below.
    case HttpError::network:
        break;
    }
    return QStringLiteral("网络连接出错。");
}

HttpClient::HttpClient(Scheduler &scheduler)
    : scheduler_(scheduler)
{
    // A QObject belongs to the thread that creates it, and the manager must be used on the queue's
    // thread, so it is made there. sync() waits, so manager_ is set before a first send() can need
    // it.
    queue_.sync([this] { manager_ = new QNetworkAccessManager(queue_.context()); });
}

HttpClient::~HttpClient() = default;

HttpClient &HttpClient::shared()
{
    static HttpClient *client = new HttpClient; // never destroyed: completions may run during exit
    return *client;
}

// `completionOn` is kept by reference until the outcome is posted, so it must outlive the request;
// a receiver that may go earlier can pass a GatedExecutor.
void HttpClient::send(HttpRequest request, Executor &completionOn, Completion completion)
{
    // QUrl also accepts relative references: "example.org/a" is valid but has no scheme, hence the
    // second test. The refusal is posted like other outcomes, so the completion does not run
    // inside send().
    if (!request.url.isValid() || request.url.scheme().isEmpty()) {
        completionOn.post([completion = std::move(completion), url = request.url.toString()] {
            completion(httpError(HttpError::badUrl, QStringLiteral("invalid URL: ") + url));
        });
        return;
    }
    queue_.post([this, request = std::move(request), &completionOn, completion = std::move(completion)]() mutable {
        start(std::move(request), completionOn, std::move(completion));
    });
}

void HttpClient::send(HttpRequest request, Completion completion)
{
    send(std::move(request), mainExecutor(), std::move(completion));
}

void HttpClient::start(HttpRequest request, Executor &completionOn, Completion completion)
{
    Q_ASSERT(queue_.isCurrent());
    QNetworkRequest qreq(request.url);
    qreq.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    for (const auto &[name, value] : request.headers)
        qreq.setRawHeader(name, value);
    QNetworkReply *reply = nullptr;
    if (sentOnceOnly(request.method)) {
        // Unbuffered, with its length known up front, Qt streams the body instead of keeping a copy
        // it could send again.
        qreq.setHeader(QNetworkRequest::ContentLengthHeader, request.body.size());
        qreq.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        auto *body = new OneShotBody(request.body, nullptr);
        reply = manager_->sendCustomRequest(qreq, request.method, body);
        // The body had to exist before the reply. Now the reply owns it, which keeps it readable
        // for the whole upload and deletes it with the reply.
        body->setParent(reply);
    } else {
        reply = manager_->sendCustomRequest(qreq, request.method, request.body);
    }

    struct State {
        bool timedOut = false;
        bool done = false;
        TimerHandle timer;
    };
    auto state = std::make_shared<State>();
    // `done` covers the time between finishing and the deferred deletion, when the pointer is
    // still set; the QPointer covers the time after it.
    state->timer = scheduler_.after(request.timeout, queue_, [reply = QPointer<QNetworkReply>(reply), state] {
        if (!reply || state->done)
            return;
        // Set before abort(), which can emit finished before it returns; the handler would
        // otherwise report the cancelled request as a network error.
        state->timedOut = true;
        reply->abort();
    });

    QObject::connect(reply, &QNetworkReply::finished, reply,
                     [reply, state, &completionOn, completion = std::move(completion)]() mutable {
                         state->done = true;
                         state->timer->cancel();
                         // Deletion is deferred because the reply is still emitting the signal
                         // that runs this handler.
                         reply->deleteLater();
                         const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                         // Tested before the status: the timer may fire after a 200 and half the
                         // body have arrived, and the cut body would then pass for a full answer.
                         if (state->timedOut) {
                             completionOn.post([completion = std::move(completion)] {
                                 completion(httpError(HttpError::timedOut, QStringLiteral("The request timed out.")));
                             });
                             return;
                         }
                         if (!status.isValid()) {
                             const Error error = replyError(*reply);
                             completionOn.post([completion = std::move(completion), error] { completion(error); });
                             return;
                         }
                         HttpResponse response;
                         response.status = status.toInt();
                         for (const auto &[name, value] : reply->rawHeaderPairs())
                             response.headers.emplace_back(name, value);
                         response.body = reply->readAll();
                         completionOn.post(
                             [completion = std::move(completion), response = std::move(response)]() mutable {
                                 completion(std::move(response));
                             });
                     });
}

Error HttpClient::replyError(const QNetworkReply &reply)
{
    // Gets its own message because the server may already have acted on the request, which a
    // caller must weigh before sending it again.
    if (reply.error() == QNetworkReply::ContentReSendError)
        return httpError(classify(reply.error()),
                         QStringLiteral("The connection closed before an answer; the request was not sent again."));
    return httpError(classify(reply.error()), reply.errorString());
}

Result<HttpResponse> HttpClient::sendBlocking(HttpRequest request, std::chrono::milliseconds maxWait)
{
    // Waiting on the queue's own thread would block the thread that has to produce the answer.
    Q_ASSERT(!queue_.isCurrent());
    // Shared with the completion, which may still set the value after this function has given up
    // and returned.
    auto promise = std::make_shared<std::promise<Result<HttpResponse>>>();
    auto future = promise->get_future();
    // Completes on the client's queue, not the main executor: a main thread blocked in the wait
    // below could not run the completion.
    send(std::move(request), queue_, [promise](Result<HttpResponse> result) { promise->set_value(std::move(result)); });
    // Running out of `maxWait` does not abort the request. With a request timeout of 10 s and a
    // `maxWait` of 2 s, the caller gets timedOut after 2 s and a later answer goes unread.
    if (future.wait_for(maxWait) != std::future_status::ready)
        return httpError(HttpError::timedOut, QStringLiteral("No answer within the wait limit."));
    return future.get();
}

} // namespace qv
