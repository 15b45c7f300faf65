#include "tools/meetingserver/MeetingServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

// The local socket meeting server: `--port N` or QUORVANE_MEETING_PORT (default 7890); the join
// tokens' secret from QUORVANE_MEETING_SECRET (the development secret otherwise; never printed).
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption(
        {QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0: any free one)."), QStringLiteral("port")});
    parser.process(app);
    QString portText = parser.value(QStringLiteral("port"));
    if (portText.isEmpty())
        portText = qEnvironmentVariable("QUORVANE_MEETING_PORT", QStringLiteral("7890"));
    bool ok = false;
    const uint port = portText.toUInt(&ok);
    if (!ok || port > 65535) {
        std::fprintf(stderr, "meetingserver: invalid port %s\n", qPrintable(portText));
        return 2;
    }
    qv::meetingserver::MeetingServer server;
    if (!server.listen(std::uint16_t(port))) {
        std::fprintf(stderr, "meetingserver: cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    std::printf("meetingserver listening on 127.0.0.1:%u\n", unsigned(server.port()));
    std::fflush(stdout);
    return app.exec();
}
