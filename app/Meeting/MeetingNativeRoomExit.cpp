/*
 * Sends the server requests behind leaving as host, ending and extending a meeting, and opens the
 * replay page. Leaving and a successful end both go through the model's finish, which does the
 * teardown. An extension instead rewrites the end time in the join data and resets the reminder
 * state. Answers may arrive after the model is gone, so callbacks that use it hold a weak
 * reference.
 */
#include "app/Meeting/MeetingNativeRoomExit.h"

#include "app/Meeting/MeetingNativeLogic.h"
#include "app/Meeting/MeetingNativeRoomModel.h"
#include "app/Meeting/UrlOpener.h"

using Json = qv::json::Json;
using Model = qv::WeakRef<MeetingNativeRoomModel>;
template <class T> using ApiResult = MeetingNativeApi::Result<T>;

namespace {

const QString kLeft = QStringLiteral("你已离开会议");

// The replay page of `replayUrl` on the meeting web base, else the meeting's own replay page.
void openResolved(const QString &meetingNo, const QString &replayUrl)
{
    const QString address =
        MeetingNativeLogic::replayURL(replayUrl, MeetingNativeApi::replayUrl(meetingNo), KeyCenter::MeetingWebURL());
    // Strict parsing rejects a malformed address instead of repairing it, and one without a scheme
    // is not opened either.
    const QUrl url(address, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty())
        UrlOpener::open(url);
}

} // namespace

MeetingNativeRoomExit::MeetingNativeRoomExit(MeetingNativeRoomModel &model)
    : model_(model)
{}

void MeetingNativeRoomExit::leaveKeepingMeeting()
{
    // Only a host with a room token has to tell the server that the meeting goes on without them;
    // everybody else finishes at once.
    if (model_.roster_.localRole() != QLatin1String("host") || model_.join_.token.isEmpty())
        return model_.finish(kLeft);
    model_.backends_.api.sendMemberAction(model_.join_.info.meetingNo, model_.join_.token, QStringLiteral("leave_keep"),
                                          QString(), QString(), QString(),
                                          [model = Model(&model_)](const ApiResult<Json> &) {
                                              // The answer is not examined: a failed request must
                                              // not keep the host in the room.
                                              if (model)
                                                  model->finish(kLeft);
                                          });
}

void MeetingNativeRoomExit::endMeeting()
{
    model_.backends_.api.endMeeting(
        model_.join_.info.meetingNo, model_.authToken_, [model = Model(&model_)](const ApiResult<void> &ended) {
            if (!model)
                return;
            // Only a confirmed end closes the room. On failure the participant stays in the
            // meeting and can try again.
            if (ended.ok())
                return model->finish(QStringLiteral("会议已结束"));
            model->showNotice(ended.error().messageText());
            model->notify();
            model->reportFailure(ErrorCategory::network, QStringLiteral("结束会议失败:") + ended.error().messageText(),
                                 ended.error(), {{"op", "end_meeting"}});
        });
}

void MeetingNativeRoomExit::extendMeeting(std::int64_t minutes)
{
    // Kept for the callback, because a "meeting-extended" message can move the stored end while
    // the request is under way.
    const std::int64_t baseEnd = model_.join_.info.endAt;
    model_.backends_.api.extend(model_.join_.info.meetingNo, model_.join_.token, baseEnd, minutes,
                                [model = Model(&model_), baseEnd](const ApiResult<std::int64_t> &answer) {
                                    if (!model)
                                        return;
                                    auto &clock = model->clock_;
                                    if (!answer.ok()) {
                                        // Forgets the end already prompted for and withdraws the
                                        // pending reminder; the end time itself stays as it was.
                                        clock.endMarks_.promptedFor.reset();
                                        clock.endReminderDue_ = false;
                                        model->showNotice(answer.error().messageText());
                                        model->notify();
                                        model->reportFailure(ErrorCategory::network,
                                                             QStringLiteral("延长会议失败:") +
                                                                 answer.error().messageText(),
                                                             answer.error(), {{"op", "extend_meeting"}});
                                        return;
                                    }
                                    const std::int64_t newEnd = answer.value();
                                    // Times are in seconds and part minutes are dropped: from 3600
                                    // to 5400 adds 30, and 90 seconds add 1. An end that did not
                                    // move forward gives 0, which selects the neutral notice
                                    // below.
                                    const std::int64_t added = std::max<std::int64_t>(0, (newEnd - baseEnd) / 60);
                                    model->join_.info.endAt = newEnd;
                                    model->join_.info.extendedMinutes += added;
                                    clock.endMarks_ = {};
                                    clock.endReminderDue_ = false;
                                    model->notify();
                                    model->showNotice(added > 0 ? QStringLiteral("会议已延长 %1 分钟").arg(added)
                                                                : QStringLiteral("会议结束时间已更新"));
                                    model->notify();
                                });
}

void MeetingNativeRoomExit::openReplay()
{
    const QString meetingNo = model_.join_.info.meetingNo;
    // A replay address that came with the join data saves the request.
    if (!model_.join_.info.replayUrl.isEmpty())
        return openResolved(meetingNo, model_.join_.info.replayUrl);
    // The callback holds the meeting number and not the model, so the page still opens when the
    // model has gone. A failed lookup falls back to the meeting's own replay page.
    model_.backends_.api.roomInfo(meetingNo, [meetingNo](const ApiResult<MeetingNative::Info> &info) {
        openResolved(meetingNo, info.ok() ? info.value().replayUrl : QString());
    });
}
