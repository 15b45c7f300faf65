/*
 * Turns the text of a room address into a checked URL, and that URL into a transport. Call
 * parseRoomUrl first and test its answer with isValid(), because makeTransport takes every scheme
 * but hub for a network server.
 */
#include "livekit/core/TransportFactory.h"

#include "livekit/hub/Hub.h"
#include "livekit/hub/HubTransport.h"
#include "livekit/network/NetworkTransport.h"
#include "platform/base/TransportSecurity.h"

namespace livekit::detail {

QUrl parseRoomUrl(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    static const QStringList schemes {QStringLiteral("hub"), QStringLiteral("ws"), QStringLiteral("wss"),
                                      QStringLiteral("http"), QStringLiteral("https")};
    if (!url.isValid() || url.host().isEmpty() || !schemes.contains(url.scheme()))
        return {};
    // A server is reached over TLS, or in the clear only on this machine.
    if (url.scheme() != QLatin1String("hub") && !quorvaneTransportIsSecure(text))
        return {};
    return url;
}

qv::Result<std::shared_ptr<RoomTransport>> makeTransport(const QUrl &url)
{
    if (url.scheme() == QLatin1String("hub")) {
        // The hub must already exist and still have an owner, since find() does not create one.
        const auto hub = Hub::find(url.host());
        if (!hub)
            return makeError(ErrorCode::ServerUnreachable,
                             QStringLiteral("no hub named \"%1\" in this process").arg(url.host()));
        return std::shared_ptr<RoomTransport>(std::make_shared<HubTransport>(hub));
    }
    return std::shared_ptr<RoomTransport>(std::make_shared<network::NetworkTransport>(qv::Services::live()));
}

} // namespace livekit::detail
