#pragma once

#include "tools/net/HttpServer.h"

#include <QByteArray>
#include <QString>

namespace qv::devserver {

// The classroom's brand picture: a 1920 x 1080 JPEG drawn here, its version the SHA-256 of its
// bytes, its address on the host the request came to. POST /__dev/classroom/background draws the
// next one, so a client sees the picture change.
class ClassroomBackground final {
public:
    ClassroomBackground();

    // GET /api/v1/classroom/background
    net::HttpServerResponse meta(const net::HttpServerRequest &request) const;
    // GET kPicturePath
    net::HttpServerResponse picture() const;
    // POST /__dev/classroom/background: the next picture; answers its version.
    net::HttpServerResponse next();

    static constexpr const char *kPicturePath = "/static/classroom/host-background.jpg";

private:
    void draw();

    int generation_ = 0;
    QByteArray jpeg_;
    QString version_;
};

} // namespace qv::devserver
