#include "app/Diagnostics/ErrorReporterLogic.h"

#include "platform/base/Text.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace ErrorReporterLogic {
namespace {

using qv::json::Json;

constexpr qsizetype kContextMaxBytes = 8192;

struct Replacement {
    QRegularExpression expression;
    QString replacement; // "\\1" is capture group 1
};

// The patterns were written for ICU. PCRE2 differs in three ways that change results on ordinary
// text (Chinese next to a token, full-width digits and blanks), so each pattern spells out ICU's
// meaning:
// - \s is the White_Space property;
// - \d is any decimal digit (\p{Nd});
// - \b sits between a word and a non-word character, where ICU's word characters are
//   [\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\x{200C}\x{200D}] and combining marks and format characters
//   (Grapheme_Extend, Cf) are looked through. A leading \b therefore becomes "no word character
//   before the run of such marks", with the run captured and put back by the replacement; a
//   trailing \b becomes "no word character or mark next".
QString icuPattern(QString pattern)
{
    pattern.replace(QStringLiteral("{W}"), QStringLiteral(R"(\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\x{200C}\x{200D})"));
    pattern.replace(QStringLiteral("{X}"), QStringLiteral(R"(\p{Grapheme_Extend}\p{Cf})"));
    pattern.replace(QStringLiteral("{S}"), QStringLiteral(R"(\p{White_Space})"));
    return pattern;
}

Replacement compiled(const QString &pattern, const QString &replacement)
{
    Replacement r {QRegularExpression(icuPattern(pattern)), replacement};
    Q_ASSERT(r.expression.isValid());
    r.expression.optimize(); // compiled here, once; afterwards only read by every thread
    return r;
}

struct Patterns {
    std::vector<Replacement> redactions;
    Replacement noise;
};

const Patterns &patterns()
{
    static const Patterns instance {
        {
            // ICU: (?i)\bBearer\s+[A-Za-z0-9._~+/=-]+
            compiled(QStringLiteral(R"((?i)(?<![{W}{X}])([{X}]*)Bearer[{S}]+[A-Za-z0-9._~+/=-]+)"),
                     QStringLiteral("\\1Bearer [redacted]")),
            // ICU: \beyJ[A-Za-z0-9_-]*\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+
            compiled(QStringLiteral(R"((?<![{W}{X}])([{X}]*)eyJ[A-Za-z0-9_-]*\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+)"),
                     QStringLiteral("\\1[redacted-jwt]")),
            // ICU: (https?://[^\s?#]+)\?[^\s#]*
            compiled(QStringLiteral(R"((https?://[^{S}?#]+)\?[^{S}#]*)"), QStringLiteral("\\1?[redacted]")),
            compiled(QStringLiteral(R"([A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,})"),
                     QStringLiteral("[redacted-email]")),
            // ICU: (?<![0-9])(?:\+?86[\s-]?)?1[3-9][0-9](?:[\s-]?[0-9]){8}(?![0-9])
            compiled(QStringLiteral(R"((?<![0-9])(?:\+?86[{S}-]?)?1[3-9][0-9](?:[{S}-]?[0-9]){8}(?![0-9]))"),
                     QStringLiteral("[redacted-phone]")),
        },
        // ICU:
        // 0x[0-9a-fA-F]+|\b[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\b|\b\d+(?:\.\d+)?\b
        compiled(
            QStringLiteral(R"(0x[0-9a-fA-F]+|(?<![{W}{X}])([{X}]*)(?:)"
                           R"([0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}(?![{W}{X}]))"
                           R"(|\p{Nd}+(?:\.\p{Nd}+)?(?![{W}{X}])))"),
            QStringLiteral("\\1#")),
    };
    return instance;
}

bool isNewline(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

QStringList splitDroppingEmpty(const QString &text, bool (*isSeparator)(QChar))
{
    QStringList pieces;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isSeparator(text[i])) {
            if (i > start)
                pieces << text.mid(start, i - start);
            start = i + 1;
        }
    }
    return pieces;
}

bool isWhiteSpace(QChar c)
{
    return c.isSpace();
}

// Bytes the character ending at `end` (exclusive) takes in UTF-8, and where it starts.
std::pair<qsizetype, qsizetype> previousCharacter(const QString &text, qsizetype end)
{
    const QChar low = text[end - 1];
    if (low.isLowSurrogate() && end >= 2 && text[end - 2].isHighSurrogate())
        return {end - 2, 4};
    const char16_t u = low.unicode();
    return {end - 1, u < 0x80 ? 1 : u < 0x800 ? 2 : 3};
}

QString describe(const Json &value)
{
    try {
        return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
    } catch (const Json::exception &) {
        return QStringLiteral("<unserialisable>");
    }
}

Json sanitizedValue(const Json &value)
{
    if (value.is_string())
        return redact(QString::fromStdString(value.get<std::string>())).toStdString();
    if (value.is_boolean() || value.is_number_integer())
        return value;
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // A non-finite number has no JSON form; kept as a number it would cost the whole event.
        if (std::isfinite(d))
            return value;
        return QString::number(d).toStdString();
    }
    return redact(describe(value)).toStdString();
}

} // namespace

