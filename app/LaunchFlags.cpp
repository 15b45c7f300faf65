/*
 * Turns the command line into at most one unattended mode per launch step, then into that mode's
 * values. The table drives the matching: modeAt() walks it to the first row whose flag and
 * required values are present, and the accessor for that mode then reads the values and fills in
 * defaults. Accessors with a required value return nothing when it is missing, so they can be
 * called without testing the row first. The two log methods stand beside this path and turn the
 * same arguments into text without the token.
 */
#include "app/LaunchFlags.h"

#include "app/Meeting/LinkLogText.h"
#include "sdk/DeviceMeta.h"

#include <array>

namespace {

using enum LaunchMode;
using enum LaunchStep;

// The last three columns are the count of required values, whether the first must be a number, and
// the zero-based position of the secret. Row order is precedence within a step, so moving a row
// can change which mode wins. For liveKitCheck the final 1 marks the token, the second value after
// the flag.
constexpr std::array kTable {
    LaunchFlag {crashTest, u"-crashTest", exitFirst, 1, false, -1},
    LaunchFlag {errorReportSelfCheck, u"-errorReportSelfCheck", exitFirst, 1, false, -1},
    LaunchFlag {appUpdateSelfCheck, u"-appUpdateSelfCheck", exitFirst, 0, false, -1},
    LaunchFlag {appUpdateInstallSelfCheck, u"-appUpdateInstallSelfCheck", exitFirst, 1, false, -1},
    LaunchFlag {appUpdateManualSelfCheck, u"-appUpdateManualSelfCheck", exitFirst, 0, false, -1},
    LaunchFlag {virtualBgSelfCheck, u"-virtualBgSelfCheck", exitFirst, 0, false, -1},
    LaunchFlag {centerCheck, u"-centerCheck", ui, 0, false, -1},
    LaunchFlag {replayWindowSmoke, u"-replayWindowSmoke", ui, 0, false, -1},
    // Listed after the replay smoke, so they only apply without it.
    LaunchFlag {endChoicePresentCheck, u"-endChoicePresentCheck", ui, 0, false, -1},
    LaunchFlag {shareStaleClearCheck, u"-shareStaleClearCheck", ui, 0, false, -1},
    LaunchFlag {shareVideosDragCheck, u"-shareVideosDragCheck", ui, 0, false, -1},
    LaunchFlag {classroomUICheck, u"-classroomUICheck", ui, 0, false, -1},
    LaunchFlag {uiShot, u"-uiShot", ui, 1, false, -1},
    LaunchFlag {previewWindow, u"-previewWindow", ui, 0, false, -1},
    LaunchFlag {meetingSelfCheck, u"-meetingSelfCheck", meeting, 1, false, -1},
    LaunchFlag {meetingSelfCheckView, u"-meetingSelfCheckView", meeting, 1, false, -1},
    LaunchFlag {meetingSelfCheckCam, u"-meetingSelfCheckCam", meeting, 1, false, -1},
    LaunchFlag {liveKitCheck, u"-liveKitCheck", meeting, 3, false, 1},
    LaunchFlag {autoCloseAfter, u"-autoCloseAfter", autoClose, 1, true, -1},
};

QString nameOf(const LaunchFlag &row)
{
    return QString::fromUtf16(row.name);
}

} // namespace

LaunchFlags::LaunchFlags(QStringList arguments)
    : LaunchArguments(std::move(arguments))
{}

std::span<const LaunchFlag> LaunchFlags::table()
{
    return kTable;
}

const LaunchFlag &LaunchFlags::row(LaunchMode mode)
{
    for (const LaunchFlag &row : kTable)
        if (row.mode == mode)
            return row;
    // Reached only for a mode without a row, which is undefined behaviour, so a new LaunchMode
    // value must come with its row.
    Q_UNREACHABLE();
}

// Table order decides, not the order on the command line: with "-uiShot a.png -centerCheck" the ui
// step yields centerCheck. Null means that no row of this step applies.
const LaunchFlag *LaunchFlags::modeAt(LaunchStep step) const
{
    for (const LaunchFlag &row : kTable)
        if (row.step == step && applies(row))
            return &row;
    return nullptr;
}

bool LaunchFlags::applies(const LaunchFlag &row) const
{
    const QString name = nameOf(row);
    if (!contains(name))
        return false;
    // Asking for the last required value is enough, as those before it must then exist too:
    // -liveKitCheck needs 3, so index 2 is tested.
    if (row.requiredValues > 0 && !argumentAfter(name, row.requiredValues - 1))
        return false;
    // The value only has to read as a number, so 0 passes, while "-autoCloseAfter soon" does not
    // apply.
    return !row.numericValue || numberAfter(name);
}

std::optional<AppUpdateInstallCheckRequest> LaunchFlags::appUpdateInstallCheck() const
{
    const QString flag = QStringLiteral("-appUpdateInstallSelfCheck");
    const auto image = argumentAfter(flag);
    if (!image)
        return std::nullopt;
    return AppUpdateInstallCheckRequest {*image, argumentAfter(flag, 1).value_or(DeviceMeta::appVersion())};
}

double LaunchFlags::replayWindowSmokeSeconds() const
{
    const auto seconds = numberAfter(QStringLiteral("-replayWindowSmoke"));
    // This flag applies even without a value, so a missing, unreadable, zero or negative number
    // becomes 3 seconds.
    return seconds && *seconds > 0 ? *seconds : 3;
}

