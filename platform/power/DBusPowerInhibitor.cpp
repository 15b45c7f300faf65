/*
 * Takes and gives back power holds by blocking D-Bus calls. inhibit() picks the bus by the kind of
 * hold, and what the service returns, a cookie or a descriptor, is stored in holds_ under an id of
 * this class's own. release() takes the entry out of the map and then undoes it in the way its
 * type requires. The lock covers just the map and the id counter, not the bus calls, so a slow
 * service doesn't hold up other threads.
 */
#include "platform/power/DBusPowerInhibitor.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace qv {

namespace {

// The screen saver's service name doubles as its interface name in the calls below.
const QString kScreenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kScreenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kLogin1Service = QStringLiteral("org.freedesktop.login1");
const QString kLogin1Path = QStringLiteral("/org/freedesktop/login1");
const QString kLogin1Manager = QStringLiteral("org.freedesktop.login1.Manager");

Error busError(const QString &name)
{
    // The D-Bus error name travels as the message; the numeric code is unused and stays 0.
    return Error {QStringLiteral("D-Bus"), 0, name};
}

// A method call that waits at most the inhibitor's timeout; the reply, or the error it became.
QDBusMessage callWithin(const QDBusConnection &bus, const QDBusMessage &call)
{
    // Block waits without running an event loop, so no other event of the calling thread is
    // handled meanwhile.
    return bus.call(call, QDBus::Block, int(DBusPowerInhibitor::kCallTimeout.count()));
}

} // namespace

bool DBusPowerInhibitor::isSupported() const
{
    // One bus is enough, so a hold that needs the other one can still fail when this is true.
    return QDBusConnection::sessionBus().isConnected() || QDBusConnection::systemBus().isConnected();
}

Result<PowerInhibitor::HoldId> DBusPowerInhibitor::inhibit(PowerHoldKind kind, const QString &name,
                                                           const QString &reason)
{
    Result<Hold> hold = kind == PowerHoldKind::display ? inhibitDisplay(name, reason) : inhibitIdleSleep(name, reason);
    if (!hold)
        return hold.error();
    std::lock_guard guard(lock_);
    // The counter wraps from 4294967295 to 0, which is skipped because it is never a hold, as is
    // an id still held from an earlier round.
    do
        ++lastId_;
    while (lastId_ == 0 || holds_.count(lastId_));
    holds_.emplace(lastId_, std::move(hold).value());
    return lastId_;
}

void DBusPowerInhibitor::release(HoldId id)
{
    // Moved out of the map under the lock and ended outside it; a second release of the same id
    // finds nothing and returns.
    std::optional<Hold> hold;
    {
        std::lock_guard guard(lock_);
        const auto found = holds_.find(id);
        if (found == holds_.end())
            return;
        hold = std::move(found->second);
        holds_.erase(found);
    }
    // A descriptor closes as it goes out of scope; a cookie is handed back (a failure leaves
    // nothing to retry: the service drops the cookie when this process leaves the bus).
    if (const auto *cookie = std::get_if<std::uint32_t>(&*hold)) {
        QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverService,
                                                           QStringLiteral("UnInhibit"));
        call << *cookie;
        callWithin(QDBusConnection::sessionBus(), call);
    }
}

Result<DBusPowerInhibitor::Hold> DBusPowerInhibitor::inhibitDisplay(const QString &name, const QString &reason) const
{
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return busError(QStringLiteral("org.freedesktop.DBus.Error.NoServer"));
    QDBusMessage call = QDBusMessage::createMethodCall(kScreenSaverService, kScreenSaverPath, kScreenSaverService,
                                                       QStringLiteral("Inhibit"));
    call << name << reason;
    const QDBusMessage reply = callWithin(bus, call);
    if (reply.type() == QDBusMessage::ErrorMessage)
        return busError(reply.errorName());
    // The cookie must be the one argument and a D-Bus uint32; without the type check a wrong reply
    // could convert to 0 and pass for a cookie.
    if (reply.arguments().size() != 1 || reply.arguments().front().metaType() != QMetaType::fromType<uint>())
        return busError(QStringLiteral("org.freedesktop.DBus.Error.InvalidSignature"));
    return Hold(std::uint32_t(reply.arguments().front().toUInt()));
}

Result<DBusPowerInhibitor::Hold> DBusPowerInhibitor::inhibitIdleSleep(const QString &name, const QString &reason) const
{
    const QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        return busError(QStringLiteral("org.freedesktop.DBus.Error.NoServer"));
    QDBusMessage call =
        QDBusMessage::createMethodCall(kLogin1Service, kLogin1Path, kLogin1Manager, QStringLiteral("Inhibit"));
    // The arguments are what to inhibit, who asks, why, and the mode, in that order.
    call << QStringLiteral("idle") << name << reason << QStringLiteral("block");
    const QDBusMessage reply = callWithin(bus, call);
    if (reply.type() == QDBusMessage::ErrorMessage)
        return busError(reply.errorName());
    // A reply of another type or argument count gives an invalid descriptor, which the next check
    // refuses.
    const QDBusUnixFileDescriptor descriptor = reply.arguments().size() == 1
                                                   ? reply.arguments().front().value<QDBusUnixFileDescriptor>()
                                                   : QDBusUnixFileDescriptor();
    if (!descriptor.isValid())
        return busError(QStringLiteral("org.freedesktop.DBus.Error.InvalidSignature"));
    // Copies of the descriptor object share one descriptor, so the inhibition lasts until the last
    // of them is gone.
    return Hold(descriptor);
}

} // namespace qv
