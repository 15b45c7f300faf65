/*
 * Finds, fetches and tidies the package of the current offer, keeping the state machine and the
 * surfaces in step with it. startDownload creates a downloader whose callbacks return to
 * onProgress, onSuccess or onFailure, each carrying the generation it was started with. Cancelling
 * or starting again raises that number, so late callbacks from an older attempt change nothing.
 * The downloader, the state machine and the finished file's path live in the manager's state,
 * where the install part picks up the path.
 */
#include "app/Update/AppUpdateDownloadPart.h"

#include "app/Update/AppUpdateDownloader.h"
#include "app/Update/AppUpdateInstallPart.h"
#include "app/Update/AppUpdateLogic.h"
#include "app/Update/AppUpdateManager.h"
#include "platform/base/SerialQueue.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

AppUpdateDownloadPart::AppUpdateDownloadPart(AppUpdateManager &manager)
    : manager_(manager)
{}

std::optional<QString> AppUpdateDownloadPart::updatesDirectory() const
{
    const auto &support = manager_.environment().applicationSupport;
    if (!support)
        return std::nullopt;
    return *support + QStringLiteral("/updates");
}

std::optional<QString> AppUpdateDownloadPart::packagePath(const AppUpdatePayload &payload) const
{
    const auto updates = updatesDirectory();
    const auto version = AppUpdateLogic::sanitizedFileName(payload.latestVersion);
    const auto file = AppUpdateLogic::sanitizedFileName(payload.fileName);
    // Version and file name come from the payload and become path components, so one refused name
    // refuses the whole path. If "2.1.0" and "app.tgz" pass unchanged and the support directory is
    // /data, the result is /data/updates/2.1.0/app.tgz.
    if (!updates || !version || !file)
        return std::nullopt;
    return *updates + QLatin1Char('/') + *version + QLatin1Char('/') + *file;
}

std::optional<QString> AppUpdateDownloadPart::existingDownload(const AppUpdatePayload &payload)
{
    if (!AppUpdateLogic::shouldPreDownload(payload, QLatin1String(AppUpdateLogic::kPlatform)))
        return std::nullopt;
    const auto path = packagePath(payload);
    if (!path)
        return std::nullopt;
    const QFileInfo info(*path);
    if (!info.exists() || info.isDir())
        return std::nullopt;
    const std::int64_t size = info.size();
    // The size comparison is cheap and spares hashing a file that cannot match. The digest is
    // computed here on the calling thread, not on the verification queue.
    if (size == payload.sizeBytes) {
        if (AppUpdateLogic::verifySHA256(*path, payload.sha256))
            return path;
        manager_.log(QStringLiteral("app-update: 已下载包 sha256 校验失败,删除重下"));
    } else {
        manager_.log(QStringLiteral("app-update: 已下载包大小不符(") + QString::number(size) + QStringLiteral(" != ") +
                     QString::number(payload.sizeBytes) + QStringLiteral("),删除重下"));
    }
    // Reached after a wrong size as well as a wrong digest, so the rejected file is not considered
    // again on the next call.
    QFile::remove(*path);
    return std::nullopt;
}

void AppUpdateDownloadPart::refuse(const QString &reason, const QString &type)
{
    // The caller must have checked that the payload and the state machine exist; both are
    // dereferenced here. No transfer has begun at this point, so the download generation stays as
    // it was.
    AppUpdateState &state = manager_.state();
    state.stateMachine->fail(reason);
    manager_.environment().report(reason, type,
                                  {{"version", state.payload->latestVersion.toStdString()}, {"op", "download"}});
    manager_.surfaces().promptOrUpdateForce();
}

void AppUpdateDownloadPart::startDownload()
{
    AppUpdateState &state = manager_.state();
    if (!state.payload || !state.stateMachine || !state.stateMachine->canPreDownload())
        return;
    // The callbacks carry this copy, so they go on describing the package that was requested even
    // if the state's payload is replaced meanwhile.
    const AppUpdatePayload payload = *state.payload;
    const QUrl url(payload.packageUrl, QUrl::StrictMode);
    // A relative address such as "pkg/app.tgz" can be a valid QUrl yet has neither scheme nor
    // host, hence the separate tests.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) {
        refuse(QStringLiteral("安装包地址不合法"), QStringLiteral("UpdatePackageURLError"));
        return;
    }
    const auto destination = packagePath(payload);
    if (!destination) {
        refuse(QStringLiteral("安装包文件名不合法"), QStringLiteral("UpdatePackageNameError"));
        return;
    }
    auto downloader = std::make_unique<AppUpdateDownloader>(manager_.environment().services.http, *destination,
                                                            payload.sizeBytes, payload.sha256);
    // Raised after the refusals above, so it numbers attempts that really start. The three
    // callbacks capture the value and are compared against the state when they run.
    const std::int64_t generation = ++state.downloadGeneration;
    QPointer<AppUpdateManager> guard(&manager_);
    downloader->onProgress = [guard, generation, payload](std::int64_t downloaded, std::int64_t total) {
        if (guard)
            guard->download().onProgress(generation, payload, downloaded, total);
    };
    downloader->onSuccess = [guard, generation, payload](const QString &filePath) {
        if (guard)
            guard->download().onSuccess(generation, payload, filePath);
    };
    downloader->onFailure = [guard, generation, payload](const AppUpdateDownloadError &error) {
        if (guard)
            guard->download().onFailure(generation, payload, error);
    };
    // Replacing an earlier downloader destroys it, and its destructor cancels its transfer. The
    // new one is stored before start so that the state owns it for the whole attempt.
    state.downloader = std::move(downloader);
    state.downloader->start(url);
}

