#pragma once

#include "app/Update/AppUpdateDownloader.h"
#include "app/Update/AppUpdatePayload.h"
#include "app/Update/AppUpdateStateMachine.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <optional>

// The update manager's state; none of it outlives the process. Main thread.
struct AppUpdateState {
    // The last offer with an update, and its download state: the state machine's force flag is the
    // system-wide signal that a forced update is pending.
    std::optional<AppUpdatePayload> payload;
    std::unique_ptr<AppUpdateStateMachine> stateMachine;
    // The automatic check of this process has started (or a manual check made it unnecessary).
    bool didCheck = false;
    std::unique_ptr<AppUpdateDownloader> downloader;
    std::optional<QString> downloadedFilePath;
    // Replies and download results of older generations are dropped.
    std::int64_t checkGeneration = 0;
    std::int64_t downloadGeneration = 0;
    QPointer<QWidget> homeWindow;
    QPointer<QWidget> observedWindow;
    // Owed alerts, shown when the home window is next in front.
    bool pendingPrompt = false;
    bool pendingForce = false;
    std::int64_t forceRetryCount = 0;
    bool postponedThisProcess = false;
    bool promptedThisProcess = false;
};
