#pragma once

#include <QString>

#include <optional>

namespace qv::paths {

// The application's own directory name under every XDG base.
inline constexpr const char *kAppDirName = "Quorvane";

// $XDG_DATA_HOME/Quorvane (default ~/.local/share/Quorvane): what the desktop frameworks call
// Application Support. Absent when neither XDG_DATA_HOME nor a home directory is known.
std::optional<QString> applicationSupport();
// $XDG_CACHE_HOME/Quorvane (default ~/.cache/Quorvane).
std::optional<QString> caches();
// $XDG_CONFIG_HOME/Quorvane (default ~/.config/Quorvane), where the user defaults live.
std::optional<QString> config();

// Creates the directory and its parents with owner-only permissions; true when it exists afterwards.
bool ensureDirectory(const QString &path);

} // namespace qv::paths