void AppUpdateDownloadPart::onProgress(std::int64_t generation, const AppUpdatePayload &payload,
                                       std::int64_t downloaded, std::int64_t total)
{
    AppUpdateState &state = manager_.state();
    // Drops progress from a superseded attempt, and progress arriving after cancelActiveDownload
    // has removed the state machine.
    if (generation != state.downloadGeneration || !state.stateMachine)
        return;
    state.stateMachine->update(downloaded, total);
    if (manager_.surfaces().manualWindowOpen())
        manager_.surfaces().manualDownloading(payload, downloaded, total);
}

void AppUpdateDownloadPart::onSuccess(std::int64_t generation, const AppUpdatePayload &payload, const QString &filePath)
{
    AppUpdateState &state = manager_.state();
    if (generation != state.downloadGeneration || !state.stateMachine)
        return;
    // This destroys the downloader whose callback is still running. That works because its finish
    // runs a local copy of the handler, which holds the payload, and the path belongs to data that
    // outlives the downloader.
    state.downloader.reset();
    // Must be set before beginAutomaticInstall below, which returns without doing anything when no
    // path is stored.
    state.downloadedFilePath = filePath;
    state.stateMachine->complete(filePath);
    // The folder kept is the one packagePath used for this version, so the new package survives.
    // The empty default does not come into play: startDownload has already obtained a path from
    // the same version string.
    cleanupOtherVersions(AppUpdateLogic::sanitizedFileName(payload.latestVersion).value_or(QString()));
    manager_.log(QStringLiteral("app-update: 下载完成并校验通过 ") + filePath);
    AppUpdateSurfaces &surfaces = manager_.surfaces();
    // An open manual window means the user is waiting for this update, so installation goes
    // straight on. Otherwise a forced update refreshes its alert and an ordinary one prompts.
    if (surfaces.manualWindowOpen())
        manager_.install().beginAutomaticInstall(payload);
    else if (payload.hasUpdate && payload.force)
        surfaces.updateForceAlert();
    else
        surfaces.promptNowOrLater();
}

void AppUpdateDownloadPart::onFailure(std::int64_t generation, const AppUpdatePayload &payload,
                                      const AppUpdateDownloadError &error)
{
    AppUpdateState &state = manager_.state();
    if (generation != state.downloadGeneration || !state.stateMachine)
        return;
    state.downloader.reset();
    const QString description = error.errorDescription();
    manager_.log(QStringLiteral("app-update: 下载失败 ") + description);
    manager_.environment().report(QStringLiteral("更新包下载失败:") + description, error.typeName(),
                                  {{"version", payload.latestVersion.toStdString()}, {"op", "download"}});
    // The state machine is failed before the surfaces are called, so that what they show can
    // follow the failed phase.
    state.stateMachine->fail(description);
    AppUpdateSurfaces &surfaces = manager_.surfaces();
    if (surfaces.manualWindowOpen())
        surfaces.manualFailed(QStringLiteral("更新包下载失败"), description + QStringLiteral("。请重试。"));
    else
        surfaces.promptOrUpdateForce();
}

void AppUpdateDownloadPart::cancelActiveDownload()
{
    AppUpdateState &state = manager_.state();
    // Raised first, so callbacks already queued for the main thread no longer match when they run.
    ++state.downloadGeneration;
    if (state.downloader)
        state.downloader->cancel();
    state.downloader.reset();
    state.downloadedFilePath.reset();
    state.stateMachine.reset();
}

void AppUpdateDownloadPart::cleanupOtherVersions(const QString &keep)
{
    const auto updates = updatesDirectory();
    if (!updates)
        return;
    // On the queue that moves packages into place, so a listing never races a move.
    AppUpdateDownloader::verifyQueue().async([directory = *updates, keep] {
        const QDir dir(directory);
        if (!dir.exists())
            return;
        // QDir::Hidden is left out, so dot-named partial files such as ".2.1.0.app.tgz.part" are
        // not listed and a running transfer keeps its file. QDir::System adds entries like broken
        // links on Unix.
        for (const QFileInfo &entry : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
            if (entry.fileName() == keep)
                continue;
            // A link to a directory is removed as a link; recursing into it would empty a folder
            // outside "updates".
            if (entry.isDir() && !entry.isSymLink())
                QDir(entry.absoluteFilePath()).removeRecursively();
            else
                QFile::remove(entry.absoluteFilePath());
        }
    });
}
