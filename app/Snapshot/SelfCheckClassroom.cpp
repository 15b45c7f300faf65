/*
 * Fills a launch record from constants, taking just the role, the uid and the room token from the
 * caller, so two calls with the same arguments describe the same classroom.
 */
#include "app/Snapshot/SelfCheckClassroom.h"

namespace SelfCheckClassroom {

ClassroomLaunch launch(Quorvane::Role role, std::uint64_t uid, const QString &roomToken)
{
    ClassroomLaunch launch;
    launch.roomId = QStringLiteral("UI-CHECK");
    launch.uid = uid;
    launch.role = role;
    launch.roomToken = roomToken;
    launch.roomName = QStringLiteral("自检教室");
    launch.videoProfile = {960, 720, 15};
    launch.interactiveStreamProfile = {960, 720, 15};
    launch.livekit = {QStringLiteral("wss://ui-check.invalid/livekit"), QStringLiteral("ui-preview"),
                      QStringLiteral("ui-check-lkt1")};
    return launch;
}

} // namespace SelfCheckClassroom
