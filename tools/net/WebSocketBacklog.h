#pragma once

#include <QByteArray>
#include <QString>

class QWebSocket;

namespace qv::net {

// What a WebSocket peer has not taken yet stays within a bound set by the server. Media the peer
// can lose (a video frame, a sound chunk) is dropped when it would take the backlog past the bound;
// a peer that has let the bound pass anyway, with texts it cannot lose, is cut off, since it would
// only fall further behind.

// Whether `bytes` more leave at most `maxBytes` unwritten on `socket`.
bool fits(const QWebSocket &socket, qint64 bytes, qint64 maxBytes);
// Sends `message` unless it does not fit; false when dropped.
bool sendDroppable(QWebSocket &socket, const QByteArray &message, qint64 maxBytes);
// Sends `text`, or cuts the connection when more than `maxBytes` are waiting already; false then.
// The cut comes on the next turn of the event loop, so a caller may be walking its peers.
bool sendOrCut(QWebSocket &socket, const QString &text, qint64 maxBytes);

} // namespace qv::net
