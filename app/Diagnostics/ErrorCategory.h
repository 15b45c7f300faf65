#pragma once

#include <QString>

// What kind of failure a non-fatal error event reports. The raw values are the wire values of an
// event's "category" and enter its fingerprint, so they never change.
enum class ErrorCategory {
    network,
    join,
    media,
    share,
    playback,
    auth,
    update,
    ui,
    sdk,
    other,
};

QString rawValue(ErrorCategory category);
