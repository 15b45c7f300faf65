/*
 * Keeps one decoded picture in memory, taken from the cached file or, failing that, from the
 * built-in asset. The path functions build on one another, so an absent cache directory leaves no
 * file path and load() turns to the asset. prewarm() runs that same load() on a queue and drops
 * the result, since filling the shared memory is the point.
 */
#include "sdk/ClassroomBackgroundImage.h"

#include "platform/base/Paths.h"
#include "platform/base/SerialQueue.h"
#include "sdk/VirtualBackgroundProcessors.h"

#include <filesystem>
#include <mutex>

namespace ClassroomBackgroundImage {
namespace {

// An empty mtime also describes a missing file, so loaded is what tells a cache never filled from
// one that holds the fallback.
struct MemoryCache {
    std::mutex lock;
    bool loaded = false;
    QImage image;
    std::optional<std::filesystem::file_time_type> mtime;
};

MemoryCache &memory()
{
    static MemoryCache shared;
    return shared;
}

std::optional<std::filesystem::file_time_type> modificationTime(const QString &path)
{
    std::error_code error;
    const auto time = std::filesystem::last_write_time(std::filesystem::path(path.toStdString()), error);
    if (error)
        return std::nullopt;
    return time;
}

} // namespace

std::optional<QString> cacheDirectory()
{
    const auto caches = qv::paths::caches();
    if (!caches)
        return std::nullopt;
    return *caches + QStringLiteral("/classroom");
}

std::optional<QString> cacheFile()
{
    const auto directory = cacheDirectory();
    if (!directory)
        return std::nullopt;
    return *directory + QStringLiteral("/host-background.jpg");
}

std::optional<QString> versionFile()
{
    const auto picture = cacheFile();
    if (!picture)
        return std::nullopt;
    return *picture + QStringLiteral(".version");
}

QImage load()
{
    const auto path = cacheFile();
    // Taken before the file is read: a picture replaced meanwhile is stored under the older time,
    // so the next load() sees a difference and reads again.
    const auto mtime = path ? modificationTime(*path) : std::nullopt;
    MemoryCache &cache = memory();
    const std::lock_guard guard(cache.lock);
    if (cache.loaded && cache.mtime == mtime)
        return cache.image;
    QImage image;
    if (path && mtime)
        image = QImage(*path);
    // The fallback is stored under the file's own time, so an unreadable picture is not decoded
    // again until the file changes.
    if (image.isNull() || image.width() <= 1 || image.height() <= 1)
        image = VirtualBackgroundProcessors::assetImage(QStringLiteral("UnifiedAIBackground"));
    cache.loaded = true;
    cache.image = image;
    cache.mtime = mtime;
    return image;
}

void prewarm()
{
    // Never destroyed: a queue destroyed after the application object waits forever for its thread.
    static auto *const queue = new qv::SerialQueue(QStringLiteral("quorvane.classroom.background"));
    queue->async([] { load(); });
}

} // namespace ClassroomBackgroundImage
