#pragma once

#include "app/Update/AppUpdatePhase.h"

#include <QString>

#include <functional>
#include <optional>

// The download state of one update offer and what the prompt's primary button offers. Main thread.
class AppUpdateStateMachine final {
public:
    AppUpdateStateMachine(bool force, bool canPreDownload, std::optional<QString> blockedNotice);

    bool force() const { return force_; }
    bool canPreDownload() const { return canPreDownload_; }
    const std::optional<QString> &blockedNotice() const { return blockedNotice_; }
    const AppUpdatePhase &phase() const { return phase_; }

    // Called after every change of the phase, with the new phase.
    std::function<void(const AppUpdatePhase &)> onChange;

    void start();
    // Only while downloading; negative counts become 0.
    void update(std::int64_t downloadedBytes, std::int64_t totalBytes);
    void complete(const QString &filePath);
    void fail(std::optional<QString> reason);

    QString primaryActionTitle() const;
    bool isPrimaryActionEnabled() const;

private:
    void setPhase(AppUpdatePhase phase);

    const bool force_;
    const bool canPreDownload_;
    const std::optional<QString> blockedNotice_;
    AppUpdatePhase phase_;
};
