/*
 * Streams the body of an HTTP GET into a file, chunk by chunk, on the client's network queue. A
 * posted begin() creates the file, sends the request and arms two timers; from then on the reply's
 * signals drive the transfer. Timeouts, failed writes and the size limit record their reason and
 * abort the reply, so they end in the finished slot, which picks the result. Results reach the
 * caller's executor through deliver(), and cancel() tears the same state down on the network
 * queue.
 */
#include "platform/base/HttpDownload.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

namespace qv {
namespace {

Error downloadError(HttpDownloadError code, const QString &message)
{
    return Error {QLatin1String(kHttpDownloadErrorDomain), std::int64_t(code), message};
}

} // namespace

// What the network thread holds of one transfer.
struct HttpDownload::Transfer {
    QFile file;
    QPointer<QNetworkReply> reply;
    TimerHandle stallTimer;
    TimerHandle wholeTimer;
    std::int64_t written = 0;
    std::optional<Error> abortedWith; // a timeout or a write failure, once the reply is aborted
    bool overran = false;
    // Set by whichever ends the transfer first: a cancel, a failed open or the finished signal.
    // The later ones then do nothing.
    bool done = false;
};

HttpDownload::HttpDownload(HttpClient &client, HttpDownloadRequest request, Executor &handlersOn, Handlers handlers)
    : client_(client)
    , request_(std::move(request))
    , handlersOn_(handlersOn)
    , handlers_(std::move(handlers))
{}

// Works through a shared pointer because begin(), deliver() and cancel() call shared_from_this().
// The posted task holds its own reference, so the transfer goes on even if the caller drops the
// returned one.
std::shared_ptr<HttpDownload> HttpDownload::start(HttpClient &client, HttpDownloadRequest request, Executor &handlersOn,
                                                  Handlers handlers)
{
    auto download = std::make_shared<HttpDownload>(client, std::move(request), handlersOn, std::move(handlers));
    client.queue_.post([download] { download->begin(); });
    return download;
}

void HttpDownload::cancel()
{
    if (cancelled_.exchange(true))
        return;
    client_.queue_.post([self = shared_from_this()] {
        const auto transfer = self->transfer_;
        // A failed open sets done without arming the timers, so this return also keeps the calls
        // below off unset handles.
        if (!transfer || transfer->done)
            return;
        transfer->done = true;
        transfer->stallTimer->cancel();
        transfer->wholeTimer->cancel();
        if (transfer->reply) {
            // Disconnecting comes first because abort() emits finished. The slot that would delete
            // the reply then no longer runs, so the deletion is done here.
            transfer->reply->disconnect();
            transfer->reply->abort();
            transfer->reply->deleteLater();
        }
        transfer->file.remove();
    });
}

void HttpDownload::deliver(std::function<void()> task)
{
    handlersOn_.post([self = shared_from_this(), task = std::move(task)] {
        // Tested when the task runs, not when it is posted, so a result already queued is dropped
        // if cancel() comes in between.
        if (!self->cancelled_.load())
            task();
    });
}

void HttpDownload::begin()
{
    Q_ASSERT(client_.queue_.isCurrent());
    if (cancelled_.load())
        return;
    const auto self = shared_from_this();
    auto transfer = std::make_shared<Transfer>();
    transfer_ = transfer;
    // Always a fresh owner-only file: a leftover, or a link planted in its place, goes first.
    QFile::remove(request_.filePath);
    transfer->file.setFileName(request_.filePath);
    if (!transfer->file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered,
                             QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const Error error = downloadError(HttpDownloadError::writeFailed, transfer->file.errorString());
        transfer->done = true;
        deliver([self, error] { self->handlers_.finished(error); });
        return;
    }

    QNetworkRequest request(request_.url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    for (const auto &[name, value] : request_.headers)
        request.setRawHeader(name, value);
    QNetworkReply *reply = client_.manager_->get(request);
    transfer->reply = reply;

    // A timeout or a failed write ends the transfer through the reply's own finished signal.
    const auto abortWith = [transfer](Error error) {
        if (transfer->done || transfer->abortedWith || !transfer->reply)
            return;
        // Recorded before abort(), which emits finished at once; that slot reads the reason from
        // here.
        transfer->abortedWith = std::move(error);
        transfer->reply->abort();
    };
    const auto armStall = [this, transfer, abortWith] { // runs only while `self` is held below
        if (transfer->stallTimer)
            transfer->stallTimer->cancel();
        transfer->stallTimer = client_.scheduler_.after(request_.stallTimeout, client_.queue_, [abortWith] {
            abortWith(downloadError(HttpDownloadError::stalled, QStringLiteral("The download stalled.")));
        });
    };
    armStall();
    // Armed once and not renewed by arriving bytes: with the defaults, a server sending a little
    // every 20 seconds stays within the 30 second stall limit but is stopped after 900 seconds.
    transfer->wholeTimer = client_.scheduler_.after(request_.wholeTimeout, client_.queue_, [abortWith] {
        abortWith(downloadError(HttpDownloadError::timedOut, QStringLiteral("The download took too long.")));
    });

    QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, self, transfer, reply, armStall, abortWith] {
        if (transfer->done || transfer->abortedWith)
            return;
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty())
            return; // only bytes count as progress, for the stall limit too
        armStall();
        // With maxBytes 1000 and 900 written, a chunk of 100 is kept, while one of 200 ends the
        // transfer with 1100 reported and that chunk left out of the file.
        if (request_.maxBytes > 0 && transfer->written + chunk.size() > request_.maxBytes) {
            transfer->written += chunk.size();
            transfer->overran = true;
            transfer->reply->abort();
            return;
        }
        if (transfer->file.write(chunk) != chunk.size()) {
            abortWith(downloadError(HttpDownloadError::writeFailed, transfer->file.errorString()));
            return;
        }
        transfer->written += chunk.size();
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        const std::int64_t expected = length.isValid() ? length.toLongLong() : -1;
        // The count is copied, since transfer->written may grow before the handler runs on its
        // executor.
        deliver([self, written = transfer->written, expected] {
            if (self->handlers_.progress)
                self->handlers_.progress(written, expected);
        });
    });

    QObject::connect(reply, &QNetworkReply::finished, reply, [this, self, transfer, reply] {
        if (transfer->done)
            return;
        transfer->done = true;
        transfer->stallTimer->cancel();
        transfer->wholeTimer->cancel();
        reply->deleteLater();
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const auto fail = [this, self, transfer](const Error &error) {
            transfer->file.remove();
            deliver([self, error] { self->handlers_.finished(error); });
        };
        // The recorded reason comes before the reply's error, because abort() leaves an error of
        // its own on the reply.
        if (transfer->abortedWith)
            return fail(*transfer->abortedWith);
        if (transfer->overran) {
            transfer->file.remove();
            const HttpDownloadOutcome outcome {status.toInt(), transfer->written, true};
            return deliver([self, outcome] { self->handlers_.finished(outcome); });
        }
        // Tested ahead of the status, since a redirect status lies outside 2xx and would pass
        // below as an answer.
        if (reply->error() == QNetworkReply::InsecureRedirectError)
            return fail(downloadError(HttpDownloadError::redirectRefused, reply->errorString()));
        // Qt reports a 404 as a reply error, yet the server did answer, so it becomes an outcome
        // with status 404. An error on a 200, such as a connection lost in mid-body, is a failure.
        const bool httpAnswer = status.isValid() && (status.toInt() < 200 || status.toInt() > 299);
        if (reply->error() != QNetworkReply::NoError && !httpAnswer)
            return fail(HttpClient::replyError(*reply));
        if (!transfer->file.flush())
            return fail(downloadError(HttpDownloadError::writeFailed, transfer->file.errorString()));
        // Closed before the handler is posted, so the handler does not find the file still open
        // here.
        transfer->file.close();
        const HttpDownloadOutcome outcome {status.toInt(), transfer->written, false};
        deliver([self, outcome] { self->handlers_.finished(outcome); });
    });
}

} // namespace qv
