/*
 * Merges classroom and meeting replays into one list, newest first. Each entry is paired with its
 * sort time and the scalars of its mergeID(), worked out once so that the comparisons need not
 * repeat it. mergeID() serves only as the last tie-break here: entries with equal ids all stay in
 * the list.
 */
#include "app/Replay/ReplayListEntry.h"

#include "app/Meeting/MeetingNativeReaders.h"

#include <algorithm>

namespace {

std::int64_t sortTime(const ReplayListEntry &entry)
{
    if (const ReplayItem *item = entry.classroom())
        return item->lastJoinAt >= 1 ? item->lastJoinAt : item->startAt;
    // An entry that is not a classroom replay must hold a meeting, as the pointer is used
    // unchecked.
    const MeetingNative::PortalReplay &replay = *entry.meeting();
    if (replay.endedAt > 0)
        return replay.endedAt;
    // The first positive time counts: endedAt 0 and startedAt 500 give 500. If the scheduled start
    // is not positive either, the entry has no time.
    return replay.startedAt > 0 ? replay.startedAt : replay.scheduledStart;
}

// Unicode scalar values after canonical decomposition, so equal texts in either form compare equal.
QList<uint> scalars(const QString &text)
{
    return text.normalized(QString::NormalizationForm_D).toUcs4();
}

struct Keyed {
    ReplayListEntry entry;
    std::int64_t time;
    QList<uint> id;
};

bool before(const Keyed &a, const Keyed &b)
{
    // Entries with a time come before those without. Two without one skip the time comparison, so
    // 0 and -1 rank alike and the kind and id decide.
    if ((a.time > 0) != (b.time > 0))
        return a.time > 0;
    if (a.time > 0 && a.time != b.time)
        return a.time > b.time;
    // At equal times a classroom replay goes before a meeting.
    if ((a.entry.classroom() != nullptr) != (b.entry.classroom() != nullptr))
        return a.entry.classroom() != nullptr;
    return std::lexicographical_compare(a.id.begin(), a.id.end(), b.id.begin(), b.id.end());
}

} // namespace

QString ReplayListEntry::mergeID() const
{
    // The prefixes "c:" and "m:" keep the two kinds apart. The upper-cased role makes "host" and
    // "HOST" give the same id, while the same lesson in another role gets its own.
    if (const ReplayItem *item = classroom())
        return QStringLiteral("c:") + item->roomId + QLatin1Char('|') + item->lessonId + QLatin1Char('|') +
               item->role.toUpper();
    return QStringLiteral("m:") + MeetingNative::fullTrimmed(meeting()->meetingNo);
}

std::vector<ReplayListEntry> replayMergedEntries(const std::vector<ReplayItem> &classroom,
                                                 const std::vector<MeetingNative::PortalReplay> &meetings,
                                                 bool todayOnly, const QDateTime &now, const QTimeZone &timeZone)
{
    const QDate today = now.toTimeZone(timeZone).date();
    std::vector<Keyed> keyed;
    const auto add = [&](ReplayListEntry entry) {
        const std::int64_t time = sortTime(entry);
        // Entries without a time are dropped from today's list. The day is taken in the given time
        // zone on both sides, so a replay shortly after midnight counts by that zone's date.
        if (todayOnly && (time < 1 || QDateTime::fromSecsSinceEpoch(time, timeZone).date() != today))
            return;
        QList<uint> id = scalars(entry.mergeID());
        keyed.push_back({std::move(entry), time, std::move(id)});
    };
    for (const ReplayItem &item : classroom)
        add({item});
    for (const MeetingNative::PortalReplay &replay : meetings)
        add({replay});
    // Entries that tie in time, kind and id keep the order in which they were passed in.
    std::stable_sort(keyed.begin(), keyed.end(), before);
    std::vector<ReplayListEntry> entries;
    entries.reserve(keyed.size());
    for (Keyed &k : keyed)
        entries.push_back(std::move(k.entry));
    return entries;
}
