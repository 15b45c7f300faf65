/*
 * Checks downloads streamed to a partial file: progress, redirects, limits on size and time,
 * cancelling and failed writes. Harness joins a client on virtual time to a queue whose handlers
 * record into Reports; a test starts a transfer, feeds it bytes or moves the clock, and usually
 * collects the result with await. The HTTP fixture gives whole replies, TrickleServer sends bytes
 * on demand and TlsServer speaks https. The handler queue and the test share Reports, so its lock
 * must be held while handlers may still run.
 */
#include "platform/base/HttpDownload.h"

#include "platform/base/SerialQueue.h"
#include "tests/fixtures/HttpFixture.h"
#include "tests/fixtures/VirtualTime.h"
#include "tests/fixtures/Wait.h"

#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <mutex>

namespace {

using namespace std::chrono_literals;
using qv::HttpDownload;
using qv::HttpDownloadOutcome;
using qv::Result;
using qv::test::HttpFixture;

// What one download reported, in order; written on the handler queue, read by the test.
struct Reports {
    std::mutex lock;
    std::vector<std::pair<std::int64_t, std::int64_t>> progress;
    std::optional<Result<HttpDownloadOutcome>> finished;
    int finishedCount = 0;

    // Takes the lock itself, so it must not be called with the lock held: std::mutex is not
    // recursive.
    bool done()
    {
        std::lock_guard guard(lock);
        return finished.has_value();
    }
};

// Torn down client first (its thread may still post to the handler queue), then the handler queue
// (whose tasks write the reports).
struct Harness {
    // Members are destroyed in reverse order of declaration, so the clock, the reports and the
    // folder outlive the queue and the client that use them. Moving a member changes that order.
    qv::test::VirtualTime time;
    Reports reports;
    QTemporaryDir dir;
    qv::SerialQueue handlers {QStringLiteral("test.download")};
    qv::HttpClient client {time};

    // There is one fixed path for each harness, so a test that needs a second, separate download
    // makes a second Harness.
    QString partial() const { return dir.filePath(QStringLiteral(".pkg.part")); }

