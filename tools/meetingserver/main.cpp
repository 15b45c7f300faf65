#include "tools/meetingserver/MeetingAdmin.h"
#include "tools/meetingserver/MeetingServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <optional>

namespace {

// The option's value, else the environment's, else the default; nothing when it is no port number.
std::optional<std::uint16_t> portOption(const QCommandLineParser &parser, const QString &option, const char *variable,
                                        const QString &fallback)
{
    QString text = parser.value(option);
    if (text.isEmpty())
        text = qEnvironmentVariable(variable, fallback);
    bool ok = false;
    const uint port = text.toUInt(&ok);
    if (!ok || port > 65535) {
        std::fprintf(stderr, "meetingserver: invalid port %s\n", qPrintable(text));
        return std::nullopt;
    }
    return std::uint16_t(port);
}

} // namespace

// The local socket meeting server: `--port N` or QUORVANE_MEETING_PORT (default 7890), its admin
// API on `--admin-port N` or QUORVANE_MEETING_ADMIN_PORT (default 7891); the join tokens' secret
// from QUORVANE_MEETING_SECRET (the development secret otherwise; never printed).
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption(
        {QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0: any free one)."), QStringLiteral("port")});
    parser.addOption({QStringLiteral("admin-port"), QStringLiteral("Admin API port on 127.0.0.1 (0: any free one)."),
                      QStringLiteral("port")});
    parser.process(app);
    const auto port = portOption(parser, QStringLiteral("port"), "QUORVANE_MEETING_PORT", QStringLiteral("7890"));
    const auto adminPort =
        portOption(parser, QStringLiteral("admin-port"), "QUORVANE_MEETING_ADMIN_PORT", QStringLiteral("7891"));
    if (!port || !adminPort)
        return 2;
    qv::meetingserver::MeetingServer server;
    if (!server.listen(*port)) {
        std::fprintf(stderr, "meetingserver: cannot listen on 127.0.0.1:%u\n", unsigned(*port));
        return 1;
    }
    qv::meetingserver::MeetingAdmin admin(server);
    if (!admin.listen(*adminPort)) {
        std::fprintf(stderr, "meetingserver: cannot listen on 127.0.0.1:%u for the admin API\n", unsigned(*adminPort));
        return 1;
    }
    std::printf("meetingserver listening on 127.0.0.1:%u, admin API on 127.0.0.1:%u\n", unsigned(server.port()),
                unsigned(admin.port()));
    std::fflush(stdout);
    return app.exec();
}
