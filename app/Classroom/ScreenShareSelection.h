#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// What a class shares: one display, one window, or whichever screen is primary. The persist key
// is how a share target outlives a relaunch.
struct ScreenShareSelection {
    enum class Kind { display, window, primaryScreen };

    Kind kind = Kind::primaryScreen;
    std::uint64_t id = 0; // the display's or window's id; 0 for the primary screen

    static ScreenShareSelection display(std::uint64_t id) { return {Kind::display, id}; }
    static ScreenShareSelection window(std::uint64_t id) { return {Kind::window, id}; }
    static ScreenShareSelection primaryScreen() { return {}; }

    // "display:<id>", "window:<id>" or "primaryScreen".
    QString persistKey() const;
    // The log form: "显示器 id=<id>", "窗口 id=<id>" or "整屏(主显示器)".
    QString description() const;
    // None for an absent text, an unknown kind, an empty part or an id that is not a decimal
    // unsigned 64-bit number.
    static std::optional<ScreenShareSelection> fromPersistKey(const std::optional<QString> &key);

    bool operator==(const ScreenShareSelection &) const = default;
};
