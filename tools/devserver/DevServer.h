#pragma once

#include "tools/net/HttpServer.h"

#include <QObject>

namespace qv::devserver {

// The local stand-in for the teaching service: answers the business API on 127.0.0.1 with demo
// data so the client runs end to end on one machine. Every request is logged.
class DevServer final : public QObject {
    Q_OBJECT
public:
    explicit DevServer(QObject *parent = nullptr);

    // The server's own log goes to standard output, never into the client's log file.
    static void log(const QString &line);

    bool listen(quint16 port);
    quint16 port() const { return http_.port(); }
    QString errorString() const { return http_.errorString(); }

private:
    void handle(const net::HttpServerRequest &request, net::HttpServer::Reply reply);

    net::HttpServer http_;
};

} // namespace qv::devserver
