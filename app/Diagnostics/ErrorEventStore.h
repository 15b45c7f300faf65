#pragma once

#include "platform/base/Json.h"
#include "platform/base/Result.h"

#include <QString>
#include <QStringList>

#include <optional>

// The error queue directory: one JSON file per event, named by its id, plus the rate-limit state.
// Plain file operations without state; the error reporter calls them only on its own queue.
class ErrorEventStore {
public:
    static constexpr const char *kRateStateFileName = "ratelimit-state.json";

    explicit ErrorEventStore(QString root);

    const QString &root() const { return root_; }
    bool ensureRoot() const;

    // Every event file in listing order: visible files whose name ends in ".json" in any letter
    // case, other than the rate-limit state.
    QStringList eventFilePaths() const;
    // The event file of `id`; nothing for an id that is not a plain visible file name, so a value
    // read from a file can never lead outside the directory.
    std::optional<QString> pathForId(const QString &id) const;

    // The file's JSON object; nothing when it cannot be read, is not JSON or holds something else.
    static std::optional<qv::json::Json> readObject(const QString &path);
    // Creates the directory when needed and replaces the file atomically (compact, sorted keys,
    // owner-only).
    qv::Result<void> write(const QString &path, const qv::json::Json &object) const;
    static void remove(const QString &path);

    QString rateStatePath() const;

private:
    QString root_;
};
