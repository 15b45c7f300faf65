#pragma once

#include "app/Update/AppUpdateDownloadError.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace qv {
class HttpClient;
class HttpDownload;
class SerialQueue;
} // namespace qv

// One attempt to fetch a package: streams it to a hidden owner-only file beside the version
// folders, then proves status, size and digest and renames it into place, all off the main thread.
// Exactly one of onSuccess and onFailure follows start(), on the main thread, unless cancel() or the
// downloader's destruction comes first.
class AppUpdateDownloader final : public QObject {
public:
    AppUpdateDownloader(qv::HttpClient &http, QString destination, std::int64_t expectedSize, QString expectedSHA256);
    ~AppUpdateDownloader() override;

    std::function<void(std::int64_t downloaded, std::int64_t total)> onProgress;
    std::function<void(const QString &filePath)> onSuccess;
    std::function<void(const AppUpdateDownloadError &error)> onFailure;

    void start(const QUrl &url);
    void cancel();

    // The partial file of a destination "…/updates/<version>/<file>": "…/updates/.<version>.<file>.part".
    static QString partialPathFor(const QString &destination);
    // Where the size check, the digest and the move run.
    static qv::SerialQueue &verifyQueue();

private:
    struct Shared;
    // Size check, digest and move of a completed transfer; nothing on success.
    static std::optional<AppUpdateDownloadError> settle(const Shared &shared);
    void finish(const std::shared_ptr<Shared> &shared, const QString *filePath, const AppUpdateDownloadError *error);

    qv::HttpClient &http_;
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<qv::HttpDownload> transfer_;
};
