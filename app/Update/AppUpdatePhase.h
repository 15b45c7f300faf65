#pragma once

#include <QString>

#include <cstdint>
#include <optional>

// How far one update offer's package download has come.
struct AppUpdatePhase {
    enum class Kind { downloading, ready, manual, idle };

    Kind kind = Kind::idle;
    std::int64_t downloadedBytes = 0; // downloading
    std::int64_t totalBytes = 0;      // downloading; 0 while no size is known
    QString filePath;                 // ready: the verified package
    std::optional<QString> reason;    // manual: shown to the user

    static AppUpdatePhase downloading(std::int64_t downloaded, std::int64_t total)
    {
        return {Kind::downloading, downloaded, total, {}, std::nullopt};
    }
    static AppUpdatePhase ready(const QString &filePath) { return {Kind::ready, 0, 0, filePath, std::nullopt}; }
    static AppUpdatePhase manual(std::optional<QString> reason) { return {Kind::manual, 0, 0, {}, std::move(reason)}; }
    static AppUpdatePhase idle() { return {}; }

    bool operator==(const AppUpdatePhase &) const = default;
};
