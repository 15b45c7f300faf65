#pragma once

#include "app/Classroom/ScreenShareSelection.h"
#include "platform/capture/ScreenCapturer.h"
#include "sdk/ScreenShare/ShareTargets.h"

#include <QRect>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMessageBox;

// The share target picker of the classroom and the two lookups the share start places its windows
// with. Frames are in root-window pixels with the origin at the top left. Main thread.
class ClassroomSharePicker final {
public:
    struct Item {
        QString title;
        ScreenShareSelection selection;

        bool operator==(const Item &) const = default;
    };
    // The menu: the main screen first (never a display selection), the other displays, then the
    // windows, each in its list's order.
    static std::vector<Item> menuItems(const std::vector<Quorvane::ShareDisplay> &displays,
                                       const std::vector<Quorvane::ShareWindow> &windows);

    using Completion = std::function<void(std::optional<ScreenShareSelection>)>;
    // Lists both at once off the main thread, then asks with a modal alert ("共享" or "取消");
    // `completion` runs once on the main thread, with nothing when cancelled. `run` shows the alert
    // and answers the index of the button chosen.
    static void prompt(std::shared_ptr<qv::capture::ScreenCapturer> capturer,
                       std::function<int(QMessageBox &alert)> run, Completion completion);

    // The screen rectangle of a display target; none for a window target or an unknown display.
    static std::optional<QRect> screenFrame(const ScreenShareSelection &selection,
                                            const qv::capture::ShareableContent &content);

    struct WindowInfo {
        QRect frame;
        std::int32_t pid = -1; // -1 when the window names no process
    };
    static std::optional<WindowInfo> sharedWindowInfo(std::uint64_t id, const qv::capture::ShareableContent &content);
    // The same asked of the screen off the main thread; `done` runs on the main thread.
    static void sharedWindowInfo(std::shared_ptr<qv::capture::ScreenCapturer> capturer, std::uint64_t id,
                                 std::function<void(std::optional<WindowInfo>)> done);
};
