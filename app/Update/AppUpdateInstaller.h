#pragma once

#include "platform/base/Result.h"

#include <QString>

#include <functional>
#include <optional>

// Replaces the running bundle directory with the one in a verified update package once the
// application has quit. `prepare` proves first, while the old application runs, that the swap can
// work; the install script then waits for the process to end, checks the package's digest, unpacks
// it beside the bundle with the same reader and checks that tree by the same rules, swaps it in with
// one exchange and reopens the application.
namespace AppUpdateInstaller {

struct Plan {
    QString image;       // the verified .tgz
    QString destination; // the running bundle directory, cleaned
    QString appName;     // the bundle directory's name inside the package
    QString sha256;      // the expected digest exactly as given
};

// A plan, or the reason (in the user's language) to fall back to a manual installation.
using Prep = qv::Result<Plan, QString>;

// What `prepare` reads of the process; tests build their own.
struct Context {
    QString runningBundle;
    QString temporaryDirectory;
    std::function<void(const QString &line)> log;

    // The bundle that holds this executable (its bin/ folder's parent) and the system's temporary folder.
    static Context live(std::function<void(const QString &line)> log);
};

// `installing` (no reason): the install script runs and the application must now quit.
struct Outcome {
    std::optional<QString> fallback;
};

// Prepares off the main thread, then starts the helper on it; `completion` runs once on the main
// thread.
void attempt(const QString &image, const QString &expectedVersion, const QString &expectedSHA256, Context context,
             QString helperDirectory, std::function<void(const Outcome &)> completion);

// Blocks for the extraction and both bundles' checks; leaves no extracted folder behind.
Prep prepare(const QString &image, const QString &expectedVersion, const QString &expectedSHA256,
             const Context &context);

// Writes the install script and its two programs (from `helperDirectory`) into a fresh folder and
// starts the script detached with the process id and the plan; false when any step fails.
bool launchHelper(const Plan &plan, const QString &helperDirectory, const Context &context, qint64 processId);

// The install script's text.
QByteArray scriptText();

} // namespace AppUpdateInstaller
