/*
 * Turns a listing of displays and windows into the ordered choices a share picker offers, and
 * finds the present frame of a choice made earlier. The choices are built from a listing the
 * caller already holds, while the frame lookup asks the capturer for a new one at each call. A
 * choice carries just its kind, id and title, so the lookup matches by id and must allow for a
 * source that has gone.
 */
#include "app/Meeting/Media/MeetingScreenSource.h"

#include "platform/capture/ScreenCapturer.h"

#include <algorithm>

namespace {

// Both limits are exclusive: a 200x300 window is left out, a 201x121 one is offered.
constexpr int kMinWindowWidth = 200;
constexpr int kMinWindowHeight = 120;

// fromContent dereferences appName and title without a check of its own, relying on this test. An
// empty appName passes; an empty title does not.
bool offered(const qv::capture::CaptureWindow &window, std::uint32_t ownPid)
{
    return window.appName && window.title && window.onScreen && window.layerZero && window.pid != ownPid &&
           !window.title->isEmpty() && window.frame.width() > kMinWindowWidth &&
           window.frame.height() > kMinWindowHeight;
}

// Locale-independent: Unicode scalar values of the canonically composed text.
std::vector<char32_t> sortKey(const QString &title)
{
    // Plain UTF-16 order would put U+1F600, stored as a surrogate pair from D83D, before U+FF01;
    // by scalar value it comes after.
    const QList<uint> scalars = title.normalized(QString::NormalizationForm_C).toUcs4();
    return {scalars.begin(), scalars.end()};
}

} // namespace

QString MeetingScreenSource::rawValue(Kind kind)
{
    return kind == Kind::display ? QStringLiteral("display") : QStringLiteral("window");
}

std::optional<MeetingScreenSource::Kind> MeetingScreenSource::kindFromRawValue(const QString &raw)
{
    if (raw == QLatin1String("display"))
        return Kind::display;
    if (raw == QLatin1String("window"))
        return Kind::window;
    return std::nullopt;
}

std::vector<MeetingScreenSource> MeetingScreenSource::fromContent(const qv::capture::ShareableContent &content,
                                                                  std::uint32_t ownPid)
{
    std::vector<MeetingScreenSource> sources;
    for (std::size_t i = 0; i < content.displays.size(); ++i) {
        const QString title = i == 0 ? QStringLiteral("整个屏幕(主显示器)") : QStringLiteral("整个屏幕 %1").arg(i + 1);
        sources.push_back({Kind::display, content.displays[i].id, title});
    }
    std::vector<std::pair<std::vector<char32_t>, MeetingScreenSource>> windows;
    for (const qv::capture::CaptureWindow &window : content.windows) {
        if (!offered(window, ownPid))
            continue;
        const QString title = *window.appName + QStringLiteral(" · ") + *window.title;
        windows.push_back({sortKey(title), {Kind::window, window.id, title}});
    }
    // Compares the keys alone, so windows with equal titles stay in listing order.
    std::stable_sort(windows.begin(), windows.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    for (auto &window : windows)
        sources.push_back(std::move(window.second));
    return sources;
}

std::optional<QRect> MeetingScreenSource::appKitFrame(qv::capture::ScreenCapturer &capturer) const
{
    const auto content = capturer.content();
    if (!content.ok())
        return std::nullopt;
    if (kind == Kind::window) {
        for (const auto &window : content.value().windows) {
            if (window.id == id)
                return appKitFrame(window.frame);
        }
        return std::nullopt;
    }
    const auto &displays = content.value().displays;
    for (const auto &display : displays) {
        if (display.id == id)
            return display.frame;
    }
    // A vanished display falls back to the main one, whereas a vanished window above yields
    // nothing.
    for (const auto &display : displays) {
        if (content.value().mainDisplayId == display.id)
            return display.frame;
    }
    return std::nullopt;
}