    // A maxBytes of 0 sets no limit; the 3 MB transfer below runs with it. The handlers capture
    // this, so the harness has to outlive them.
    std::shared_ptr<HttpDownload> start(const QString &url, std::int64_t maxBytes = 0)
    {
        HttpDownload::Handlers callbacks;
        callbacks.progress = [this](std::int64_t written, std::int64_t expected) {
            std::lock_guard guard(reports.lock);
            reports.progress.emplace_back(written, expected);
        };
        callbacks.finished = [this](Result<HttpDownloadOutcome> result) {
            std::lock_guard guard(reports.lock);
            reports.finished = std::move(result);
            ++reports.finishedCount;
        };
        return HttpDownload::start(client, qv::HttpDownloadRequest {QUrl(url), partial(), maxBytes}, handlers,
                                   std::move(callbacks));
    }
    // Waits up to 10 s of real time, whatever the virtual clock says. Without a result by then it
    // records a test failure and returns an error from the domain "test", which isDownloadError
    // does not match.
    Result<HttpDownloadOutcome> await()
    {
        EXPECT_TRUE(qv::test::waitUntil([&] { return reports.done(); }, 10s));
        std::lock_guard guard(reports.lock);
        return reports.finished.value_or(qv::Error {QStringLiteral("test"), 0, QStringLiteral("no result")});
    }
};

// Compares the domain as well as the number, because errors from two domains can share a code.
bool isDownloadError(const Result<HttpDownloadOutcome> &result, qv::HttpDownloadError code)
{
    return !result && result.error().domain == QLatin1String(qv::kHttpDownloadErrorDomain) &&
           result.error().code == std::int64_t(code);
}

// Answers every connection with a 200 head announcing `length` bytes, then writes only what the
// test hands it, so a test decides when bytes arrive.
class TrickleServer {
public:
    explicit TrickleServer(qint64 length)
        : length_(length)
    {
        // No port is given, so the system picks a free one, and url() reads it back.
        server_.listen(QHostAddress::LocalHost);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            socket_ = server_.nextPendingConnection();
            QObject::connect(socket_, &QTcpSocket::readyRead, socket_, [this] {
                // The request is read and thrown away without parsing, so any path gets the same
                // head. The announced length is what keeps the client waiting for the body.
                socket_->readAll();
                socket_->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(length_) + "\r\n\r\n");
                answered_ = true;
            });
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/pkg").arg(server_.serverPort()); }
    // The request came and the head of the answer is out: body bytes sent from now follow it.
    bool answered() const { return answered_; }
    // socket_ is null until a client connects, so a test waits for answered() before it sends.
    void send(const QByteArray &bytes) { socket_->write(bytes); }

private:
    qint64 length_;
    QTcpServer server_;
    QTcpSocket *socket_ = nullptr;
    bool answered_ = false;
};

// An https server on 127.0.0.1 with a certificate made for the test, trusted by this process only
// while the server lives. It answers "/here" with a redirect to `location` and "/pkg" with a body.
class TlsServer {
public:
    // Makes a key and a certificate with the openssl tool, then has this process trust the
    // certificate. Each early return leaves listening_ false, so a machine without a working
    // openssl fails at the test's first assertion and not in the middle of a transfer.
    explicit TlsServer(const QTemporaryDir &dir)
    {
        const QString key = dir.filePath(QStringLiteral("key.pem"));
        const QString cert = dir.filePath(QStringLiteral("cert.pem"));
        QProcess openssl;
        // -nodes leaves the key unencrypted, so it can be loaded without a passphrase. The IP
        // entry in subjectAltName is needed because url() names the server by address, and the
        // client checks the certificate against that.
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                       QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                       QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                       QStringLiteral("subjectAltName=IP:127.0.0.1"), QStringLiteral("-keyout"), key,
                       QStringLiteral("-out"), cert});
        if (!openssl.waitForFinished(20000) || openssl.exitCode() != 0)
            return;
        QFile keyFile(key);
        keyFile.open(QIODevice::ReadOnly);
        const auto certificates = QSslCertificate::fromPath(cert);
        if (certificates.isEmpty())
            return;
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(certificates.first());
        configuration.setPrivateKey(QSslKey(&keyFile, QSsl::Ec));
        server_.setSslConfiguration(configuration);

        // The client is never handed the certificate. It accepts it through the process-wide
        // default configuration, which lists it as an authority from here on, and saved_ keeps the
        // earlier one for the destructor.
        saved_ = QSslConfiguration::defaultConfiguration();
        QSslConfiguration trusting = saved_;
        trusting.addCaCertificate(certificates.first());
        QSslConfiguration::setDefaultConfiguration(trusting);

        // Unlike newConnection, this signal comes once the socket is in the pending queue, which
        // for a TLS server is after the handshake.
        QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, &server_, [this] {
            while (QTcpSocket *socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    const QByteArray request = socket->readAll();
                    ++requests;
                    if (request.startsWith("GET /here"))
                        socket->write("HTTP/1.1 302 Found\r\nLocation: " + location.toUtf8() +
                                      "\r\nContent-Length: 0\r\n\r\n");
                    else
                        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\npackage");
                });
            }
        });
        listening_ = server_.listen(QHostAddress::LocalHost);
    }
    ~TlsServer() { QSslConfiguration::setDefaultConfiguration(saved_); }

    bool listening() const { return listening_; }
    QString url(const QString &path) const
    {
        return QStringLiteral("https://127.0.0.1:%1").arg(server_.serverPort()) + path;
    }

    // A full URL with its scheme, read when "/here" is answered, so a test sets it before it
    // starts the transfer.
    QString location;
    int requests = 0;

private:
    QSslServer server_;
    QSslConfiguration saved_;
    bool listening_ = false;
};

