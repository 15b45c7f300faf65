#include "platform/base/TerminationSignals.h"
#include "tools/devserver/DevServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorvane-devserver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local stand-in for the Quorvane service, on 127.0.0.1."));
    parser.addHelpOption();
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("TCP port (0 picks a free one)."),
                                  QStringLiteral("port"), QStringLiteral("8787"));
    parser.addOption(portOption);
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    if (!ok || port > 65535) {
        std::fprintf(stderr, "devserver: invalid port %s\n", qPrintable(parser.value(portOption)));
        return 2;
    }

    qv::quitOnTerminationSignals();
    qv::devserver::DevServer server;
    if (!server.listen(quint16(port))) {
        std::fprintf(stderr, "devserver: cannot listen on 127.0.0.1:%u: %s\n", port, qPrintable(server.errorString()));
        return 1;
    }
    qv::devserver::DevServer::log(QStringLiteral("listening on http://127.0.0.1:%1").arg(server.port()));
    const int code = app.exec();
    qv::devserver::DevServer::log(QStringLiteral("stopped"));
    return code;
}
