/*
 * Turns the JSON of the portal and the day schedule into plain records. Except for Portal, which
 * holds only lists, each parse wraps its object in Members, which reads the fields by name and
 * puts a default in place of a missing or ill-typed one, so parsing has no failure result. Lists
 * go through recordList, which calls the record type's own parse for each element.
 */
#include "app/Meeting/MeetingNativePortal.h"

namespace MeetingNative {
namespace {

// Each element through `parse` when the member is an array of objects only; else nothing.
template <class Record> std::vector<Record> recordList(const Json &value)
{
    // One element that is no object empties the whole list: [{}, 5] gives no records, while [{}]
    // gives one record of defaults.
    std::vector<Record> records;
    if (isArrayOfObjects(value))
        for (const Json &element : value)
            records.push_back(Record::parse(element));
    return records;
}

} // namespace

PortalMeeting PortalMeeting::parse(const Json &object)
{
    const Members r {object};
    // Filled by position, so the order here must match the fields; the five instants and counts
    // share one type and would swap unnoticed.
    return {r.text("meetingNo"),         r.text("roomNo"),     r.text("title"),
            r.text("hostName"),          r.text("status"),     r.int64("scheduledStart"),
            r.int64("scheduledEnd"),     r.int64("startedAt"), r.int64("endedAt"),
            r.int64("participantCount"), r.text("replayUrl")};
}

PortalReplay PortalReplay::parse(const Json &object)
{
    const Members r {object};
    return {r.text("meetingNo"),
            r.text("roomNo"),
            r.text("title"),
            r.text("status"),
            r.int64("startedAt"),
            r.int64("endedAt"),
            r.int64("scheduledStart"),
            r.int64("recordingCount"),
            r.int64("recordingDurationMs"),
            r.boolean("recordingHasVideo", false),
            r.text("hostName"),
            r.int64("participantCount"),
            r.text("replayUrl"),
            r.text("shareText"),
            r.text("replayCoverUrl")};
}

Portal Portal::parse(const Json &object)
{
    return {recordList<PortalMeeting>(member(object, "upcoming")), recordList<PortalMeeting>(member(object, "hosted")),
            recordList<PortalMeeting>(member(object, "joined")), recordList<PortalReplay>(member(object, "replays"))};
}

ScheduleItem ScheduleItem::parse(const Json &object)
{
    const Members r {object};
    return {r.text("kind"),
            r.text("id"),
            r.text("title"),
            r.int64("startTs"),
            r.int64("endTs"),
            r.boolean("live", false),
            r.text("status"),
            r.text("roomNo"),
            r.text("joinUrl"),
            r.text("hostName"),
            r.text("participantName"),
            r.text("role")};
}

Schedule Schedule::parse(const Json &object)
{
    const Members r {object};
    // A bad items member leaves an empty list; start, end and classStatus are still read.
    return {r.int64("start"), r.int64("end"), r.text("classStatus"), recordList<ScheduleItem>(member(object, "items"))};
}

} // namespace MeetingNative
