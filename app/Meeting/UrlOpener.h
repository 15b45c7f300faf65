#pragma once

#include <QUrl>

#include <functional>

// Opens a web address in the user's default browser (QDesktopServices); tests put their own
// opener in place so that nothing starts a browser.
namespace UrlOpener {

using Opener = std::function<void(const QUrl &url)>;

void open(const QUrl &url);
// Replaces the opener; an empty one restores the desktop's. Main thread only.
void replace(Opener opener);

} // namespace UrlOpener
