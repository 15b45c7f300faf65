/*
 * Decides whether the end of a class brings up the rating sheet and fills in what the sheet shows.
 * ClassValues::of() gathers the launch data, and presentClassRating() tests it and passes a
 * Presentation to the injected present_ callback, by default the real sheet.
 */
#include "app/Classroom/ClassRatingRule.h"

#include "platform/base/StandardStreams.h"

ClassRatingRule::ClassValues ClassRatingRule::ClassValues::of(const ClassroomLaunch &launch, Quorvane::Role role,
                                                              std::int64_t localUid)
{
    ClassValues values;
    values.isHost = role == Quorvane::Role::host;
    values.participantCanRate = launch.participantCanRate;
    values.roomId = launch.roomId;
    values.participantId = launch.participantId;
    values.localUid = localUid;
    values.uid = std::int64_t(launch.uid);
    values.hostName = launch.hostName;
    values.roomName = launch.roomName;
    values.lessonId = launch.lessonId;
    values.classStartAt = launch.classStartAt;
    values.classEndScheduledAt = launch.classEndScheduledAt;
    values.loginSessionId = launch.sessionId;
    return values;
}

ClassRatingRule::ClassRatingRule(Present present)
    : present_(std::move(present))
{}

void ClassRatingRule::presentClassRating(const ClassValues &values, std::int64_t endedAt)
{
    // Either the rating permission or a participant id is enough for a non-host. A refused call
    // leaves the flag unset, so a later one may still present.
    if (values.isHost || (!values.participantCanRate && values.participantId.isEmpty()) || classRatingPresented_)
        return;
    // Set before present_ runs, so a call made from inside it is turned away.
    classRatingPresented_ = true;
    LessonRatingSheet::Presentation p;
    p.roomId = values.roomId;
    p.participantId = values.participantId;
    // The room's uid wins; with localUid 0 and uid 42 the sheet gets 42.
    p.uid = values.localUid != 0 ? values.localUid : values.uid;
    p.hostName = values.hostName;
    p.skuName = values.roomName;
    p.lessonId = values.lessonId;
    p.startTime = values.classStartAt;
    p.endTime = values.classEndScheduledAt;
    p.endedAt = endedAt;
    p.initialScore = 2;
    p.sessionId = values.loginSessionId;
    // Copied because the submit handler can run after `values` is gone.
    const QString roomId = values.roomId;
    p.onSubmitted = [roomId](const LessonRatingDraft &draft) {
        qv::writeStandardError(
            QStringLiteral("Quorvane: rating 课后评价已提交 score=%1 roomId=%2\n").arg(draft.score).arg(roomId));
    };
    p.onFailed = [](const QString &text) {
        qv::writeStandardError(QStringLiteral("Quorvane: rating 课后评价提交失败:%1\n").arg(text));
    };
    present_(std::move(p));
}
