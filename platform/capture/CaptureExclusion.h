#pragma once

#include <cstdint>
#include <vector>

namespace qv::capture {

// Windows of this process that every capture leaves out, whatever its own options ask for (the
// twin of a window whose sharing type is none). Process-wide; callable from any thread.
void setLeftOutOfCapture(std::uint32_t windowId, bool leftOut);
std::vector<std::uint32_t> windowsLeftOutOfCapture();

} // namespace qv::capture
