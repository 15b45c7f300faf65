#pragma once

#include <QImage>
#include <QString>

#include <optional>

// The classroom's brand picture (the host background) as the background store keeps it in the
// cache directory, else the built-in "UnifiedAIBackground". The last picture loaded stays in memory
// for as long as the cached file's modification time does not change.
namespace ClassroomBackgroundImage {

// $XDG_CACHE_HOME/Quorvane/classroom; absent when there is no cache directory.
std::optional<QString> cacheDirectory();
// "host-background.jpg" in it: the picture as downloaded.
std::optional<QString> cacheFile();
// "host-background.jpg.version": the picture's version text, without a line end.
std::optional<QString> versionFile();

// The cached picture when it loads and is larger than 1 x 1, else the built-in picture, else a
// null image. Any thread; the file is read under the in-memory cache's lock.
QImage load();

// Loads the picture on a background queue so that a later load() is served from memory. Returns at
// once.
void prewarm();

} // namespace ClassroomBackgroundImage
