#pragma once

namespace qv::capture {

// Waits until the X server has carried out everything this process's windows asked of it on Qt's
// own connection: a grab on a connection of its own then sees what they last drew (a window
// repainted just now, not the picture before). Does nothing away from an X11 session. Main thread.
void waitForOwnDrawing();

} // namespace qv::capture
