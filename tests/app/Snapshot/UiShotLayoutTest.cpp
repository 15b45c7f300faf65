// Every snapshot surface laid out as a user reads it: built in a copy of this test binary on an X
// display at a small and a large screen (the replay player at its window's size there), each view
// is walked just before its picture is taken, and no word is cut, no control covered, nothing
// beyond its parent's visible area.
#include "app/LaunchFlags.h"
#include "app/Replay/Views/ReplayLayout.h"
#include "app/Shared/Snapshot/UiShotCapture.h"
#include "app/Snapshot/UiShotRunner.h"
#include "tests/fixtures/ChildProcess.h"
#include "tests/fixtures/LayoutCheck.h"
#include "tests/fixtures/XDisplay.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

using namespace qv::test;

// The surfaces by the words that name them: those of the runner, the replay and home pictures, the
// booking sheet and the updater's windows.
const char *const kSurfaces[] = {
    "privacy-consent",
    "host-capsule",
    "share-videos-bar",
    "share-videos-panel",
    "annotation-tray",
    "classroom-dock",
    "share-controlbar",
    "meeting-prejoin",
    "meeting-native-room",
    "meeting-native-room-chat",
    "meeting-native-room-share",
    "meeting-native-room-share-expanded",
    "meeting-native-room-share-overlay",
    "meeting-native-room-empty",
    "meeting-native-room-transcript",
    "meeting-native-room-subtitle",
    "meeting-native-room-subtitle-after",
    "meeting-native-room-danmaku",
    "meeting-native-room-share-danmaku",
    "meeting-native-room-avatars",
    "meeting-native-login",
    "meeting-share-bar",
    "meeting-share-hud",
    "classinfo-hud",
    "poor-network-banner",
    "classend-dialog",
    "endchoice-dialog",
    "classroom-panel",
    "classroom-panel -members",
    "host-remote-share",
    "stage",
    "stage expanded share-fullscreen",
    "replay-player",
    "replay-player-narrow",
    "replay-player-timeline",
    "replay-player-transcript",
    "replay-player-info",
    "replay-player-focus",
    "replay-player-degrade",
    "replay-player-jump",
    "replay-list",
    "replay-home",
    "replay-home-todo",
    "replay-home-error",
    "replay-home-empty",
    "home-todo-toast",
    "home-unified",
    "home-unified-filled",
    "meeting-book-sheet",
    "app-update-checking",
    "app-update-uptodate",
    "app-update",
    "app-update-install",
    "app-update-failed",
};

// Not run by itself: renders the surface its arguments name ("-uiShot path words...") as the
// executable does, and says what the check found in each view it captures.
TEST(UiShotLayoutProbe, DISABLED_Render)
{
    const LaunchFlags flags(QCoreApplication::arguments());
    const auto request = flags.uiShot();
    ASSERT_TRUE(request);
    const QString where = QCoreApplication::arguments()
                              .mid(QCoreApplication::arguments().indexOf(request->path) + 1)
                              .join(QLatin1Char(' '));
    UiShotCapture::setInspector([&](QWidget &view) { LayoutCheck::say(LayoutCheck::findings(view, where), where); });
    UiShotRunner::run(*request, flags);
    UiShotCapture::setInspector(nullptr);
}

// The words that render `surface` as it shows on `screen`: the replay player at the size its
// window opens at there (its pictures are otherwise of a fixed size).
QString wordsOn(QSize screen, const QString &surface)
{
    if (!surface.startsWith(QStringLiteral("replay-player")) || surface == QStringLiteral("replay-player-narrow"))
        return surface;
    const QSize window = ReplayLayout::window(QRect(QPoint(0, 0), screen)).size();
    return QStringLiteral("%1 %2 ").arg(window.width()).arg(window.height()) + surface;
}

void expectEachSurfaceLaidOut(QSize screen)
{
    XDisplay display(screen);
    ASSERT_TRUE(display.running());
    QTemporaryDir folder;
    for (const char *surface : kSurfaces) {
        const QString words = wordsOn(screen, QString::fromUtf8(surface));
        SCOPED_TRACE(words.toStdString());
        ChildProcess probe(QCoreApplication::applicationFilePath(),
                           probeArguments(QStringLiteral("UiShotLayoutProbe.DISABLED_Render")) +
                               QStringList {QStringLiteral("-uiShot"), folder.filePath(QStringLiteral("shot.png"))} +
                               words.split(QLatin1Char(' ')),
                           display.environment(QProcessEnvironment::systemEnvironment()));
        ASSERT_TRUE(probe.waitForExit(std::chrono::seconds(60))) << probe.output().toStdString();
        EXPECT_TRUE(probe.output().contains(QStringLiteral("layout checked "))) << "no view was captured\n"
                                                                                << probe.output().toStdString();
        const QStringList findings = LayoutCheck::fromOutput(probe.output());
        EXPECT_TRUE(findings.isEmpty()) << findings.join(QLatin1Char('\n')).toStdString();
    }
}

TEST(UiShotLayoutTest, EachSurfaceFitsASmallScreen)
{
    expectEachSurfaceLaidOut(QSize(1280, 800));
}

TEST(UiShotLayoutTest, EachSurfaceFitsALargeScreen)
{
    expectEachSurfaceLaidOut(QSize(1920, 1080));
}

} // namespace
