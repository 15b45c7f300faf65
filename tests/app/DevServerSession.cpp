/*
 * Starts the dev server as a child process on ports the system picks, reads the real addresses
 * from the lines it prints and builds the business client on the HTTP one. A login asks for a code
 * through that client, picks the code out of the server's output and exchanges it for a token,
 * which it also stores. The constructor must have found the HTTP address before login() is called,
 * since `api` holds no client until then.
 */
#include "tests/app/DevServerSession.h"

#include "app/Meeting/MeetingAccountStore.h"
#include "tests/fixtures/Wait.h"

#include <gtest/gtest.h>

namespace qv::test {

using namespace MeetingNative;
template <class T> using R = MeetingNativeApi::Result<T>;

namespace {

// The developer's own room keys stay out of the tests (the test main sets the room server's URL).
QProcessEnvironment environment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"QUORVANE_DEVSERVER_LIVEKIT_API_KEY", "QUORVANE_DEVSERVER_LIVEKIT_API_SECRET"})
        environment.remove(QString::fromLatin1(name));
    return environment;
}

} // namespace

DevServerSession::DevServerSession(const QStringList &extraArguments)
    : server(QStringLiteral(QUORVANE_DEVSERVER_BINARY),
             QStringList {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--relay-port"),
                          QStringLiteral("0")} +
                 extraArguments,
             environment())
{
    const auto match =
        server.waitForLine(QRegularExpression(QStringLiteral("listening on (http://127\\.0\\.0\\.1:\\d+)")));
    // `base` stays empty in this case, which is what listening() tests, and no client is built.
    if (!match)
        return;
    base = match->captured(1);
    // A missing relay line leaves just `relay` empty; the client is still built, as it needs no
    // more than the HTTP address.
    if (const auto relayMatch = server.waitForLine(
            QRegularExpression(QStringLiteral("media relay listening on (ws://127\\.0\\.0\\.1:\\d+)"))))
        relay = relayMatch->captured(1);
    api.emplace(Services::live(), base);
}

QString DevServerSession::login(const QString &phone)
{
    return login(phone, defaults);
}

QString DevServerSession::login(const QString &phone, UserDefaults &store)
{
    const auto sent = awaitCompletion<R<CodeCooldown>>([&](auto d) { api->sendLoginCode(phone, d); });
    EXPECT_TRUE(sent && sent->ok());
    const auto code = server.waitForLine(QRegularExpression(QStringLiteral("login code for %1: (\\d{6})").arg(phone)));
    EXPECT_TRUE(code) << server.output().toStdString();
    // When no code line came, the expectation above has already failed; the call goes on with an
    // empty code instead of reading a match that is not there.
    const auto auth = awaitCompletion<R<AuthResult>>(
        [&](auto d) { api->verifyLoginCode(phone, code ? code->captured(1) : QString(), d); });
    // An empty token tells the caller that the login failed, and nothing is stored.
    if (!auth || !auth->ok())
        return QString();
    MeetingAccountStore(store).save(auth->value().token, phone, auth->value().user.displayName);
    return auth->value().token;
}

QStringList DevServerSession::liveKitArguments(const QString &url, const RoomServerProcess::Keys &keys)
{
    return {QStringLiteral("--livekit-url"),        url,
            QStringLiteral("--livekit-api-key"),    keys.apiKey,
            QStringLiteral("--livekit-api-secret"), QString::fromUtf8(keys.apiSecret)};
}

} // namespace qv::test
