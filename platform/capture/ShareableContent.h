#pragma once

#include <QRect>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace qv::capture {

// A monitor of the X screen (RandR 1.5). Its id is the monitor's name atom, stable while the
// server runs; frames are in root-window pixels.
struct CaptureDisplay {
    std::uint32_t id = 0;
    QString name;
    QRect frame;

    bool operator==(const CaptureDisplay &) const = default;
};

// A top-level window of the window manager's client list.
struct CaptureWindow {
    std::uint32_t id = 0; // the client window's id
    std::optional<QString> title;
    std::optional<QString> appName; // WM_CLASS class; absent when the window has none
    std::uint32_t pid = 0;          // _NET_WM_PID; 0 when unknown
    QRect frame;                    // with the manager's decorations, in root-window pixels
    bool onScreen = false;          // mapped and on the current desktop
    bool layerZero = false;         // an ordinary window: type normal, dialog or utility
    std::uint32_t transientFor = 0; // WM_TRANSIENT_FOR; 0 when none

    bool operator==(const CaptureWindow &) const = default;
};

// What may be shared now. Windows are listed front to back.
struct ShareableContent {
    std::vector<CaptureDisplay> displays;
    std::vector<CaptureWindow> windows;
    // The main display: the primary monitor's, else the first; absent without displays.
    std::optional<std::uint32_t> mainDisplayId;
};

} // namespace qv::capture
