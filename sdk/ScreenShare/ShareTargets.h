#pragma once

#include "platform/capture/ScreenCapturer.h"

#include <QRectF>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Quorvane {

// A window worth offering as a share target.
struct ShareWindow {
    QString title;
    std::uint64_t id = 0; // the window id; what a share configuration's shareWindowId takes
    QString appName;

    bool operator==(const ShareWindow &) const = default;
};

// A display that can be shared.
struct ShareDisplay {
    std::uint64_t id = 0; // what a share configuration's shareDisplayId takes
    QString title;        // "主显示器 (1920×1080)", "显示器 1 (1280×1024)"
    QRectF frame;         // in root-window pixels
    bool isPrimary = false;

    bool operator==(const ShareDisplay &) const = default;
};

// The windows worth sharing and the displays, asked of the screen anew on each call, off the main
// thread; the completion runs once, on the main thread. A failed listing gives an empty list.
void listShareableWindows(std::function<void(std::vector<ShareWindow>)> completion);
void listShareableDisplays(std::function<void(std::vector<ShareDisplay>)> completion);
// The same over a given capturer.
void listShareableWindows(std::shared_ptr<qv::capture::ScreenCapturer> capturer,
                          std::function<void(std::vector<ShareWindow>)> completion);
void listShareableDisplays(std::shared_ptr<qv::capture::ScreenCapturer> capturer,
                           std::function<void(std::vector<ShareDisplay>)> completion);

// The filtering and ordering of the two lists, on a listing.
std::vector<ShareWindow> shareableWindows(const qv::capture::ShareableContent &content);
std::vector<ShareDisplay> shareableDisplays(const qv::capture::ShareableContent &content);

// True when a window is no useful share target: system surfaces and placeholder titles.
bool isJunkShareWindow(const std::optional<QString> &title, const std::optional<QString> &appName);

} // namespace Quorvane
