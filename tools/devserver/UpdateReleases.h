#pragma once

#include "platform/base/Result.h"
#include "platform/base/SerialQueue.h"
#include "tools/net/HttpServer.h"
#include "tools/net/ObjectThread.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

class QFile;

namespace qv::devserver {

// The release the dev server offers to the client's update check, and its package, served under
// /__dev/update/. A release is a JSON object: "packageFile", "version", "force", "blockedNotice",
// "notes" and optionally "sizeBytes" and "sha256", which then override the file's own. Its package
// is a regular file of at most kMaxPackageBytes: anywhere for a release given at start
// (--update-release); for one posted to POST /__dev/update/release, in the server's update folder
// (--update-dir), by its name or its path, and read and hashed on a thread of its own before the
// release is offered and answered. Without a release the running version is the latest.
class UpdateReleases final {
public:
    static constexpr qint64 kMaxPackageBytes = qint64(1) << 30;

    // Answers are given on `owner`'s thread, the server's.
    explicit UpdateReleases(QObject &owner);

    // Takes posted packages from `folder`, made when missing; an error message when it cannot.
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
        QString packageFile; // its canonical path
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
    // The release the text asks for; `anywhere` takes a package outside the folder too.
    Result<Asked, QString> parse(const QByteArray &json, bool anywhere) const;
    // Reads the whole package into the release's size and digest.
    static std::optional<QString> read(Asked &asked);

    std::optional<Release> release_;
    QString folder_; // canonical; empty: none was given
    net::ObjectThread home_;
    SerialQueue reader_ {QStringLiteral("devserver.update.read")}; // last: it ends before the rest
};

} // namespace qv::devserver
