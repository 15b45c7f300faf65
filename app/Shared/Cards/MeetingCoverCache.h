#pragma once

#include <QImage>
#include <QString>

#include <functional>
#include <optional>

// The process-wide cache of meeting-replay cover pictures: each URL is fetched and decoded once
// (off the main thread), kept within 240 pictures and 64 MiB, and a URL whose fetch failed is never
// fetched again. Only http and https URLs are fetched; a body over 16 MiB or a picture Qt would not
// allocate counts as failed.
namespace MeetingCoverCache {

inline constexpr qsizetype kMaxBodyBytes = 16 * 1024 * 1024;

// Calls `completion` at once on a hit, later on the main thread after a fetch, or never (empty URL,
// a failed URL, a fetch or decode that fails).
void load(const QString &url, std::function<void(const QImage &)> completion);
// Stores a picture for the URL and clears its failed mark.
void seed(const QString &url, const QImage &image);
std::optional<QImage> cached(const QString &url);
bool hasFailed(const QString &url);

} // namespace MeetingCoverCache
