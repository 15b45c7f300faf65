/*
 * Streams a package into a partial file, checks it and renames it to its destination, then tells
 * the owner the outcome on the main thread. start hands the transfer two handlers; when the
 * transfer ends, its result is mapped to an error or goes through settle on the verification
 * queue, and finish delivers it. Both sides hold the Shared block, so queue work can complete
 * after the downloader is gone. Its finished flag decides between cancel and finish: whichever
 * sets it first wins, and the other does nothing.
 */
#include "app/Update/AppUpdateDownloader.h"

#include "app/Update/AppUpdateLogic.h"
#include "platform/base/HttpDownload.h"
#include "platform/base/Paths.h"
#include "platform/base/SerialQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>

// What the verification queue reads; the downloader may be gone by the time it runs.
struct AppUpdateDownloader::Shared {
    QString destination;
    QString partial;
    // Zero or less means the size is unknown: settle then skips the size comparison and relies on
    // the digest check.
    std::int64_t expectedSize = 0;
    QString expectedSHA256;
    // Atomic because the verification queue reads it while cancel or finish may be setting it on
    // another thread. It goes from false to true once and is not reset, so a downloader serves a
    // single attempt.
    std::atomic<bool> finished {false};
};

namespace {

// Removes a file or a whole directory at `path`; true when nothing is there afterwards.
bool removeEntry(const QString &path)
{
    // QFileInfo::exists follows links, so a dangling link counts as missing. The extra isSymLink
    // test makes sure such a link is removed too, as it would still occupy the path.
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path);
}

} // namespace

AppUpdateDownloader::AppUpdateDownloader(qv::HttpClient &http, QString destination, std::int64_t expectedSize,
                                         QString expectedSHA256)
    : http_(http)
    , shared_(std::make_shared<Shared>())
{
    shared_->destination = std::move(destination);
    shared_->partial = partialPathFor(shared_->destination);
    shared_->expectedSize = expectedSize;
    shared_->expectedSHA256 = std::move(expectedSHA256);
}

AppUpdateDownloader::~AppUpdateDownloader()
{
    // After this no handler runs for a pending result, because finished is set and the guards
    // become null.
    cancel();
}

QString AppUpdateDownloader::partialPathFor(const QString &destination)
{
    const QFileInfo file(destination);
    const QFileInfo versionDir(file.absolutePath());
    // For /data/updates/2.1.0/app.tgz this gives /data/updates/.2.1.0.app.tgz.part. Lying outside
    // the version folder, it is untouched when that folder is removed, and the leading dot hides
    // it from the cleanup listing.
    return versionDir.absolutePath() + QStringLiteral("/.") + versionDir.fileName() + QLatin1Char('.') +
           file.fileName() + QStringLiteral(".part");
}

qv::SerialQueue &AppUpdateDownloader::verifyQueue()
{
    static auto *queue = new qv::SerialQueue(QStringLiteral("quorvane.update.download")); // outlives every download
    return *queue;
}

