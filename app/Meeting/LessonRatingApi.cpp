/*
 * Submits a lesson rating through the replay API and turns a failure into a sentence for the
 * rater. Each failed reply is also passed to the error reporter while that still exists, and the
 * completion is called once per reply, after any report.
 */
#include "app/Meeting/LessonRatingApi.h"

#include "app/Diagnostics/ErrorReporter.h"
#include "sdk/DeviceMeta.h"

namespace {

const QString kPage = QStringLiteral("lesson_rating");

// The fixed sentence for the refusals a rater can act on; the server's message for the others.
QString refusalText(const ReplayApiError &error)
{
    // These sentences replace the server's text both on screen and in the report.
    switch (error.code) {
    case 30013:
        return QStringLiteral("回放服务暂时不可用,请稍后重试");
    case 30021:
        return QStringLiteral("本机没有这间教室的入室记录,换设备或重装后请重新进入一次教室");
    case 30022:
        return QStringLiteral("登录状态已失效,请重新进入一次教室后再看回放");
    default:
        return error.text;
    }
}

} // namespace

LessonRatingApi::LessonRatingApi(const ReplayApi &api, ErrorReporter &reporter, std::function<QString()> deviceId)
    : api_(api)
    , reporter_(reporter)
    , deviceId_(std::move(deviceId))
{}

LessonRatingApi &LessonRatingApi::shared()
{
    // Allocated once and never deleted, so it stays usable while other static objects are
    // destroyed at exit.
    static LessonRatingApi *api =
        new LessonRatingApi(ReplayApi::shared(), ErrorReporter::shared(), [] { return DeviceMeta::deviceId(); });
    return *api;
}

void LessonRatingApi::submit(const Submission &submission, Completion completion) const
{
    // The values are positional and many share a type, so their order must follow
    // ReplayApi::Rating. The device id is looked up and sent only when there is no meeting token.
    ReplayApi::Rating rating {
        submission.roomId,   submission.score,        submission.participantId,
        submission.uid,      submission.hostName,     submission.skuName,
        submission.tags,     submission.comment,      submission.meetingToken.isEmpty() ? deviceId_() : QString(),
        submission.lessonId, submission.meetingToken, submission.sessionId};
    const qv::json::Json context = {{"op", "submit_rating"}, {"roomId", qv::json::toStd(submission.roomId)}};
    // A reporter gone before the answer takes no report; the rater still learns why.
    const qv::WeakRef<ErrorReporter> reporter(&reporter_);
    // The callback owns copies of what it needs and does not capture this, so it does not depend
    // on this object staying alive.
    api_.submitRating(rating, [reporter, context, completion = std::move(completion)](ReplayApi::Result<void> reply) {
        if (reply)
            return completion({});
        const ReplayApiError &error = reply.error();
        // Only a business refusal with a positive code gets the code-based report and sentence;
        // every other failure is queued below with the error's own text.
        if (error.kind == ReplayApiError::Kind::biz && error.code > 0) {
            const QString text = refusalText(error);
            if (reporter)
                reporter->reportBusinessFailure(error.code, text, ErrorCategory::network, kPage, context);
            return completion(LessonRatingError::message(text));
        }
        if (reporter)
            reporter->enqueue(ErrorCategory::network, QStringLiteral("评价提交失败:") + error.text,
                              QStringLiteral("ReplayApiError"), QString(), kPage, context);
        completion(LessonRatingError::message(error.text));
    });
}
