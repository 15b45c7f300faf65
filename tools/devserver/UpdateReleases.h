#pragma once

#include "tools/net/HttpServer.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace qv::devserver {

// The release the dev server offers to the client's update check, and its package, served under
// /__dev/update/. Given at start (--update-release) or by POST /__dev/update/release, as a JSON
// object: "packageFile" (a path on this machine), "version", "force", "blockedNotice", "notes" and
// optionally "sizeBytes" and "sha256", which then override the file's own. Without a release the
// running version is the latest.
class UpdateReleases final {
public:
    // The release from its JSON text; an error message when it cannot be offered.
    std::optional<QString> setRelease(const QByteArray &json);

    // GET /api/v1/app/update?platform=…&version=…
    net::HttpServerResponse check(const net::HttpServerRequest &request) const;
    // POST /__dev/update/release
    net::HttpServerResponse postRelease(const net::HttpServerRequest &request);
    // GET /__dev/update/<file>
    net::HttpServerResponse servePackage(const QString &name) const;

private:
    struct Release {
        QString packageFile;
        QString fileName;
        QString version;
        bool force = false;
        QString blockedNotice;
        QString notes;
        std::int64_t sizeBytes = 0;
        QString sha256;
    };
    std::optional<Release> release_;
};

} // namespace qv::devserver
