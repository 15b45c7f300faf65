/*
 * Turns the command line into a running dev server and media relay, then hands control to Qt's
 * event loop. Options are parsed and checked first, so bad values end the program before any port
 * is opened. Then the HTTP server listens, the relay gets its settings, an update release is
 * loaded if one was given, and the relay listens last. The exit code is 2 for unusable arguments,
 * settings or release, 1 when a port cannot be had, and otherwise the event loop's own.
 */
#include "platform/base/TerminationSignals.h"
#include "tools/devserver/DevServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quorvane-devserver"));

    using qv::devserver::LiveKitSettings;
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Local stand-in for the Quorvane service, on 127.0.0.1."));
    parser.addHelpOption();
    // The default is a string because it takes the same path through toUInt as a typed value.
    QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("TCP port (0 picks a free one)."),
                                  QStringLiteral("port"), QStringLiteral("8787"));
    QCommandLineOption urlOption(
        QStringLiteral("livekit-url"),
        QStringLiteral("Room server URL handed out at join (env %1, default %2).")
            .arg(QLatin1String(LiveKitSettings::kUrlVariable), QLatin1String(LiveKitSettings::kDefaultUrl)),
        QStringLiteral("url"));
    QCommandLineOption keyOption(
        QStringLiteral("livekit-api-key"),
        QStringLiteral("Room server API key (env %1, default the room server's development key).")
            .arg(QLatin1String(LiveKitSettings::kApiKeyVariable)),
        QStringLiteral("key"));
    QCommandLineOption secretOption(
        QStringLiteral("livekit-api-secret"),
        QStringLiteral("Room server API secret (env %1, default the room server's development secret).")
            .arg(QLatin1String(LiveKitSettings::kApiSecretVariable)),
        QStringLiteral("secret"));
    QCommandLineOption relayPortOption(QStringLiteral("relay-port"),
                                       QStringLiteral("TCP port of the media relay (0 picks a free one)."),
                                       QStringLiteral("port"), QStringLiteral("8788"));
    QCommandLineOption withholdGopOption(
        QStringLiteral("relay-withhold-gop"),
        QStringLiteral("The media relay sends late receivers and resync requests no group of pictures."));
    QCommandLineOption stampVideoOption(
        QStringLiteral("relay-stamp-video"),
        QStringLiteral("The media relay logs when each video message came and went (steady-clock microseconds), for "
                       "benchmarks."));
    QCommandLineOption replayMediaOption(
        QStringLiteral("replay-media"), QStringLiteral("Directory served under /__dev/replay/media/ with byte ranges."),
        QStringLiteral("dir"));
    QCommandLineOption updateReleaseOption(
        QStringLiteral("update-release"),
        QStringLiteral("The release the update check offers, as JSON: packageFile, version, force, blockedNotice, "
                       "notes, and optionally sizeBytes and sha256 that override the file's."),
        QStringLiteral("json"));
    parser.addOptions({portOption, urlOption, keyOption, secretOption, relayPortOption, withholdGopOption,
                       stampVideoOption, replayMediaOption, updateReleaseOption});
    // Ends the program itself for --help or an unknown option, so the code below sees only options
    // declared above.
    parser.process(app);

    bool ok = false;
    const uint port = parser.value(portOption).toUInt(&ok);
    // toUInt refuses "abc" and "-1" but accepts 70000, hence the second test. Without it the later
    // cast to quint16 would wrap: 65536 would become 0, which picks any free port.
    if (!ok || port > 65535) {
        std::fprintf(stderr, "devserver: invalid port %s\n", qPrintable(parser.value(portOption)));
        return 2;
    }
    const uint relayPort = parser.value(relayPortOption).toUInt(&ok);
    if (!ok || relayPort > 65535) {
        std::fprintf(stderr, "devserver: invalid relay port %s\n", qPrintable(parser.value(relayPortOption)));
        return 2;
    }
    const auto liveKit = LiveKitSettings::read(
        [&](const char *name) -> std::optional<QString> {
            // The name asked for is used as the flag name as it stands, so a flag is found only if
            // an option of the same name was declared above.
            const QString flag = QString::fromLatin1(name);
            // isSet tells a flag that was not given from one given with an empty value; only the
            // former yields nullopt.
            return parser.isSet(flag) ? std::optional(parser.value(flag)) : std::nullopt;
        },
        QProcessEnvironment::systemEnvironment());
    if (!liveKit.ok()) {
        std::fprintf(stderr, "devserver: %s\n", qPrintable(liveKit.error().message));
        return 2;
    }

    // Set up before the server opens its port, so that the handling is in place for the whole time
    // it listens.
    qv::quitOnTerminationSignals();
    qv::devserver::DevServer server(liveKit.value());
    if (!server.listen(quint16(port))) {
        std::fprintf(stderr, "devserver: cannot listen on 127.0.0.1:%u: %s\n", port, qPrintable(server.errorString()));
        return 1;
    }
    // The relay gets its settings before it listens, so its first connection already meets them.
    // The option is a negative one, hence the inversion: without the flag, the group of pictures
    // is replayed.
    server.relay().setReplayGop(!parser.isSet(withholdGopOption));
    server.relay().setStampVideo(parser.isSet(stampVideoOption));
    // Without the option, value() gives an empty string, as the option declares no default.
    server.serveReplayMedia(parser.value(replayMediaOption));
    if (parser.isSet(updateReleaseOption)) {
        // offerUpdate returns a message on failure and nothing on success, so a set optional means
        // the release was refused. A release that was asked for but cannot be offered ends the
        // start instead of being skipped.
        if (const auto error = server.offerUpdate(parser.value(updateReleaseOption).toUtf8())) {
            std::fprintf(stderr, "devserver: %s\n", qPrintable(*error));
            return 2;
        }
    }
    if (!server.relay().listen(quint16(relayPort))) {
        std::fprintf(stderr, "devserver: cannot listen on 127.0.0.1:%u: %s\n", relayPort,
                     qPrintable(server.relay().errorString()));
        return 1;
    }
    qv::devserver::DevServer::log(QStringLiteral("room server %1 (API key %2)").arg(liveKit->url, liveKit->apiKey));
    // The port is asked of the relay rather than taken from the option, since an option of 0
    // leaves the choice to the system.
    qv::devserver::DevServer::log(
        QStringLiteral("media relay listening on ws://127.0.0.1:%1").arg(server.relay().port()));
    qv::devserver::DevServer::log(QStringLiteral("listening on http://127.0.0.1:%1").arg(server.port()));
    // Blocks until the application quits; the code passed to exit() becomes the program's own.
    const int code = app.exec();
    qv::devserver::DevServer::log(QStringLiteral("stopped"));
    return code;
}
