#pragma once

#include "app/Classroom/ClassroomLaunch.h"

// The offline sample classroom of the classroom self-checks: room "UI-CHECK" named "自检教室",
// 960x720 at 15 frames per second, LiveKit credentials on a host that cannot resolve; it joins
// nothing as long as its view is never shown.
namespace SelfCheckClassroom {

ClassroomLaunch launch(Quorvane::Role role, std::uint64_t uid, const QString &roomToken);

} // namespace SelfCheckClassroom
