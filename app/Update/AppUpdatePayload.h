#pragma once

#include "platform/base/Json.h"

#include <QString>

#include <cstdint>
#include <optional>

// One answer of the update check: what the server offers this client. Every value is taken as sent;
// the three required texts aside, a missing or mistyped key takes its default.
struct AppUpdatePayload {
    QString platform;
    QString currentVersion;
    QString latestVersion;
    bool hasUpdate = false;
    QString updateType = QStringLiteral("optional"); // lower-cased
    bool force = false;
    QString downloadUrl;
    QString packageUrl;
    QString fileName;
    std::int64_t sizeBytes = 0;
    QString sha256;
    QString releaseNotes;
    std::int64_t publishedAt = 0;
    QString source;
    bool inAppUpdateBlocked = false;
    QString blockedNotice;

    bool operator==(const AppUpdatePayload &) const = default;

    bool isInAppUpdateBlocked() const { return hasUpdate && inAppUpdateBlocked; }
    // The notice trimmed, or the fixed text when that leaves nothing.
    QString blockedNoticeText() const;

    // The reply's "data" object; nothing when "platform", "currentVersion" or "latestVersion" is not a
    // JSON string (or `data` is no object).
    static std::optional<AppUpdatePayload> parse(const qv::json::Json &data);
};
