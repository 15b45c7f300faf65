#pragma once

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
    // What runs the mode when this build lacks it; nullptr when it is built.
    const char16_t *missingModule;
    int secretValue; // the value that is a secret (a token), never logged; -1 when none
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

class LaunchFlags {
public:
    // The process's arguments, the program path first.
    explicit LaunchFlags(QStringList arguments);

    // Every row, in the order the launch tests them.
    static std::span<const LaunchFlag> table();
    static const LaunchFlag &row(LaunchMode mode);

    // The first row of the step that applies.
    const LaunchFlag *modeAt(LaunchStep step) const;
    bool applies(const LaunchFlag &row) const;

    bool contains(const QString &word) const { return arguments_.mid(1).contains(word); }
    // The argument `index` places after the first occurrence of `flag` (0 is the one right after).
    std::optional<QString> argumentAfter(const QString &flag, int index = 0) const;
    // The same argument read as a number.
    std::optional<double> numberAfter(const QString &flag, int index = 0) const;
    // A decimal floating-point text; anything else (also infinities and NaN) counts as missing.
    static std::optional<double> readNumber(const QString &text);

    // The values of each mode, with their defaults.
    std::optional<AppUpdateInstallCheckRequest> appUpdateInstallCheck() const;
    double replayWindowSmokeSeconds() const;
    std::optional<UiShotRequest> uiShot() const;
    bool previewAsHost() const { return contains(QStringLiteral("-host")); }
    std::optional<MeetingSelfCheckRequest> meetingSelfCheck(LaunchMode mode) const;
    std::optional<LiveKitCheckRequest> liveKitCheck() const;
    std::optional<double> autoCloseAfterSeconds() const { return numberAfter(QStringLiteral("-autoCloseAfter")); }
    // The classroom's automation values: none when the flag is missing or nothing (for the seconds:
    // no number) follows it.
    std::optional<double> autoLeaveAfterSeconds() const { return numberAfter(QStringLiteral("-autoLeaveAfter")); }
    std::optional<double> muteMicAfterSeconds() const { return numberAfter(QStringLiteral("-muteMicAfter")); }
    std::optional<QString> autoShareWindowKeyword() const { return argumentAfter(QStringLiteral("-autoShareWindow")); }

    // The arguments with every secret value replaced, for the log.
    QStringList argumentsForLog() const;
    // The mode's values as a log text ("seconds=3"); tokens never appear.
    QString describe(const LaunchFlag &row) const;

private:
    QStringList arguments_;
};

// A number as a log line writes it: its shortest form, always with a fraction or exponent ("5.0").
QString launchNumberText(double value);
