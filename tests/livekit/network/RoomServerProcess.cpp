/*
 * Starts the room server, learns its address from what it prints, and signs the tokens that
 * clients and the test API need. The constructor blocks until the address line comes or the wait
 * gives up, and the address it stores is what `post()` builds on. The join and admin tokens share
 * the same claims and key and differ in their grant.
 */
#include "tests/livekit/network/RoomServerProcess.h"

#include "platform/base/HttpClient.h"

#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>

namespace qv::test {

namespace {

// JWT parts use the URL alphabet without padding: the byte 0xFB becomes "-w", not "+w==".
QByteArray base64url(const QByteArray &bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

} // namespace

RoomServerProcess::RoomServerProcess()
    : process_(std::make_unique<ChildProcess>(
          QStringLiteral(QUORVANE_NODE),
          QStringList {QStringLiteral(QUORVANE_SOURCE_DIR "/tools/roomserver/src/main.mjs"), QStringLiteral("--port"),
                       QStringLiteral("0"), QStringLiteral("--api-key"), QString::fromLatin1(kApiKey),
                       QStringLiteral("--api-secret"), QString::fromLatin1(kApiSecret),
                       QStringLiteral("--enable-test-api"), QStringLiteral("--stop-on-stdin-close")}))
{
    // Port 0 lets the system pick a free port, so the real one is known only from this line.
    // Without a match `url_` stays empty and `running()` is false.
    const auto match = process_->waitForLine(QRegularExpression(QStringLiteral("roomserver: listening on (ws://127\\.0\\.0\\.1:\\d+)")));
    if (match)
        url_ = match->captured(1);
}

QString RoomServerProcess::output() const
{
    // `(?!)` matches no line and the timeout is zero, so this neither finds anything nor waits; it
    // only gives the process object a turn before its output is read.
    process_->waitForLine(QRegularExpression(QStringLiteral("(?!)")), std::chrono::milliseconds(0));
    return process_->output();
}

QString RoomServerProcess::signToken(const nlohmann::json &claims, const QByteArray &secret)
{
    const nlohmann::json header = {{"alg", "HS256"}, {"typ", "JWT"}};
    // The signature covers this exact text, so the same bytes go into the token.
    const QByteArray input = base64url(QByteArray::fromStdString(header.dump())) + '.' +
        base64url(QByteArray::fromStdString(claims.dump()));
    const QByteArray mac = QMessageAuthenticationCode::hash(input, secret, QCryptographicHash::Sha256);
    return QString::fromLatin1(input + '.' + base64url(mac));
}

// Valid from now for an hour.
static nlohmann::json claimsFor(const QString &identity, nlohmann::json grant)
{
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    return {{"iss", RoomServerProcess::kApiKey}, {"sub", identity.toStdString()}, {"nbf", now},
            {"exp", now + 3600}, {"video", std::move(grant)}};
}

QString RoomServerProcess::joinToken(const QString &room, const QString &identity) const
{
    return signToken(claimsFor(identity, {{"room", room.toStdString()}, {"roomJoin", true}}), kApiSecret);
}

QString RoomServerProcess::adminToken(const QString &room) const
{
    return signToken(claimsFor(QStringLiteral("backend"), {{"room", room.toStdString()}, {"roomAdmin", true}}), kApiSecret);
}

// The body must have a string "room", as `at()` throws without it; the admin token is made for
// that room. Returns 0 when no reply came within ten seconds or the request failed, which no HTTP
// status can be.
int RoomServerProcess::post(const QString &path, const nlohmann::json &body) const
{
    HttpClient http;
    HttpRequest request;
    request.method = "POST";
    QString base = url_;
    request.url = QUrl(base.replace(QStringLiteral("ws://"), QStringLiteral("http://")) + path);
    request.headers = {{"Content-Type", "application/json"},
                       {"Authorization", "Bearer " + adminToken(QString::fromStdString(body.at("room").get<std::string>())).toLatin1()}};
    request.body = QByteArray::fromStdString(body.dump());
    const auto reply = http.sendBlocking(request, std::chrono::seconds(10));
    return reply.ok() ? reply->status : 0;
}

} // namespace qv::test
