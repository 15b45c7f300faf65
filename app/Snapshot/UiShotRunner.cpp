#include "app/Snapshot/UiShotRunner.h"

#include "app/Home/MeetingBookSheetController.h"
#include "app/PrivacyConsentWindowController.h"
#include "app/Snapshot/UiShotCapture.h"
#include "app/Update/AppUpdateProgressWindowController.h"

#include <QLayout>

#include <array>

namespace {

constexpr const char16_t *kHarness = u"自检与快照模块";
constexpr const char16_t *kReplays = u"回放模块";

// The replay window's and home's surfaces, tried after the booking sheet.
constexpr std::array kReplayNames {
    u"replay-player",      u"replay-player-narrow", u"replay-player-timeline", u"replay-player-transcript",
    u"replay-player-info", u"replay-player-focus",  u"replay-player-degrade",  u"replay-player-jump",
    u"replay-list",        u"replay-home",          u"replay-home-todo",       u"replay-home-error",
    u"replay-home-empty",  u"home-todo-toast",      u"home-unified",           u"home-unified-filled",
};

struct Surface {
    const char16_t *name;
    bool (*shot)(const QString &path); // nullptr while this build lacks the surface
};

// The named surfaces after the three handlers, in dispatch order.
constexpr std::array kSurfaces {
    Surface {u"privacy-consent", &UiShotRunner::privacyConsentShot},
    Surface {u"host-capsule", nullptr},
    Surface {u"share-videos-bar", nullptr},
    Surface {u"share-videos-panel", nullptr},
    Surface {u"annotation-tray", nullptr},
    Surface {u"classroom-dock", nullptr},
    Surface {u"share-controlbar", nullptr},
    Surface {u"meeting-prejoin", nullptr},
    Surface {u"meeting-native-room", nullptr},
    Surface {u"meeting-native-room-chat", nullptr},
    Surface {u"meeting-native-room-share", nullptr},
    Surface {u"meeting-native-room-share-expanded", nullptr},
    Surface {u"meeting-native-room-share-overlay", nullptr},
    Surface {u"meeting-native-room-empty", nullptr},
    Surface {u"meeting-native-room-transcript", nullptr},
    Surface {u"meeting-native-room-subtitle", nullptr},
    Surface {u"meeting-native-room-subtitle-after", nullptr},
    Surface {u"meeting-native-room-danmaku", nullptr},
    Surface {u"meeting-native-room-share-danmaku", nullptr},
    Surface {u"meeting-native-room-avatars", nullptr},
    Surface {u"meeting-native-login", nullptr},
    Surface {u"meeting-share-bar", nullptr},
    Surface {u"meeting-share-hud", nullptr},
    Surface {u"classinfo-hud", nullptr},
    Surface {u"poor-network-banner", nullptr},
    Surface {u"classend-dialog", nullptr},
    Surface {u"endchoice-dialog", nullptr},
    Surface {u"classroom-panel", nullptr},
    Surface {u"host-remote-share", nullptr},
};

UiShotRunner::Outcome handled(std::optional<bool> written)
{
    return {true, *written, nullptr};
}

UiShotRunner::Outcome missing(const char16_t *module)
{
    return {false, false, module};
}

} // namespace

UiShotRunner::Outcome UiShotRunner::run(const UiShotRequest &request, const LaunchFlags &flags)
{
    if (const auto written = MeetingBookSheetController::runShotIfRequested(request.path))
        return handled(written);
    for (const char16_t *name : kReplayNames)
        if (flags.contains(QString::fromUtf16(name)))
            return missing(kReplays);
    if (const auto written = AppUpdateProgressWindowController::runShotIfRequested(request.path))
        return handled(written);
    for (const Surface &surface : kSurfaces)
        if (flags.contains(QString::fromUtf16(surface.name)))
            return surface.shot ? handled(surface.shot(request.path)) : missing(kHarness);
    // No name: the share-stage preview.
    return missing(kHarness);
}

bool UiShotRunner::privacyConsentShot(const QString &path)
{
    PrivacyConsentWindowController window {QString()};
    window.setGeometry(0, 0, PrivacyConsentWindowController::kWidth, PrivacyConsentWindowController::kHeight);
    window.ensurePolished();
    if (QLayout *layout = window.layout())
        layout->activate();
    const QSize size = window.size();
    return UiShotCapture::writeShot(path, UiShotCapture::pngData(window, 1), QStringLiteral("privacy-consent"),
                                    QStringLiteral(" privacy-consent %1x%2").arg(size.width()).arg(size.height()));
}
