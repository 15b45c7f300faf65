#pragma once

#include <functional>

// What a forced update closes before its alert: every meeting window and meeting room window
// (through `closeMeetingWindows`), then every meeting login window, a required gate on the home
// window included (it is released on the program's behalf, so a login answer arriving later is
// dropped). Main thread.
namespace AppUpdateMeetingSurfaces {

void close(const std::function<void()> &closeMeetingWindows);
// The same with the meeting windows' own closing, which their owner sets when it comes to be
// (none set: no meeting window was ever opened).
void close();
void setCloseMeetingWindows(std::function<void()> closeAll);

} // namespace AppUpdateMeetingSurfaces
