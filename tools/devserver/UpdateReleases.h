#pragma once

#include "platform/base/Result.h"
#include "platform/base/SerialQueue.h"
#include "tools/net/HttpServer.h"
#include "tools/net/ObjectThread.h"

#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>
#include <optional>

class QFile;

namespace qv::devserver {

// The release the dev server offers to the client's update check, and its package, served under
// /__dev/update/. Packages come only from the server's update folder: the one it is given
// (--update-dir), else one it makes in the system's temporary folder and removes when it stops. A
// release is a JSON object given at start (--update-release) or by POST /__dev/update/release:
// "packageFile", a regular file of at most kMaxPackageBytes in that folder, by its name or its path
// (a release given at start may name one elsewhere, which is then copied into the folder),
// "version", "force", "blockedNotice", "notes" and optionally "sizeBytes" and "sha256", which then
// override the file's own. A posted package is hashed on a thread of its own and the release
// offered, and answered, once that is done. Without a release the running version is the latest.
class UpdateReleases final {
public:
    static constexpr qint64 kMaxPackageBytes = qint64(1) << 30;

    // Answers are given on `owner`'s thread, the server's.
    explicit UpdateReleases(QObject &owner);

    // Takes packages from `folder` from now on, made when missing; an error message when it cannot.
    std::optional<QString> setFolder(const QString &folder);
    const QString &folder() const { return folder_; }
    // The release given at start, offered once its package is read; an error message when it cannot
    // be offered.
    std::optional<QString> setRelease(const QByteArray &json);

    // GET /api/v1/app/update?platform=…&version=…
    net::HttpServerResponse check(const net::HttpServerRequest &request) const;
    // POST /__dev/update/release
    void postRelease(const net::HttpServerRequest &request, net::HttpServer::Reply reply);
    // GET /__dev/update/<file>
    net::HttpServerResponse servePackage(const QString &name) const;

private:
    struct Release {
        QString packageFile; // its canonical path, in the folder
        QString fileName;
        QString version;
        bool force = false;
        QString blockedNotice;
        QString notes;
        std::optional<std::int64_t> announcedBytes; // in place of the file's own
        std::optional<QString> announcedSha256;
        std::int64_t fileBytes = 0;
        QString fileSha256;

        std::int64_t sizeBytes() const { return announcedBytes.value_or(fileBytes); }
        QString sha256() const { return announcedSha256.value_or(fileSha256); }
    };
    // A release as asked for, with its package opened and not read yet.
    struct Asked {
        Release release;
        std::shared_ptr<QFile> package;
    };
    // The release the text asks for; `elsewhere` takes a package outside the folder too (as
    // `release.packageFile` stays empty until it is copied in).
    Result<Asked, QString> parse(const QByteArray &json, bool elsewhere) const;
    // Reads the whole package into the release's size and digest, writing it to `copy` when given.
    static std::optional<QString> read(Asked &asked, QIODevice *copy);

    std::optional<Release> release_;
    std::optional<QTemporaryDir> ownFolder_;
    QString folder_; // canonical
    net::ObjectThread home_;
    SerialQueue reader_ {QStringLiteral("devserver.update.read")}; // last: it ends before the rest
};

} // namespace qv::devserver
