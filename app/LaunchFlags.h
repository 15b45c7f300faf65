#pragma once

#include "platform/base/LaunchArguments.h"

#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>

// The unattended modes of the launch: which one applies and with which values. A flag counts only
// as a whole argument, compared exactly; its values are the arguments right after its first
// occurrence, whatever they look like. Of two modes that both apply, the earlier row wins.
enum class LaunchMode {
    crashTest,
    errorReportSelfCheck,
    appUpdateSelfCheck,
    appUpdateInstallSelfCheck,
    appUpdateManualSelfCheck,
    virtualBgSelfCheck,
    centerCheck,
    replayWindowSmoke,
    endChoicePresentCheck,
    shareStaleClearCheck,
    shareVideosDragCheck,
    classroomUICheck,
    uiShot,
    previewWindow,
    meetingSelfCheck,
    meetingSelfCheckView,
    meetingSelfCheckCam,
    liveKitCheck,
    autoCloseAfter,
};

// Where in the launch a row is tested.
enum class LaunchStep {
    exitFirst, // before crash recovery, the menu and any window
    ui,        // after the menu, before privacy consent and the home window
    meeting,   // after the home window opened
    autoClose, // at the end of a normal launch
};

struct LaunchFlag {
    LaunchMode mode;
    const char16_t *name;
    LaunchStep step;
    int requiredValues; // arguments that must follow for the row to apply
    bool numericValue;  // the first of them must read as a number
    int secretValue;    // the value that is a secret (a token), never logged; -1 when none
};

struct AppUpdateInstallCheckRequest {
    QString imagePath;
    QString expectedVersion; // the application's own version when none follows
};

struct UiShotRequest {
    QString path;
    double width = 1280;
    double height = 820;
    bool expanded = false;
    bool shareFullscreen = false;
    std::optional<double> shareAspect; // height / width of the shared picture
    std::optional<QSizeF> shareSource;
    std::optional<QString> shareMode; // "fit", "fill" or "free"
    std::optional<double> shareZoom;
    QPointF sharePan;
    bool testPattern = false;
    bool annotProbe = false;
    bool annotating = false;
};

struct MeetingSelfCheckRequest {
    QString meetingNo; // taken unchanged, even when it looks like a flag
    double seconds = 18;
};

struct LiveKitCheckRequest {
    QString url;
    QString token;
    QString room;
    QString title;
};

// The launch's reading of its command line (the grammar is qv::LaunchArguments').
class LaunchFlags : public qv::LaunchArguments {
public:
    // The process's arguments, the program path first.
    explicit LaunchFlags(QStringList arguments);

    // Every row, in the order the launch tests them.
    static std::span<const LaunchFlag> table();
    static const LaunchFlag &row(LaunchMode mode);

    // The first row of the step that applies.
    const LaunchFlag *modeAt(LaunchStep step) const;
    bool applies(const LaunchFlag &row) const;

    // The values of each mode, with their defaults.
    std::optional<AppUpdateInstallCheckRequest> appUpdateInstallCheck() const;
    double replayWindowSmokeSeconds() const;
    std::optional<UiShotRequest> uiShot() const;
    bool previewAsHost() const { return contains(QStringLiteral("-host")); }
    std::optional<MeetingSelfCheckRequest> meetingSelfCheck(LaunchMode mode) const;
    std::optional<LiveKitCheckRequest> liveKitCheck() const;
    std::optional<double> autoCloseAfterSeconds() const { return numberAfter(QStringLiteral("-autoCloseAfter")); }

    // The arguments with every secret value replaced, for the log.
    QStringList argumentsForLog() const;
    // The mode's values as a log text ("seconds=3"); tokens never appear.
    QString describe(const LaunchFlag &row) const;
};
