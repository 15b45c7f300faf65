/*
 * Lists the windows and displays a user can share. The public list functions pass a filter to
 * listOffMain(), which reads the capturer's content on a pool thread, filters it there and
 * delivers the result on the main thread. shareableWindows() drops unsuitable windows and sorts
 * the rest by title; shareableDisplays() puts the primary display first and the others from left
 * to right.
 */
#include "sdk/ScreenShare/ShareTargets.h"

#include "platform/base/Executor.h"
#include "sdk/ScreenShare/H265ScreenShareService.h"

#include <QThreadPool>

#include <algorithm>

namespace Quorvane {
namespace {

// Lists on a pool thread and hands the filtered list to `completion` on the main thread.
template <class T>
void listOffMain(std::shared_ptr<qv::capture::ScreenCapturer> capturer,
                 std::vector<T> (*filter)(const qv::capture::ShareableContent &),
                 std::function<void(std::vector<T>)> completion)
{
    // The job owns the capturer reference and the completion, so the caller may return at once.
    QThreadPool::globalInstance()->start([capturer = std::move(capturer), filter, completion = std::move(completion)] {
        // Nothing is cached: without a given capturer each call connects to the display anew.
        const auto screen = capturer ? capturer : qv::capture::ScreenCapturer::create();
        const auto content = screen->content();
        // A failed content query is delivered as an empty list, the same as finding nothing to
        // share.
        auto listed = content ? filter(content.value()) : std::vector<T> {};
        qv::onMain([completion, listed = std::move(listed)]() mutable { completion(std::move(listed)); });
    });
}

// Texts ordered by their Unicode scalar values after canonical composition.
std::vector<char32_t> scalars(const QString &text)
{
    // Plain QString order compares UTF-16 units, which would put U+1F600 (D83D DE00) before
    // U+FF21. Composition makes an accented letter and its decomposed spelling equal.
    const QList<uint> ucs4 = text.normalized(QString::NormalizationForm_C).toUcs4();
    return std::vector<char32_t>(ucs4.begin(), ucs4.end());
}

} // namespace

bool isJunkShareWindow(const std::optional<QString> &title, const std::optional<QString> &appName)
{
    if (!title || title->isEmpty())
        return true;
    // A missing app name becomes empty and matches none of these, leaving the title to decide.
    const QString app = appName.value_or(QString());
    if (app == QStringLiteral("程序坞") || app == QStringLiteral("Dock") || app == QStringLiteral("通知中心") ||
        app == QStringLiteral("NotificationCenter"))
        return true;
    const QString &text = *title;
    if (text == QStringLiteral("Dock") || text == QStringLiteral("underbelly"))
        return true;
    if (text.contains(QStringLiteral("Wallpaper")) || text.endsWith(QStringLiteral("Backstop")))
        return true;
    if (text == QStringLiteral("untitled"))
        return true;
    const QString prefix = QStringLiteral("untitled ");
    if (text.startsWith(prefix)) {
        // Whole scalars are tested, so numerals outside the BMP count too. "untitled 12" is junk
        // and "untitled 2b" is not; "untitled " with nothing after it is junk, as all_of holds for
        // an empty list.
        const QList<uint> rest = text.mid(prefix.size()).toUcs4();
        return std::ranges::all_of(rest, [](uint scalar) { return QChar::isNumber(char32_t(scalar)); });
    }
    return false;
}

std::vector<ShareWindow> shareableWindows(const qv::capture::ShareableContent &content)
{
    // Pointers into `content`, used only within this call, so the windows need no copying.
    std::vector<const qv::capture::CaptureWindow *> kept;
    for (const auto &window : content.windows) {
        if (!window.onScreen || !window.layerZero || !window.appName || !window.title || window.title->isEmpty())
            continue;
        if (window.frame.width() <= 100 || window.frame.height() < 100)
            continue;
        if (isJunkShareWindow(window.title, window.appName))
            continue;
        kept.push_back(&window);
    }
    // Keys are computed once per window rather than at each comparison.
    std::vector<std::pair<std::vector<char32_t>, const qv::capture::CaptureWindow *>> keyed;
    for (const auto *window : kept)
        keyed.emplace_back(scalars(*window->title), window);
    // Sorts by key alone, so windows with equal titles keep the order they had in `content`.
    std::ranges::stable_sort(keyed, {}, &decltype(keyed)::value_type::first);
    std::vector<ShareWindow> listed;
    for (const auto &[key, window] : keyed)
        listed.push_back(
            ShareWindow {window->title.value_or(QString()), window->id, window->appName.value_or(QString())});
    return listed;
}

std::vector<ShareDisplay> shareableDisplays(const qv::capture::ShareableContent &content)
{
    const auto primary = H265ScreenShareService::primaryDisplay(content);
    std::vector<qv::capture::CaptureDisplay> sorted = content.displays;
    // A primary at x = 0 with others at 1920 and -1920 sorts as 0, -1920, 1920.
    std::ranges::stable_sort(sorted, [&](const auto &a, const auto &b) {
        const bool aMain = primary && a.id == primary->id;
        const bool bMain = primary && b.id == primary->id;
        if (aMain != bMain)
            return aMain;
        return a.frame.x() < b.frame.x();
    });
    std::vector<ShareDisplay> listed;
    for (std::size_t n = 0; n < sorted.size(); ++n) {
        const auto &display = sorted[n];
        // When the primary is at index 0, the others are numbered from 1.
        const bool isPrimary = primary && display.id == primary->id;
        // X11 reports displays in pixels: the backing scale is 1.
        const QString label = isPrimary ? QStringLiteral("主显示器") : QStringLiteral("显示器 %1").arg(n);
        const QString title = label + QStringLiteral(" (%1×%2)").arg(display.frame.width()).arg(display.frame.height());
        listed.push_back(ShareDisplay {display.id, title, QRectF(display.frame), isPrimary});
    }
    return listed;
}

void listShareableWindows(std::function<void(std::vector<ShareWindow>)> completion)
{
    // Null makes listOffMain() create a capturer for the job.
    listShareableWindows(nullptr, std::move(completion));
}

void listShareableDisplays(std::function<void(std::vector<ShareDisplay>)> completion)
{
    listShareableDisplays(nullptr, std::move(completion));
}

void listShareableWindows(std::shared_ptr<qv::capture::ScreenCapturer> capturer,
                          std::function<void(std::vector<ShareWindow>)> completion)
{
    // The filter runs on the pool thread, so it must not touch widgets.
    listOffMain<ShareWindow>(std::move(capturer), &shareableWindows, std::move(completion));
}

void listShareableDisplays(std::shared_ptr<qv::capture::ScreenCapturer> capturer,
                           std::function<void(std::vector<ShareDisplay>)> completion)
{
    listOffMain<ShareDisplay>(std::move(capturer), &shareableDisplays, std::move(completion));
}

} // namespace Quorvane
