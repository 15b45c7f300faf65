#pragma once

#include "app/LaunchFlags.h"
#include "sdk/QuorvaneTypes.h"

#include <memory>
#include <optional>

class ClassroomViewController;

// The classroom's snapshot surfaces: each is drawn over the preview classroom (built offline,
// never joined, no business server) or from the views it makes, and reported as its saved line.
// The request and the options are read from the command line. True when the picture was
// written. Main thread.
class UiShotClassroom {
public:
    static std::unique_ptr<ClassroomViewController> previewClassroom(Quorvane::Role role);

    // "host-capsule": the collapsed videos panel of two, 58 wide, at least 60 high.
    static bool hostCapsuleShot(const QString &path);
    // "share-videos-bar": the 236 x 32 header on a 236 x 40 glass backing.
    static bool shareVideosBarShot(const QString &path);
    // "classroom-dock": the dock alone in its container.
    static bool classroomDockShot(const QString &path);
    // "share-controlbar": a host's share control bar.
    static bool shareControlBarShot(const QString &path);
    // "classinfo-hud": the HUD from the numbers after the name (participants, elapsed seconds,
    // seconds to the class end).
    static bool classInfoHudShot(const QString &path);
    // "poor-network-banner": the weak-network banner, windowed.
    static bool networkBannerShot(const QString &path);
    // "classend-dialog": the class-ending card with no end time.
    static bool classEndDialogShot(const QString &path);
    // "endchoice-dialog": the host's end question over the sample body.
    static bool endChoiceDialogShot(const QString &path);
    // "classroom-panel" and "host-remote-share" at the request's size.
    static bool classroomPanelShot(const QString &path);
    static bool hostRemoteShareShot(const QString &path);
    // No name: the stage with a received share ("stage": without), participant unless "-host",
    // with "-classEndIn N" injecting the class end now + N.
    static bool shareStageShot(const UiShotRequest &request, const LaunchFlags &flags);

    // The sample body of the end question.
    static QString endChoiceSampleBody();
    // The whole argument read as a decimal integer with an optional sign; none otherwise.
    static std::optional<std::int64_t> integerArgument(const QStringList &arguments, qsizetype index);
};
