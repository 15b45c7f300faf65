#include "tools/net/WebSocketBacklog.h"

#include <QPointer>
#include <QWebSocket>

namespace qv::net {

bool fits(const QWebSocket &socket, qint64 bytes, qint64 maxBytes)
{
    return socket.bytesToWrite() + bytes <= maxBytes;
}

bool sendDroppable(QWebSocket &socket, const QByteArray &message, qint64 maxBytes)
{
    if (!fits(socket, message.size(), maxBytes))
        return false;
    socket.sendBinaryMessage(message);
    return true;
}

bool sendOrCut(QWebSocket &socket, const QString &text, qint64 maxBytes)
{
    if (socket.bytesToWrite() <= maxBytes) {
        socket.sendTextMessage(text);
        return true;
    }
    // Aborted, not closed: a close frame would wait behind everything the peer has not taken.
    QMetaObject::invokeMethod(
        &socket,
        [socket = QPointer<QWebSocket>(&socket)] {
            if (socket)
                socket->abort();
        },
        Qt::QueuedConnection);
    return false;
}

} // namespace qv::net
