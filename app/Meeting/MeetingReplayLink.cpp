/*
 * Matches trimmed text against two replay path forms and rebuilds the link in one canonical shape.
 * Web links keep their own host, while quorvane links are moved onto the given base.
 * isReplayShaped() is a looser test that does not check the number.
 */
#include "app/Meeting/MeetingReplayLink.h"

#include "app/Meeting/LinkPattern.h"
#include "app/Meeting/MeetingNativeReaders.h"

#include <QUrl>

namespace MeetingReplayLink {
namespace {

using LinkPattern::match;

// Only item names are compared, so "?a=1&Token=x" counts, and so does a "token" without a value.
bool containsToken(const QString &tail)
{
    const qsizetype question = tail.indexOf(u'?');
    if (question < 0)
        return false;
    const QStringList items = tail.mid(question + 1).split(u'&', Qt::SkipEmptyParts);
    for (const QString &item : items)
        if (item.section(u'=', 0, 0).toLower() == QLatin1String("token"))
            return true;
    return false;
}

Parsed parsed(const QString &roomNo, const QString &url, const QString &tail)
{
    return {roomNo, containsToken(tail), url + tail};
}

bool isWebScheme(const QString &scheme)
{
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// A replay path: the number sits between `before` and `after`.
struct Form {
    QString before;
    QString after;
};

} // namespace

std::optional<Parsed> parse(const QString &text, const QString &base)
{
    const QString trimmed = MeetingNative::fullTrimmed(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    QString root = base;
    while (root.endsWith(u'/'))
        root.chop(1);

    // Nine digits without a leading zero: 123456789 matches, 012345678 does not.
    const QString number = QStringLiteral("([1-9][0-9]{8})");
    // Allows one closing slash, then a query or fragment of printable ASCII without spaces; the
    // slash is not captured and so is dropped.
    const QString tail = QStringLiteral("/?([?#][!-~]*)?$");
    for (const Form &form :
         {Form {QStringLiteral("/replay/"), QString()}, Form {QStringLiteral("/m/"), QStringLiteral("/replay")}}) {
        const QString path = form.before + number + form.after + tail;
        if (const auto m = match(QStringLiteral("^quorvane:/") + path, trimmed))
            return parsed(m->at(1), root + form.before + m->at(1) + form.after, m->at(2));
        // Groups are 1 scheme, 2 host, 3 number and 4 tail, so hostPattern() must add no capturing
        // group of its own.
        if (const auto m = match(QStringLiteral("^([a-zA-Z][a-zA-Z0-9+.\\-]*)://(") + LinkPattern::hostPattern() +
                                     QStringLiteral(")") + path,
                                 trimmed)) {
            const QString scheme = m->at(1).toLower();
            const QString canonicalPath = form.before + m->at(3) + form.after;
            if (isWebScheme(scheme))
                return parsed(m->at(3), scheme + QStringLiteral("://") + m->at(2) + canonicalPath, m->at(4));
            if (scheme == QLatin1String("quorvane"))
                return parsed(m->at(3), root + canonicalPath, m->at(4));
            return std::nullopt; // another scheme ends the parse at once
        }
    }
    return std::nullopt;
}

bool isReplayShaped(const QString &text)
{
    const QString trimmed = MeetingNative::fullTrimmed(text);
    if (trimmed.isEmpty())
        return false;
    const QUrl url(trimmed);
    if (!url.isValid() || url.scheme().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    // In the double-slash form "replay" is parsed as the host, not as part of the path, so the
    // path test below would miss it.
    if (scheme == QLatin1String("quorvane") && url.host().toLower() == QLatin1String("replay"))
        return true;
    if (isWebScheme(scheme) || scheme == QLatin1String("quorvane"))
        return url.path().toLower().startsWith(QLatin1String("/replay/"));
    return false;
}

} // namespace MeetingReplayLink
