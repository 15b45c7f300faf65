#pragma once

class MeetingWindowManager;

// What a forced update closes before its alert: every meeting window and meeting room window of
// `windows`, then every meeting login window, a required gate on the home window included (it is
// released on the program's behalf, so a login answer arriving later is dropped). Main thread.
namespace AppUpdateMeetingSurfaces {

void close(MeetingWindowManager &windows);

} // namespace AppUpdateMeetingSurfaces
