#pragma once

#include "platform/base/Executor.h"
#include "platform/base/HttpClient.h"
#include "platform/base/Result.h"

#include <QString>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace qv {

struct HttpDownloadRequest {
    QUrl url;
    // Created afresh, owner-only, and written as the body arrives (an answer outside 2xx included);
    // removed on every failure, overrun and cancel.
    QString filePath;
    // Above 0: a transfer that delivers more bytes stops at once (the file is removed).
    std::int64_t maxBytes = 0;
    // No byte for this long ends the transfer; so does the whole transfer taking longer.
    std::chrono::milliseconds stallTimeout {30000};
    std::chrono::milliseconds wholeTimeout {900000};
    HttpHeaders headers;
};

// How a transfer that got an HTTP answer ended. Only a failure to get the body is an Error.
struct HttpDownloadOutcome {
    int status = 0;
    std::int64_t bytes = 0; // in the file; for an overrun, what had arrived when it stopped
    bool overran = false;   // more than maxBytes arrived; the file is gone
};

// Error codes of the domain "HttpDownload"; transport failures keep the domain "HttpClient".
enum class HttpDownloadError : std::int64_t {
    stalled = 1,
    timedOut = 2,
    writeFailed = 3,
    redirectRefused = 4,
};
inline constexpr const char *kHttpDownloadErrorDomain = "HttpDownload";

// A GET streamed to a file on the HttpClient's network thread: no cache, no cookies, redirects
// followed unless they lead from https to http, timeouts on the client's Scheduler.
class HttpDownload final : public std::enable_shared_from_this<HttpDownload> {
public:
    struct Handlers {
        // Bytes in the file so far and the length the server announced (-1 when it announced none).
        std::function<void(std::int64_t written, std::int64_t expected)> progress;
        // Once, unless cancelled first.
        std::function<void(Result<HttpDownloadOutcome>)> finished;
    };

    static std::shared_ptr<HttpDownload> start(HttpClient &client, HttpDownloadRequest request, Executor &handlersOn,
                                               Handlers handlers);

    // Stops the transfer and removes the file; no handler starts afterwards. Any thread.
    void cancel();

    HttpDownload(HttpClient &client, HttpDownloadRequest request, Executor &handlersOn, Handlers handlers);
    HttpDownload(const HttpDownload &) = delete;
    HttpDownload &operator=(const HttpDownload &) = delete;

private:
    struct Transfer;
    void begin();
    void deliver(std::function<void()> task);

    HttpClient &client_;
    const HttpDownloadRequest request_;
    Executor &handlersOn_;
    const Handlers handlers_;
    std::atomic<bool> cancelled_ {false};
    std::shared_ptr<Transfer> transfer_; // used on the client's network thread only
};

} // namespace qv