void AppUpdateDownloader::start(const QUrl &url)
{
    const auto shared = shared_;
    const QString updatesDir = QFileInfo(shared->partial).absolutePath();
    QPointer<AppUpdateDownloader> guard(this);
    if (!qv::paths::ensureDirectory(updatesDir)) {
        const auto error = AppUpdateDownloadError::moveFailedOf(QStringLiteral("无法创建目录 ") + updatesDir);
        qv::onMain(this, [guard, shared, error] { guard->finish(shared, nullptr, &error); });
        return;
    }
    qv::HttpDownload::Handlers handlers;
    handlers.progress = [guard, shared](std::int64_t written, std::int64_t expected) {
        // The payload's size takes precedence over what the transfer announces. If neither is
        // known, say 0 here and -1 from the transfer, the total becomes 0 rather than negative.
        const std::int64_t total =
            shared->expectedSize > 0 ? shared->expectedSize : std::max<std::int64_t>(0, expected);
        qv::onMain([guard, shared, written, total] {
            if (guard && !shared->finished && guard->onProgress)
                guard->onProgress(written, total);
        });
    };
    handlers.finished = [guard, shared](qv::Result<qv::HttpDownloadOutcome> result) {
        // A cancelled attempt stops here, before any check or move, so it cannot place a file at
        // the destination.
        if (shared->finished)
            return;
        std::optional<AppUpdateDownloadError> error;
        if (!result) {
            const qv::Error &failure = result.error();
            // A failed write to disk is a local storage problem, so it is reported as moveFailed,
            // while other failures keep the network layer's domain and text.
            if (failure.domain == QLatin1String(qv::kHttpDownloadErrorDomain) &&
                failure.code == std::int64_t(qv::HttpDownloadError::writeFailed))
                error = AppUpdateDownloadError::moveFailedOf(failure.message);
            else
                error = AppUpdateDownloadError::transferOf(failure.domain, failure.message);
        } else if (result->overran) {
            error = AppUpdateDownloadError::sizeMismatchOf(shared->expectedSize, result->bytes);
        } else if (result->status != 0 && (result->status < 200 || result->status > 299)) {
            // The partial file may hold an error page's body instead of a package, so it is
            // dropped. A status of 0 does not count as a failure here and goes on to settle.
            QFile::remove(shared->partial);
            error = AppUpdateDownloadError::badStatusOf(result->status);
        } else {
            error = settle(*shared);
        }
        qv::onMain([guard, shared, error] {
            if (!guard)
                return;
            // finish receives pointers into the shared block and this lambda's own copy of the
            // error; both stay alive for the duration of the call.
            if (error)
                guard->finish(shared, nullptr, &*error);
            else
                guard->finish(shared, &shared->destination, nullptr);
        });
    };
    transfer_ = qv::HttpDownload::start(http_, qv::HttpDownloadRequest {url, shared->partial, shared->expectedSize},
                                        verifyQueue(), std::move(handlers));
}

std::optional<AppUpdateDownloadError> AppUpdateDownloader::settle(const Shared &shared)
{
    Q_ASSERT(verifyQueue().isCurrent());
    const QFileInfo partial(shared.partial);
    if (!partial.isFile())
        return AppUpdateDownloadError::of(AppUpdateDownloadError::Kind::invalidResponse);
    const std::int64_t size = partial.size();
    if (shared.expectedSize > 0 && size != shared.expectedSize) {
        QFile::remove(shared.partial);
        return AppUpdateDownloadError::sizeMismatchOf(shared.expectedSize, size);
    }
    // The digest is taken from the partial file before the rename, so unverified bytes do not
    // appear under the destination name.
    if (!AppUpdateLogic::verifySHA256(shared.partial, shared.expectedSHA256)) {
        QFile::remove(shared.partial);
        return AppUpdateDownloadError::of(AppUpdateDownloadError::Kind::sha256Mismatch);
    }
    const QString folder = QFileInfo(shared.destination).absolutePath();
    // The steps run in order and stop at the first failure. The old destination has to go before
    // the rename, because QFile::rename does not overwrite an existing file.
    QString failure;
    if (!qv::paths::ensureDirectory(folder))
        failure = QStringLiteral("无法创建目录 ") + folder;
    else if (!removeEntry(shared.destination))
        failure = QStringLiteral("无法删除 ") + shared.destination;
    else if (QFile file(shared.partial); !file.rename(shared.destination))
        failure = file.errorString();
    if (!failure.isEmpty()) {
        QFile::remove(shared.partial);
        return AppUpdateDownloadError::moveFailedOf(failure);
    }
    return std::nullopt;
}

void AppUpdateDownloader::cancel()
{
    if (shared_->finished.exchange(true))
        return;
    if (transfer_)
        transfer_->cancel();
    transfer_.reset();
}

void AppUpdateDownloader::finish(const std::shared_ptr<Shared> &shared, const QString *filePath,
                                 const AppUpdateDownloadError *error)
{
    // Stops a result that was queued before cancel ran from reaching the owner afterwards.
    if (shared->finished.exchange(true))
        return;
    transfer_.reset();
    // The owner usually drops the downloader from inside its handler: run local copies.
    if (filePath) {
        if (const auto success = onSuccess)
            success(*filePath);
    } else if (error) {
        if (const auto failure = onFailure)
            failure(*error);
    }
}
