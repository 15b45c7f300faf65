/*
 * Tries a fixed series of patterns on the trimmed text, and the first hit decides. Links that fill
 * the whole text come first, then a bare number, then a web link or labelled number inside longer
 * text. Web links keep their own host; the other forms get a page on the given base. Separators
 * are removed from bare and labelled numbers before the result is built.
 */
#include "app/Meeting/MeetingLink.h"

#include "app/Meeting/LinkPattern.h"
#include "app/Meeting/MeetingNativeReaders.h"

namespace MeetingLink {
namespace {

using LinkPattern::match;

// Nine digits with any run of space separators, hyphens, en or em dashes between any two of them.
const QString separator = QStringLiteral(u"[\\p{Zs}\\-–—]");
// Must stay below `separator`: objects at namespace level in one file are initialised in order of
// definition.
const QString separatedNumber = QStringLiteral(u"[1-9](?:") + separator + QStringLiteral(u"*[0-9]){8}");

const QString &barePattern()
{
    static const QString pattern = QStringLiteral("^") + separatedNumber + QStringLiteral("$");
    return pattern;
}

// The closing lookahead refuses a longer number: after "123 456 789" another digit, with or
// without separators before it, prevents the match instead of being cut off.
const QString &labeledPattern()
{
    static const QString pattern = QStringLiteral(u"会议\\s*号(?:码)?\\s*[:：]?\\s*(") + separatedNumber +
                                   QStringLiteral(")(?!") + separator + QStringLiteral("*[0-9])");
    return pattern;
}

Parsed onBase(const QString &base, const QString &meetingNo)
{
    return {meetingNo, base + QStringLiteral("/m/") + meetingNo};
}

} // namespace

std::optional<Parsed> parse(const QString &text, const QString &base)
{
    const QString trimmed = MeetingNative::fullTrimmed(text);
    if (trimmed.isEmpty())
        return std::nullopt;
    const QString root = base.endsWith(u'/') ? base.chopped(1) : base;

    if (const auto m = match(QStringLiteral("^quorvane://(?:m|meet)/([1-9][0-9]{8})(?:[?#][!-~]*)?$"), trimmed))
        return onBase(root, m->at(1));

    // Groups 1, 2 and 3 are scheme, host and number, so hostPattern() must not add a capturing
    // group.
    if (const auto m = match(QStringLiteral("^([a-zA-Z][a-zA-Z0-9+.\\-]*)://(") + LinkPattern::hostPattern() +
                                 QStringLiteral(")/(?:m|meeting/room|meet/room)/([1-9][0-9]{8})(?:[?#][!-~]*)?$"),
                             trimmed)) {
        const QString scheme = m->at(1).toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
            return Parsed {m->at(3), scheme + QStringLiteral("://") + m->at(2) + QStringLiteral("/m/") + m->at(3)};
        if (scheme == QLatin1String("quorvane"))
            return onBase(root, m->at(3));
        return std::nullopt; // a link of another scheme is never read as a number further down
    }

    if (match(barePattern(), trimmed))
        return onBase(root, LinkPattern::compactMeetingNo(trimmed));

    // The lookahead rejects a tenth digit and deeper pages such as "/m/123456789/replay". Other
    // text may follow the number.
    if (const auto m = match(QStringLiteral("(?i)(https?)://(") + LinkPattern::hostPattern() +
                                 QStringLiteral(")/(?:m|meeting/room|meet/room)/([1-9][0-9]{8})(?![0-9/])"),
                             trimmed))
        return Parsed {m->at(3),
                       m->at(1).toLower() + QStringLiteral("://") + m->at(2) + QStringLiteral("/m/") + m->at(3)};

    if (const auto m = match(labeledPattern(), trimmed))
        return onBase(root, LinkPattern::compactMeetingNo(m->at(1)));

    return std::nullopt;
}

} // namespace MeetingLink
