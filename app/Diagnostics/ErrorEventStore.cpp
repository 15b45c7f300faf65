/*
 * Stores queued error events as whole JSON files in one directory. Ids are turned into paths
 * first, and reading, writing and removing then work on those paths. Writing creates the directory
 * on demand; listing does not, and finds nothing while it is missing.
 */
#include "app/Diagnostics/ErrorEventStore.h"

#include "app/Diagnostics/PlainFileName.h"
#include "platform/base/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

ErrorEventStore::ErrorEventStore(QString root)
    : root_(std::move(root))
{}

bool ErrorEventStore::ensureRoot() const
{
    return qv::paths::ensureDirectory(root_);
}

QStringList ErrorEventStore::eventFilePaths() const
{
    QStringList paths;
    const QDir dir(root_);
    for (const QFileInfo &info : dir.entryInfoList(QDir::Files, QDir::Unsorted)) {
        const QString name = info.fileName();
        // The rate-limit state shares the directory and the extension, so it has to be left out by
        // name or it would be listed as an event.
        if (name.endsWith(QLatin1String(".json"), Qt::CaseInsensitive) && name != QLatin1String(kRateStateFileName))
            paths << info.filePath();
    }
    return paths;
}

std::optional<QString> ErrorEventStore::pathForId(const QString &id) const
{
    if (!isPlainFileName(id))
        return std::nullopt;
    // Id "a1" gives "a1.json" directly under the root.
    return root_ + QLatin1Char('/') + id + QStringLiteral(".json");
}

std::optional<qv::json::Json> ErrorEventStore::readObject(const QString &path)
{
    auto parsed = qv::json::readFile(path);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return std::move(parsed).value();
}

qv::Result<void> ErrorEventStore::write(const QString &path, const qv::json::Json &object) const
{
    // A directory that cannot be created is reported as its own error, naming the root, before any
    // write is tried.
    if (!ensureRoot())
        return qv::Error {QStringLiteral("File"), 4, QStringLiteral("cannot create directory ") + root_};
    return qv::json::writeFileAtomic(path, object);
}

void ErrorEventStore::remove(const QString &path)
{
    // The result is dropped, so removing a file that is already gone passes silently.
    QFile::remove(path);
}

QString ErrorEventStore::rateStatePath() const
{
    return root_ + QLatin1Char('/') + QLatin1String(kRateStateFileName);
}
