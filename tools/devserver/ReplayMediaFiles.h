#pragma once

#include "tools/net/HttpServer.h"

#include <QString>

namespace qv::devserver {

// Serves the files of one directory (given at start) as replay media, with byte ranges, as a
// media server does: players seek by asking for ranges. Only regular files inside the directory,
// by plain names, are served, read as the player takes them.
class ReplayMediaFiles final {
public:
    void setDirectory(const QString &directory) { directory_ = directory; }

    net::HttpServerResponse serve(const net::HttpServerRequest &request, const QString &name) const;

private:
    QString directory_;
};

} // namespace qv::devserver
