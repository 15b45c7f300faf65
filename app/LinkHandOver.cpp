/*
 * Carries opened links, or a request to reopen, from a later launch to the running instance over a
 * local socket. A message is UTF-8 lines, and its end is the sender's disconnect, so the receiver
 * acts only then and sends no answer. Both sides derive the socket name the same way, which is how
 * they find each other.
 */
#include "app/LinkHandOver.h"

#include "platform/base/DebugLog.h"
#include "platform/base/Paths.h"

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QUrl>

#include <memory>

namespace {

// Applied once to connecting and once to disconnecting, so a hand-over can block for about two
// seconds.
constexpr int kConnectWaitMs = 1000;
constexpr qsizetype kMaxHandOverBytes = 64 * 1024;
// The line a launch without arguments sends; it is no link, so no link list can be taken for it.
constexpr QLatin1StringView kReopen("-reopen");

bool isLink(const QString &argument)
{
    const QUrl url(argument, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"quorvane" || scheme == u"http" || scheme == u"https");
}

// A lone "-" is not a flag, so a link after it still counts.
bool isFlag(const QString &argument)
{
    return argument.size() > 1 && argument.startsWith(QLatin1Char('-'));
}

} // namespace

QStringList LinkHandOver::linksIn(const QStringList &arguments)
{
    QStringList links;
    for (qsizetype i = 0; i < arguments.size(); ++i)
        if (isLink(arguments[i]) && (i == 0 || !isFlag(arguments[i - 1])))
            links << arguments[i];
    return links;
}

// Any argument that linksIn() drops makes the sizes differ: a link plus one other word gives 1
// against 2, so false.
bool LinkHandOver::onlyLinks(const QStringList &arguments)
{
    return !arguments.isEmpty() && linksIn(arguments).size() == arguments.size();
}

// Hashing keeps the name short and free of path characters, whatever the directory is called; 24
// hex digits are 96 bits of the digest.
QString LinkHandOver::serverName()
{
    const QByteArray home = qv::paths::config().value_or(QString()).toUtf8();
    return QStringLiteral("quorvane-links-") +
           QString::fromLatin1(QCryptographicHash::hash(home, QCryptographicHash::Sha256).toHex().left(24));
}

bool LinkHandOver::sendToRunningInstance(const QStringList &links)
{
    return send(links);
}

bool LinkHandOver::reopenRunningInstance()
{
    return send({kReopen});
}

bool LinkHandOver::send(const QStringList &lines)
{
    QLocalSocket socket;
    socket.connectToServer(serverName());
    if (!socket.waitForConnected(kConnectWaitMs))
        return false;
    socket.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
    socket.disconnectFromServer();
    // The socket may already be closed here, and waitForDisconnected() returns false in that
    // state, so the state is tested first. True means the lines were written, not that they were
    // acted on.
    return socket.state() == QLocalSocket::UnconnectedState || socket.waitForDisconnected(kConnectWaitMs);
}

// Both callbacks must be set, as accept() calls them without a check. The access option limits the
// socket to the same user.
LinkHandOver::LinkHandOver(Receiver receiver, std::function<void()> reopen, QObject *parent)
    : QObject(parent)
    , receiver_(std::move(receiver))
    , reopen_(std::move(reopen))
    , server_(new QLocalServer(this))
{
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &LinkHandOver::accept);
}

// The probe for a live owner sends an empty list, which arrives as a bare newline and is ignored
// by accept(). Errors other than an address in use leave the existing socket alone.
bool LinkHandOver::listen()
{
    const QString name = serverName();
    if (server_->listen(name))
        return true;
    // A socket left by an instance that died is removed; a live one is left to its owner.
    if (server_->serverError() != QAbstractSocket::AddressInUseError || sendToRunningInstance({}))
        return false;
    QLocalServer::removeServer(name);
    return server_->listen(name);
}

void LinkHandOver::accept()
{
    // One signal can stand for several waiting connections, so the queue is drained.
    while (QLocalSocket *socket = server_->nextPendingConnection()) {
        auto received = std::make_shared<QByteArray>();
        connect(socket, &QLocalSocket::readyRead, socket, [socket, received] {
            *received += socket->readAll();
            // Links are short; a peer that sends more than this is not handing links over.
            if (received->size() > kMaxHandOverBytes) {
                // Cleared before abort(), because the disconnect it causes runs the handler below,
                // which would otherwise deliver the cut-off text.
                received->clear();
                socket->abort();
            }
        });
        connect(socket, &QLocalSocket::disconnected, socket, [this, socket, received] {
            *received += socket->readAll();
            socket->deleteLater();
            const QStringList lines = QString::fromUtf8(*received).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            if (lines == QStringList {kReopen}) {
                reopen_();
                return;
            }
            // The lines are filtered again on this side, so anything that is not a link never
            // reaches the receiver.
            if (const QStringList links = linksIn(lines); !links.isEmpty())
                receiver_(links);
        });
    }
}