std::optional<UiShotRequest> LaunchFlags::uiShot() const
{
    const QString flag = QStringLiteral("-uiShot");
    const auto path = argumentAfter(flag);
    if (!path)
        return std::nullopt;
    UiShotRequest shot;
    shot.path = *path;
    // Width and height fall back separately: "-uiShot a.png 1000" gives 1000 by 820.
    shot.width = numberAfter(flag, 1).value_or(1280);
    shot.height = numberAfter(flag, 2).value_or(820);
    // The bare words are matched as whole arguments wherever they stand, not at a fixed place
    // after the path.
    shot.expanded = contains(QStringLiteral("expanded"));
    shot.shareFullscreen = contains(QStringLiteral("share-fullscreen"));
    const auto aspectW = numberAfter(QStringLiteral("-shareAspect"));
    const auto aspectH = numberAfter(QStringLiteral("-shareAspect"), 1);
    // Both sides must be positive, which also rules out a division by zero. "-shareAspect 16 9"
    // gives an aspect of 9 / 16 = 0.5625 and a source of 16 by 9.
    if (aspectW && aspectH && *aspectW > 0 && *aspectH > 0) {
        shot.shareAspect = *aspectH / *aspectW;
        shot.shareSource = QSizeF(*aspectW, *aspectH);
    }
    // Any other word leaves the mode unset rather than passing it on.
    if (const auto mode = argumentAfter(QStringLiteral("-shareMode"));
        mode && (*mode == u"fit" || *mode == u"fill" || *mode == u"free"))
        shot.shareMode = *mode;
    if (const auto zoom = numberAfter(QStringLiteral("-shareZoom")); zoom && *zoom > 0)
        shot.shareZoom = *zoom;
    const auto panX = numberAfter(QStringLiteral("-sharePan"));
    const auto panY = numberAfter(QStringLiteral("-sharePan"), 1);
    // Zero and negative offsets are accepted; with only one readable number the pan keeps its
    // default of 0, 0.
    if (panX && panY)
        shot.sharePan = QPointF(*panX, *panY);
    shot.testPattern = contains(QStringLiteral("-testPattern"));
    shot.annotProbe = contains(QStringLiteral("-annotProbe"));
    shot.annotating = contains(QStringLiteral("annotate"));
    return shot;
}

std::optional<MeetingSelfCheckRequest> LaunchFlags::meetingSelfCheck(LaunchMode mode) const
{
    // The flag comes from the mode's own row, so the three meeting checks share this reader;
    // another mode would have its values misread as a meeting number and seconds.
    const QString flag = nameOf(row(mode));
    const auto meetingNo = argumentAfter(flag);
    if (!meetingNo)
        return std::nullopt;
    return MeetingSelfCheckRequest {*meetingNo, numberAfter(flag, 1).value_or(18)};
}

std::optional<LiveKitCheckRequest> LaunchFlags::liveKitCheck() const
{
    const QString flag = QStringLiteral("-liveKitCheck");
    const auto url = argumentAfter(flag);
    const auto token = argumentAfter(flag, 1);
    const auto room = argumentAfter(flag, 2);
    if (!url || !token || !room)
        return std::nullopt;
    return LiveKitCheckRequest {*url, *token, *room, argumentAfter(flag, 3).value_or(QStringLiteral("实时音视频自检"))};
}

QStringList LaunchFlags::argumentsForLog() const
{
    QStringList shown = arguments();
    for (const LaunchFlag &row : kTable) {
        const qsizetype at = arguments().indexOf(nameOf(row), 1);
        // The secret sits at the flag's index plus 1 plus its position: with the flag at 1, the
        // token is at 1 + 1 + 1 = 3. The search starts at 1 to skip the program path. It does not
        // ask whether the row applies, so a token is hidden even when the room after it is
        // missing.
        if (row.secretValue >= 0 && at >= 0 && at + 1 + row.secretValue < shown.size())
            shown[at + 1 + row.secretValue] = QStringLiteral("[redacted]");
    }
    return shown;
}

QString LaunchFlags::describe(const LaunchFlag &row) const
{
    const QString name = nameOf(row);
    switch (row.mode) {
    case LaunchMode::crashTest:
    case LaunchMode::errorReportSelfCheck:
        return QStringLiteral("mode=") + argumentAfter(name).value_or(QString());
    case LaunchMode::appUpdateInstallSelfCheck:
        // Both values go into one arg() call, so a "%2" inside the path is not taken for a
        // placeholder.
        if (const auto check = appUpdateInstallCheck())
            return QStringLiteral("image=%1 version=%2").arg(check->imagePath, check->expectedVersion);
        break;
    case LaunchMode::replayWindowSmoke:
        return QStringLiteral("seconds=") + launchNumberText(replayWindowSmokeSeconds());
    case LaunchMode::uiShot:
        if (const auto shot = uiShot())
            return QStringLiteral("path=%1 width=%2 height=%3")
                .arg(shot->path, launchNumberText(shot->width), launchNumberText(shot->height));
        break;
    case LaunchMode::previewWindow:
        return QStringLiteral("role=") + QLatin1String(previewAsHost() ? "host" : "participant");
    case LaunchMode::meetingSelfCheck:
    case LaunchMode::meetingSelfCheckView:
    case LaunchMode::meetingSelfCheckCam:
        if (const auto check = meetingSelfCheck(row.mode))
            return QStringLiteral("meetingNo=%1 seconds=%2").arg(check->meetingNo, launchNumberText(check->seconds));
        break;
    case LaunchMode::liveKitCheck:
        // The token is left out on purpose, and the link passes through redactLink() before it
        // reaches the text.
        if (const auto check = liveKitCheck())
            return QStringLiteral("url=%1 room=%2 title=%3")
                .arg(LinkLogText::redactLink(check->url), check->room, check->title);
        break;
    case LaunchMode::autoCloseAfter:
        if (const auto seconds = autoCloseAfterSeconds())
            return QStringLiteral("seconds=") + launchNumberText(*seconds);
        break;
    default:
        break;
    }
    return QString();
}
