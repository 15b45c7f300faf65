/*
 * Builds transcript lines from JSON, replacing missing members with defaults, and formats their
 * time of day.
 */
#include "app/Meeting/MeetingNativeTranscriptLine.h"

#include "platform/base/Text.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>

namespace MeetingNative {

QString TranscriptLine::id() const
{
    if (!msgId.isEmpty())
        return msgId;
    // Without a msgId, uid 7 at 1000 gives "7-1000-" followed by the text's hash, so a changed
    // text changes the id.
    return QStringLiteral("%1-%2-%3").arg(uid).arg(at).arg(qHash(text));
}

std::optional<TranscriptLine> TranscriptLine::parse(const Json &object, std::int64_t nowMs)
{
    const Members m {object};
    const QString spoken = fullTrimmed(m.text("text"));
    if (spoken.isEmpty())
        return std::nullopt;
    TranscriptLine line;
    line.at = m.int64("at");
    // Must come before atText is read, whose default is formatted from this corrected time.
    if (line.at < 1)
        line.at = nowMs;
    line.msgId = m.text("msgId");
    line.uid = m.int64("uid");
    line.name = m.text("name", QStringLiteral("参会人"));
    line.text = qv::text::clipGraphemes(spoken, 1000);
    line.final = m.boolean("final", false);
    line.atText = m.text("atText", formatClock(line.at));
    return line;
}

QString formatClock(std::int64_t ms, const QTimeZone &zone)
{
    if (ms < 1)
        return QString();
    return QLocale(QLocale::Chinese, QLocale::China)
        .toString(QDateTime::fromMSecsSinceEpoch(ms, zone), QStringLiteral("HH:mm:ss"));
}

} // namespace MeetingNative
