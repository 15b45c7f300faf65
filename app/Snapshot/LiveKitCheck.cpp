/*
 * Composes a join answer in memory, sends it through the regular parser and hands the parsed data
 * to the shared meeting window manager.
 */
#include "app/Snapshot/LiveKitCheck.h"

#include "app/Home/MeetingWindowManager.h"
#include "platform/base/Json.h"

namespace LiveKitCheck {

namespace {

const QString kMeetingNo = QStringLiteral("123456789");

} // namespace

qv::Result<MeetingNative::JoinData, MeetingNative::ApiError> joinData(const LiveKitCheckRequest &request)
{
    using qv::json::toStd;
    // The request supplies the title and everything under "livekit"; the rest is fixed. The
    // top-level token is separate from the room's token.
    const qv::json::Json answer = {
        {"meeting",
         {{"meetingNo", toStd(kMeetingNo)},
          {"title", toStd(request.title)},
          {"hostName", "自检"},
          {"status", "active"}}},
        {"token", "livekit-check"},
        {"participant", {{"uid", 1}, {"userId", 0}, {"name", toStd(kName)}, {"role", "host"}}},
        {"livekit", {{"url", toStd(request.url)}, {"room", toStd(request.room)}, {"token", toStd(request.token)}}},
    };
    // The meeting number is the same one the answer carries, so both sources agree.
    return MeetingNative::JoinData::parse(answer, kMeetingNo, kName);
}

void open(const LiveKitCheckRequest &request)
{
    const auto join = joinData(request);
    if (!join)
        return;
    MeetingWindowManager::shared().openNativeRoom(*join, QString(), kName, MeetingNativeVirtualBackground::off, false,
                                                  false);
}

} // namespace LiveKitCheck