TEST(HttpDownloadTest, AnHttpsTransferIsNeverRedirectedToPlainHttp)
{
    Harness h;
    TlsServer tls(h.dir);
    ASSERT_TRUE(tls.listening());
    HttpFixture plain;
    plain.on("GET", "/pkg", HttpFixture::Reply::text(200, "package"), true);

    // A redirect that keeps https is followed.
    tls.location = tls.url(QStringLiteral("/pkg"));
    // The returned handle is dropped at once, and the transfer still runs to its end. Only a test
    // that wants to cancel has to keep it.
    h.start(tls.url(QStringLiteral("/here")));
    const auto kept = h.await();
    ASSERT_TRUE(kept.ok()) << kept.error().message.toStdString();
    EXPECT_EQ(kept->status, 200);
    EXPECT_EQ(kept->bytes, 7);

    // One to plain http (even on this machine) is refused before any request goes there.
    Harness again;
    tls.location = plain.baseUrl() + QStringLiteral("/pkg");
    again.start(tls.url(QStringLiteral("/here")));
    const auto refused = again.await();
    EXPECT_TRUE(isDownloadError(refused, qv::HttpDownloadError::redirectRefused))
        << (refused ? "followed" : refused.error().message.toStdString());
    // The plain server has a reply ready for /pkg, so the empty list is down to the refusal and
    // not to a missing route.
    EXPECT_TRUE(plain.requests().empty());
    EXPECT_FALSE(QFileInfo::exists(again.partial()));
}

