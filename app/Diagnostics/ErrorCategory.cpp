/*
 * Maps each error category to its fixed lower-case text.
 */
#include "app/Diagnostics/ErrorCategory.h"

QString rawValue(ErrorCategory category)
{
    // Without a default label, compilers that check enum switches can report an unhandled
    // enumerator. `other` breaks out to the final return, which also covers a value outside the
    // enumeration.
    switch (category) {
    case ErrorCategory::network:
        return QStringLiteral("network");
    case ErrorCategory::join:
        return QStringLiteral("join");
    case ErrorCategory::media:
        return QStringLiteral("media");
    case ErrorCategory::share:
        return QStringLiteral("share");
    case ErrorCategory::playback:
        return QStringLiteral("playback");
    case ErrorCategory::auth:
        return QStringLiteral("auth");
    case ErrorCategory::update:
        return QStringLiteral("update");
    case ErrorCategory::ui:
        return QStringLiteral("ui");
    case ErrorCategory::sdk:
        return QStringLiteral("sdk");
    case ErrorCategory::other:
        break;
    }
    return QStringLiteral("other");
}
