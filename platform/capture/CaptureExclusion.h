#pragma once

#include <cstdint>
#include <vector>

namespace qv::capture {

// Windows of this process that every capture leaves out, whatever its own options ask for (the
// twin of a window whose sharing type is none). Process-wide; callable from any thread.
void setLeftOutOfCapture(std::uint32_t windowId, bool leftOut);
std::vector<std::uint32_t> windowsLeftOutOfCapture();

// The window level a window of this process carries (floating windows 1000 and above), recorded
// against its X window id by whoever sets the level; 0 for a window never recorded. Level 0
// forgets the record. Process-wide; callable from any thread.
void recordWindowLevel(std::uint32_t windowId, int level);
int recordedWindowLevel(std::uint32_t windowId);

} // namespace qv::capture
