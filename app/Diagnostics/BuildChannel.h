#pragma once

#include "app/Diagnostics/DiagnosticOverrides.h"

#include <QString>

#include <optional>

// Whether the running build reports itself as "dev" or "release" with its diagnostics. Computed on
// every read, never cached.
namespace BuildChannel {

// Who the running application is: the identifier it was built with and where its executable lies.
struct Bundle {
    std::optional<QString> identifier;
    QString path;

    static Bundle main();
};

// The only identifier under which a build can count as release.
inline constexpr const char *kReleaseIdentifier = "com.quorvane.macapp";

// The channel asked for with "-buildChannel" (which, when followed by any argument, hides the
// environment) or QUORVANE_BUILD_CHANNEL: "dev" for dev or debug, "release" for release.
std::optional<QString> override(const DiagnosticOverrides &inputs);
// With an override, whether it is "dev"; without, the bundle decides.
bool isDev(const DiagnosticOverrides &inputs, const Bundle &bundle);

std::optional<QString> override();
bool isDev();
// "dev" or "release", the word reports carry.
QString name(bool isDev);

} // namespace BuildChannel
