#pragma once

#include "platform/capture/ShareableContent.h"

#include <QRect>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace qv::capture {
class ScreenCapturer;
}

// What a participant can share: a whole display (a RandR monitor id) or one window (an X window
// id), with the text the share pickers show. Frames are root-window pixels, top-left origin.
struct MeetingScreenSource {
    enum class Kind { display, window };

    Kind kind = Kind::display;
    std::uint32_t id = 0;
    QString title;

    bool operator==(const MeetingScreenSource &) const = default;

    static QString rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(const QString &raw);

    // The sources of a listing: displays in listing order ("整个屏幕(主显示器)", then
    // "整个屏幕 2", ...), then the ordinary on-screen windows of other processes larger than
    // 200x120, titled "application · title" and sorted by that title.
    static std::vector<MeetingScreenSource> fromContent(const qv::capture::ShareableContent &content,
                                                        std::uint32_t ownPid);

    // The source's current frame: a window's while it is listed, a display's, or the main
    // display's when this one is gone; absent when neither is there.
    std::optional<QRect> appKitFrame(qv::capture::ScreenCapturer &capturer) const;
    // Capture coordinates are already the window system's own (top-left origin): unchanged.
    static QRect appKitFrame(const QRect &captureFrame) { return captureFrame; }
};
