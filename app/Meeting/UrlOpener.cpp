/*
 * Keeps one process-wide opener in a function-local static; while it is empty, addresses go to
 * QDesktopServices.
 */
#include "app/Meeting/UrlOpener.h"

#include <QDesktopServices>

namespace {

UrlOpener::Opener &current()
{
    static UrlOpener::Opener opener;
    return opener;
}

} // namespace

void UrlOpener::open(const QUrl &url)
{
    if (current())
        current()(url);
    else
        QDesktopServices::openUrl(url);
}

void UrlOpener::replace(Opener opener)
{
    current() = std::move(opener);
}
