#pragma once

#include "app/Meeting/Media/MeetingScreenSource.h"
#include "platform/capture/ScreenCapturer.h"

#include <QRect>

#include <functional>
#include <memory>
#include <vector>

// Screen and window capture for the meetings, on the X11 capture layer.
class MeetingScreenCapture {
public:
    // Lists the sources off the main thread and delivers them on the main thread, exactly once;
    // a failed listing is logged and delivers an empty list.
    static void loadSources(std::shared_ptr<qv::capture::ScreenCapturer> capturer,
                            std::function<void(std::vector<MeetingScreenSource>)> completion);

    // The title of the annotation overlay, which stays in every picture it lies over.
    static inline const QString kAnnotationOverlayTitle = QStringLiteral("__quorvane_annotation_overlay__");
    // Floating windows of this level and above (dialog cards, the share HUD) stay in the picture
    // unless marked left out of capture.
    static constexpr int kKeptWindowLevel = 1000;

    // The display a rectangle overlaps most; ties and no overlap go to the earlier display; absent
    // without displays.
    static std::optional<qv::capture::CaptureDisplay> display(const QRect &rect,
                                                              const qv::capture::ShareableContent &content);
    // Whether a window of this program stays in the picture: the annotation overlay, or a window at
    // level 1000 or more.
    static bool staysInPicture(const qv::capture::CaptureWindow &window, std::uint32_t ownPid);
    // This program's on-screen windows over the display that do not stay in the picture.
    static std::vector<std::uint32_t> ownNormalWindows(const qv::capture::ShareableContent &content,
                                                       const qv::capture::CaptureDisplay &display,
                                                       std::uint32_t ownPid);
    // Every on-screen window over the display but the kept one and this program's windows that
    // stay in the picture.
    static std::vector<std::uint32_t> otherWindows(const qv::capture::ShareableContent &content,
                                                   std::uint32_t keptWindowId,
                                                   const qv::capture::CaptureDisplay &display, std::uint32_t ownPid);
    // The display's area without the given windows.
    static qv::capture::ContentFilter makeDisplayFilter(const qv::capture::CaptureDisplay &display,
                                                        std::vector<std::uint32_t> excludedWindowIds);
};
