/*
 * Finds an 8-character code in bare text or in a link. extract trims, accepts a bare code at once,
 * turns away replay links and other schemes, and leaves the link itself to fromLink, which makes
 * none of those checks.
 */
#include "app/Home/HomeShortCode.h"

#include "app/Meeting/MeetingReplayLink.h"

#include <QRegularExpression>
#include <QUrl>

namespace HomeShortCode {
namespace {

// The host in its own letter case (the URL type lowers it).
QString hostAsWritten(const QString &text)
{
    const qsizetype start = text.indexOf(QStringLiteral("://"));
    if (start < 0)
        return QString();
    // Skips user information up to an @ and stops before a port, path, query or fragment.
    static const QRegularExpression authority(QStringLiteral("^(?:[^/?#@]*@)?([^/?#:]*)"));
    return authority.match(text.mid(start + 3)).captured(1);
}

} // namespace

bool isCode(const QString &text)
{
    static const QRegularExpression code(QStringLiteral("^[0-9A-Za-z]{8}$"));
    return code.match(text).hasMatch();
}

std::optional<QString> extract(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (isCode(trimmed))
        return trimmed;
    if (MeetingReplayLink::isReplayShaped(trimmed))
        return std::nullopt;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http") && scheme != QLatin1String("quorvane"))
        return std::nullopt;
    return fromLink(trimmed);
}

std::optional<QString> fromLink(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    const QStringList components = url.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Empty parts are dropped, so a path of /a/AbCd1234/ still yields AbCd1234, and a lone slash
    // falls back to the host.
    const QString candidate = (components.isEmpty() ? hostAsWritten(text) : components.last()).trimmed();
    if (isCode(candidate))
        return candidate;
    return std::nullopt;
}

} // namespace HomeShortCode