bool isExpectedBusinessCode(std::int64_t code)
{
    return std::find(expectedBusinessCodes.begin(), expectedBusinessCodes.end(), code) != expectedBusinessCodes.end();
}

QString redact(const QString &text)
{
    if (text.isEmpty())
        return text;
    QString result = text;
    for (const Replacement &r : patterns().redactions)
        result.replace(r.expression, r.replacement);
    return result;
}

QString tailClip(const QString &text, qsizetype maxBytes)
{
    // Walk back from the end over whole characters, so only the kept tail is ever encoded.
    qsizetype start = text.size();
    qsizetype bytes = 0;
    while (start > 0) {
        const auto [begin, size] = previousCharacter(text, start);
        if (bytes + size > maxBytes) {
            // The trailing bytes of a cut character are ill-formed alone: one U+FFFD each.
            const qsizetype orphans = std::max<qsizetype>(0, maxBytes - bytes);
            return QString(orphans, QChar::ReplacementCharacter) + text.mid(start);
        }
        bytes += size;
        start = begin;
    }
    return text;
}

QString sanitizePage(const QString &page)
{
    const QString trimmed = page.trimmed();
    QString name;
    const QUrl url(trimmed, QUrl::StrictMode);
    if (trimmed.contains(QLatin1String("://")) && url.isValid() && !url.scheme().isEmpty()) {
        name = url.path(QUrl::FullyDecoded);
        if (name.isEmpty())
            name = url.host(QUrl::FullyDecoded);
    } else {
        const auto cut = std::find_if(trimmed.begin(), trimmed.end(), [](QChar c) { return c == u'?' || c == u'#'; });
        name = trimmed.left(cut - trimmed.begin());
    }
    return qv::text::clipGraphemes(redact(name), 255);
}

QString firstStackFrame(const QString &stack)
{
    QStringList lines;
    for (const QString &piece : splitDroppingEmpty(stack, isNewline))
        if (const QString line = piece.trimmed(); !line.isEmpty())
            lines << line;
    if (lines.size() >= 2)
        return lines[1];
    return lines.isEmpty() ? QString() : lines[0];
}

QString normalize(const QString &text, qsizetype limit)
{
    QString reduced = text;
    reduced.replace(patterns().noise.expression, patterns().noise.replacement);
    return qv::text::clipGraphemes(splitDroppingEmpty(reduced, isWhiteSpace).join(QLatin1Char(' ')).toLower(), limit);
}

QString fingerprint(const QString &platform, ErrorCategory category, const QString &exceptionType,
                    const QString &message, const QString &stack, const QString &page)
{
    const QStringList parts {
        platform.isEmpty() ? QStringLiteral("other") : platform,
        rawValue(category),
        exceptionType.trimmed().toLower(),
        normalize(message, 200),
        normalize(firstStackFrame(stack), 160),
        page.trimmed().toLower(),
    };
    const QByteArray digest = QCryptographicHash::hash(parts.join(QLatin1Char('|')).toUtf8(), QCryptographicHash::Sha1);
    return QString::fromLatin1(digest.toHex().left(32));
}

Json sanitizeContext(const Json &context)
{
    Json result = Json::object();
    if (!context.is_object())
        return result;
    for (auto it = context.begin(); it != context.end(); ++it) {
        const QString key = qv::text::clipGraphemes(redact(QString::fromStdString(it.key())), 64);
        if (key.isEmpty())
            continue;
        result[key.toStdString()] = sanitizedValue(it.value());
    }
    if (const auto encoded = qv::json::dump(result); encoded && qsizetype(encoded->size()) > kContextMaxBytes) {
        return Json {
            {"_truncated",
             QStringLiteral("context %1 bytes > %2").arg(encoded->size()).arg(kContextMaxBytes).toStdString()}};
    }
    return result;
}

Json eventFilePayload(Json event, std::int64_t attempts, std::int64_t lastSeenAtMs)
{
    if (!event.is_object())
        event = Json::object();
    event["attempts"] = attempts;
    event["lastSeenAt"] = lastSeenAtMs;
    return event;
}

std::vector<QString> queueEntriesToDrop(std::vector<ErrorQueueEntryMeta> entries, std::size_t maxCount,
                                        std::int64_t maxBytes)
{
    std::stable_sort(entries.begin(), entries.end(), [](const ErrorQueueEntryMeta &a, const ErrorQueueEntryMeta &b) {
        return a.occurredAtMs < b.occurredAtMs;
    });
    std::int64_t total = 0;
    for (const auto &entry : entries)
        total += entry.bytes;
    std::vector<QString> dropped;
    std::size_t remaining = entries.size();
    for (const auto &entry : entries) {
        if (remaining <= maxCount && total <= maxBytes)
            break;
        dropped.push_back(entry.id);
        total -= entry.bytes;
        --remaining;
    }
    return dropped;
}

} // namespace ErrorReporterLogic
