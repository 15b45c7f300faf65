/*
 * Tracks one update offer from download to a button the user can press. start() picks downloading
 * or manual, update() refreshes the byte counts, and complete() or fail() moves on to ready or
 * manual. These calls go through setPhase(), which notifies onChange, and the button's title and
 * enabled state are derived from the current phase.
 */
#include "app/Update/AppUpdateStateMachine.h"

#include <algorithm>

AppUpdateStateMachine::AppUpdateStateMachine(bool force, bool canPreDownload, std::optional<QString> blockedNotice)
    : force_(force)
    , canPreDownload_(canPreDownload)
    , blockedNotice_(std::move(blockedNotice))
{}

void AppUpdateStateMachine::start()
{
    if (canPreDownload_)
        setPhase(AppUpdatePhase::downloading(0, 0));
    else
        setPhase(
            AppUpdatePhase::manual(blockedNotice_ ? QStringLiteral("应用内更新不可用") : QStringLiteral("无法预下载")));
}

void AppUpdateStateMachine::update(std::int64_t downloadedBytes, std::int64_t totalBytes)
{
    // A progress report arriving after complete() or fail() must not bring back the downloading
    // phase and disable the button.
    if (phase_.kind != AppUpdatePhase::Kind::downloading)
        return;
    setPhase(
        AppUpdatePhase::downloading(std::max<std::int64_t>(0, downloadedBytes), std::max<std::int64_t>(0, totalBytes)));
}

void AppUpdateStateMachine::complete(const QString &filePath)
{
    setPhase(AppUpdatePhase::ready(filePath));
}

void AppUpdateStateMachine::fail(std::optional<QString> reason)
{
    setPhase(AppUpdatePhase::manual(std::move(reason)));
}

QString AppUpdateStateMachine::primaryActionTitle() const
{
    switch (phase_.kind) {
    case AppUpdatePhase::Kind::downloading:
        return QStringLiteral("正在下载…");
    case AppUpdatePhase::Kind::ready:
        return QStringLiteral("立即更新");
    case AppUpdatePhase::Kind::manual:
        // The notice outranks force: a blocked offer sends the user to the web page either way.
        if (blockedNotice_)
            return QStringLiteral("前往网页下载");
        return force_ ? QStringLiteral("手动下载") : QStringLiteral("立即更新");
    case AppUpdatePhase::Kind::idle:
        break;
    }
    return force_ ? QStringLiteral("请稍候…") : QStringLiteral("立即更新");
}

bool AppUpdateStateMachine::isPrimaryActionEnabled() const
{
    return phase_.kind == AppUpdatePhase::Kind::ready || phase_.kind == AppUpdatePhase::Kind::manual;
}

void AppUpdateStateMachine::setPhase(AppUpdatePhase phase)
{
    // Stored before the callback, so a handler that asks for the title already gets the new one.
    phase_ = std::move(phase);
    if (onChange)
        onChange(phase_);
}