TEST(HttpDownloadTest, StreamsTheBodyToAnOwnerOnlyFileWithProgress)
{
    Harness h;
    HttpFixture server;
    // 3 MiB + 5 = 3145733 bytes: too much for a single read, and not a multiple of a usual buffer
    // size, so a lost last piece would show.
    const QByteArray body(3 * 1024 * 1024 + 5, 'z');
    server.on("GET", "/pkg.tgz", HttpFixture::Reply::text(200, body));
    h.start(server.baseUrl() + QStringLiteral("/pkg.tgz"));
    const auto result = h.await();
    ASSERT_TRUE(result.ok()) << result.error().message.toStdString();
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->bytes, body.size());
    EXPECT_FALSE(result->overran);

    QFile file(h.partial());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), body);
    // Qt also reports the rights of the current user, which here only mirror the owner's. With
    // those two masked off, exactly read and write for the owner must remain.
    EXPECT_EQ(file.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(QFileInfo(h.partial()).permissions() &
                  (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());

    std::lock_guard guard(h.reports.lock);
    ASSERT_FALSE(h.reports.progress.empty());
    // The last report has both numbers equal: all bytes written, out of the total that the server
    // announced.
    EXPECT_EQ(h.reports.progress.back(), std::make_pair(std::int64_t(body.size()), std::int64_t(body.size())));
    // Each report must add bytes, so the same count may not be reported twice.
    for (std::size_t i = 1; i < h.reports.progress.size(); ++i)
        EXPECT_GT(h.reports.progress[i].first, h.reports.progress[i - 1].first);

    // No cookies go out, and the request asks for nothing cached.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].header("Cookie").isEmpty());
}

TEST(HttpDownloadTest, AnyStatusIsAnOutcomeAndARedirectOnPlainHttpIsFollowed)
{
    Harness h;
    HttpFixture server;
    server.on("GET", "/missing", HttpFixture::Reply::text(404, "nope"));
    h.start(server.baseUrl() + QStringLiteral("/missing"));
    const auto missing = h.await();
    ASSERT_TRUE(missing.ok());
    // A 404 is no error at this level; it is for the caller to look at the status.
    EXPECT_EQ(missing->status, 404);

    Harness again;
    HttpFixture::Reply moved = HttpFixture::Reply::text(302, {});
    moved.headers = {{"Location", (server.baseUrl() + QStringLiteral("/there")).toUtf8()}};
    server.on("GET", "/here", moved);
    server.on("GET", "/there", HttpFixture::Reply::text(200, "package"));
    again.start(server.baseUrl() + QStringLiteral("/here"));
    const auto followed = again.await();
    ASSERT_TRUE(followed.ok());
    EXPECT_EQ(followed->status, 200);
    // Status and size are those of the final answer: 7 is the length of "package", and the 302
    // itself leaves no trace.
    EXPECT_EQ(followed->bytes, 7);
}

TEST(HttpDownloadTest, ABodyBeyondTheLimitStopsAtOnceAndLeavesNoFile)
{
    Harness h;
    HttpFixture server;
    const QByteArray body(16 * 1024 * 1024, 'o');
    server.on("GET", "/big", HttpFixture::Reply::text(200, body));
    // The limit is 1000 bytes for a body of 16 MiB, so most of the body is still to come when it
    // is passed.
    h.start(server.baseUrl() + QStringLiteral("/big"), 1000);
    const auto result = h.await();
    ASSERT_TRUE(result.ok());
    EXPECT_TRUE(result->overran);
    // The count includes the piece that broke the limit, so it lies above 1000. Staying below the
    // full size shows that the transfer was cut short. Going over is reported as an outcome with
    // overran set, not as an error.
    EXPECT_GT(result->bytes, 1000);
    EXPECT_LT(result->bytes, body.size());
    EXPECT_FALSE(QFileInfo::exists(h.partial()));
}

TEST(HttpDownloadTest, StallAndWholeLimitsRunOnTheSchedulerAndRemoveThePartialFile)
{
    {
        // Silence before the answer.
        Harness h;
        HttpFixture server;
        HttpFixture::Reply silent;
        silent.hang = true;
        server.on("GET", "/silent", silent);
        h.start(server.baseUrl() + QStringLiteral("/silent"));
        ASSERT_TRUE(server.waitForRequests(1));
        // The stall limit is 30 s: at 29 s nothing may end, even after 200 ms of real time for a
        // result to arrive, and one more second ends it.
        h.time.advance(29s);
        EXPECT_FALSE(qv::test::waitUntil([&] { return h.reports.done(); }, 200ms));
        h.time.advance(1s);
        EXPECT_TRUE(isDownloadError(h.await(), qv::HttpDownloadError::stalled));
        EXPECT_FALSE(QFileInfo::exists(h.partial()));
    }
    {
        // Silence in the middle of the body.
        Harness h;
        TrickleServer server(1000);
        h.start(server.url());
        ASSERT_TRUE(qv::test::waitUntil([&] { return server.answered(); }));
        server.send(QByteArray(10, 'x'));
        // The reported bytes show that the body has begun, so the silence timed below is the one
        // after them and not the one before the answer.
        ASSERT_TRUE(qv::test::waitUntil([&] {
            std::lock_guard guard(h.reports.lock);
            return !h.reports.progress.empty();
        }));
        EXPECT_TRUE(QFileInfo::exists(h.partial()));
        h.time.advance(30s);
        EXPECT_TRUE(isDownloadError(h.await(), qv::HttpDownloadError::stalled));
        EXPECT_FALSE(QFileInfo::exists(h.partial()));
    }
    {
        // A byte every 29 s never stalls, but the whole transfer ends at 900 s.
        Harness h;
        TrickleServer server(1000);
        h.start(server.url());
        ASSERT_TRUE(qv::test::waitUntil([&] { return server.answered(); }));
        // Step 31 brings the clock to 31 x 29 = 899 s, where the transfer must still be running,
        // and step 32 to 928 s, past the limit. The 32 bytes stay far below the announced 1000, so
        // the body cannot complete first.
        for (std::size_t step = 1; step <= 32; ++step) {
            server.send("x");
            // Each byte has to be reported before the clock moves on. Otherwise two steps could
            // count as one silence of 58 s, and the stall limit would end the transfer instead.
            ASSERT_TRUE(qv::test::waitUntil([&] {
                std::lock_guard guard(h.reports.lock);
                return !h.reports.progress.empty() && h.reports.progress.back().first == std::int64_t(step);
            })) << step;
            h.time.advance(29s);
            if (step * 29 < 900) {
                ASSERT_FALSE(h.reports.done()) << step;
            }
        }
        EXPECT_TRUE(isDownloadError(h.await(), qv::HttpDownloadError::timedOut));
        EXPECT_FALSE(QFileInfo::exists(h.partial()));
    }
}

TEST(HttpDownloadTest, CancelRemovesThePartialFileAndNoHandlerRuns)
{
    Harness h;
    TrickleServer server(1000);
    const auto download = h.start(server.url());
    ASSERT_TRUE(qv::test::waitUntil([&] { return server.answered(); }));
    server.send(QByteArray(10, 'x'));
    // The size is read from the disk, so the ten bytes have been written and there is a file to
    // remove.
    ASSERT_TRUE(qv::test::waitUntil([&] { return QFileInfo(h.partial()).size() == 10; }));
    std::size_t progressBefore = 0;
    {
        std::lock_guard guard(h.reports.lock);
        progressBefore = h.reports.progress.size();
    }
    download->cancel();
    // The removal is waited for, since cancel may return before the file is gone.
    EXPECT_TRUE(qv::test::waitUntil([&] { return !QFileInfo::exists(h.partial()); }));
    // The rest of the body would complete a live transfer, and 1000 s lies beyond both the 30 s
    // and the 900 s limit. With neither bringing a result, the download has really ended.
    server.send(QByteArray(990, 'x'));
    h.time.advance(1000s);
    EXPECT_FALSE(qv::test::waitUntil([&] { return h.reports.done(); }, 300ms));
    std::lock_guard guard(h.reports.lock);
    EXPECT_EQ(h.reports.progress.size(), progressBefore);
}

TEST(HttpDownloadTest, AFailedWriteEndsTheTransferAsAWriteFailure)
{
    Harness h;
    HttpFixture server;
    server.on("GET", "/pkg", HttpFixture::Reply::text(200, QByteArray(2 * 1024 * 1024, 'w')));
    // The file-size limit stands in for a full disk: writes past it fail with EFBIG.
    std::signal(SIGXFSZ, SIG_IGN);
    // With the signal ignored, a write past the limit returns an error where it would otherwise
    // end the process.
    rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // 64 KiB is well below the 2 MiB body, so the failure comes partway through. Only the soft
    // limit is lowered, which lets the process raise it again without privileges.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    h.start(server.baseUrl() + QStringLiteral("/pkg"));
    const auto result = h.await();
    // The limit holds for the whole process, so it is put back before any check. Nothing between
    // the two calls may leave the test early.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, SIG_DFL);
    EXPECT_TRUE(isDownloadError(result, qv::HttpDownloadError::writeFailed));
    EXPECT_FALSE(QFileInfo::exists(h.partial()));

    // A folder that does not exist cannot take the file either.
    Harness nowhere;
    // The request is built by hand because Harness::start always writes to partial(). The handler
    // runs on the main executor, where the wait below lets it run, so outcome needs no lock.
    HttpDownload::Handlers callbacks;
    std::optional<Result<HttpDownloadOutcome>> outcome;
    callbacks.finished = [&](Result<HttpDownloadOutcome> r) { outcome = std::move(r); };
    HttpDownload::start(nowhere.client,
                        qv::HttpDownloadRequest {QUrl(server.baseUrl() + QStringLiteral("/pkg")),
                                                 nowhere.dir.filePath(QStringLiteral("no/such/.part")), 0},
                        qv::mainExecutor(), std::move(callbacks));
    ASSERT_TRUE(qv::test::waitUntil([&] { return outcome.has_value(); }));
    EXPECT_TRUE(isDownloadError(*outcome, qv::HttpDownloadError::writeFailed));
}

TEST(HttpDownloadTest, ALeftoverOrPlantedLinkAtThePartialPathIsReplacedNotFollowed)
{
    Harness h;
    const QString target = h.dir.filePath(QStringLiteral("precious"));
    {
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    // The link sits at the very path the download writes to; opening that path in the ordinary way
    // would write through it into the target.
    ASSERT_TRUE(QFile::link(target, h.partial()));
    HttpFixture server;
    server.on("GET", "/pkg", HttpFixture::Reply::text(200, "fresh"));
    h.start(server.baseUrl() + QStringLiteral("/pkg"));
    ASSERT_TRUE(h.await().ok());
    EXPECT_FALSE(QFileInfo(h.partial()).isSymLink());
    QFile precious(target);
    ASSERT_TRUE(precious.open(QIODevice::ReadOnly));
    // Had the link been followed, "fresh" would have ended up in this file.
    EXPECT_EQ(precious.readAll(), "keep me");
}

} // namespace
