#pragma once

#include "app/LaunchFlags.h"
#include "app/Meeting/MeetingNativeJoinData.h"

// -liveKitCheck: the meeting room window joined straight to a LiveKit room, over a join answer made
// here as the business server would send it. The room's own window shows how the join went.
namespace LiveKitCheck {

// The name the check joins with, and the answer's fallback name.
inline const QString kName = QStringLiteral("Linux 自检");

// The join answer for the request, parsed as a business server's would be.
qv::Result<MeetingNative::JoinData, MeetingNative::ApiError> joinData(const LiveKitCheckRequest &request);
// Opens the room window with the microphone, the camera and the virtual background off; nothing
// opens, and nothing is logged, when the answer does not parse.
void open(const LiveKitCheckRequest &request);

} // namespace LiveKitCheck
