#pragma once

#include "app/Meeting/Media/MeetingScreenSource.h"

#include <functional>
#include <memory>
#include <vector>

namespace qv::capture {
class ScreenCapturer;
}

// Screen and window capture for the meetings, on the X11 capture layer.
class MeetingScreenCapture {
public:
    // Lists the sources off the main thread and delivers them on the main thread, exactly once;
    // a failed listing is logged and delivers an empty list.
    static void loadSources(std::shared_ptr<qv::capture::ScreenCapturer> capturer,
                            std::function<void(std::vector<MeetingScreenSource>)> completion);
};
