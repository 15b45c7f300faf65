/*
 * Chooses one snapshot surface from the command line and draws it. run() offers the path to three
 * handlers first, then looks for a table name among the flags, and falls back to the share stage;
 * the first that applies decides the result. The shots here build their window or view offscreen,
 * give it its size and contents, and pass it to UiShotCapture. Controllers are locals that must
 * outlive the capture, because the widgets drawn belong to them. The share videos panel differs:
 * its own shot class does the work and judges the result.
 */
#include "app/Snapshot/UiShotRunner.h"

#include "app/Account/MeetingBookSheetController.h"
#include "app/Account/MeetingLoginWindowController.h"
#include "app/Account/PrivacyConsentWindowController.h"
#include "app/Classroom/ClassroomViewController.h"
#include "app/Classroom/ViewController/ClassroomShareVideosShot.h"
#include "app/Diagnostics/ErrorReporter.h"
#include "app/Home/MeetingWindowManager.h"
#include "app/Meeting/MeetingNativeApi.h"
#include "app/MeetingRoom/MeetingNativeRoomViewController.h"
#include "app/Shared/AllowAnnotationToggleView.h"
#include "app/Shared/AnnotationToolRow.h"
#include "app/Shared/Snapshot/UiShotCapture.h"
#include "app/Snapshot/ReplaySelfCheck.h"
#include "app/Snapshot/UiShotClassroom.h"
#include "app/SocketMeeting/MeetingViewController.h"
#include "app/Update/AppUpdateProgressWindowController.h"
#include "platform/base/Services.h"
#include "platform/base/UserDefaults.h"

#include <QCoreApplication>
#include <QDialog>
#include <QLayout>

#include <array>

namespace {

// One row of the dispatch table. The shot is a plain function pointer, so the table can be
// constexpr; lambdas without captures convert to it and drop the word for shots that take just a
// path.
struct Surface {
    // Must be zero-terminated, as the string literals are: QString::fromUtf16 gets no length and
    // reads up to the zero.
    const char16_t *name;
    // Given the path and `word`.
    bool (*shot)(const QString &path, const QString &word);
    // Passed on as the shot's second argument. For the meeting room it is the preview mode:
    // "meeting-native-room-chat" calls meetingRoomShot with "chat".
    const char16_t *word = u"";
};

// The named surfaces after the three handlers, in dispatch order.
constexpr std::array kSurfaces {
    Surface {u"privacy-consent",
             [](const QString &path, const QString &) { return UiShotRunner::privacyConsentShot(path); }},
    Surface {u"host-capsule",
             [](const QString &path, const QString &) { return UiShotClassroom::hostCapsuleShot(path); }},
    Surface {u"share-videos-bar",
             [](const QString &path, const QString &) { return UiShotClassroom::shareVideosBarShot(path); }},
    Surface {u"share-videos-panel", &UiShotRunner::shareVideosPanelShot},
    Surface {u"annotation-tray", &UiShotRunner::annotationTrayShot},
    Surface {u"classroom-dock",
             [](const QString &path, const QString &) { return UiShotClassroom::classroomDockShot(path); }},
    Surface {u"share-controlbar",
             [](const QString &path, const QString &) { return UiShotClassroom::shareControlBarShot(path); }},
    Surface {u"meeting-prejoin",
             [](const QString &path, const QString &) { return UiShotRunner::meetingPreJoinShot(path); }},
    Surface {u"meeting-native-room", &UiShotRunner::meetingRoomShot, u"panel"},
    Surface {u"meeting-native-room-chat", &UiShotRunner::meetingRoomShot, u"chat"},
    Surface {u"meeting-native-room-share", &UiShotRunner::meetingRoomShot, u"share"},
    Surface {u"meeting-native-room-share-expanded", &UiShotRunner::meetingRoomShot, u"share-expanded"},
    Surface {u"meeting-native-room-share-overlay", &UiShotRunner::meetingRoomShot, u"share-overlay"},
    Surface {u"meeting-native-room-empty", &UiShotRunner::meetingRoomShot, u"room"},
    Surface {u"meeting-native-room-transcript", &UiShotRunner::meetingRoomShot, u"transcript"},
    Surface {u"meeting-native-room-subtitle", &UiShotRunner::meetingRoomShot, u"subtitle"},
    Surface {u"meeting-native-room-subtitle-after", &UiShotRunner::meetingRoomShot, u"subtitle-after"},
    Surface {u"meeting-native-room-danmaku", &UiShotRunner::meetingRoomShot, u"danmaku"},
    Surface {u"meeting-native-room-share-danmaku", &UiShotRunner::meetingRoomShot, u"share-danmaku"},
    Surface {u"meeting-native-room-avatars", &UiShotRunner::meetingRoomShot, u"avatars"},
    Surface {u"meeting-native-login",
             [](const QString &path, const QString &) { return UiShotRunner::meetingLoginShot(path); }},
    Surface {u"meeting-share-bar",
             [](const QString &path, const QString &) { return UiShotRunner::meetingShareBarShot(path); }},
    Surface {u"meeting-share-hud",
             [](const QString &path, const QString &) { return UiShotRunner::meetingShareHudShot(path); }},
    Surface {u"classinfo-hud",
             [](const QString &path, const QString &) { return UiShotClassroom::classInfoHudShot(path); }},
    Surface {u"poor-network-banner",
             [](const QString &path, const QString &) { return UiShotClassroom::networkBannerShot(path); }},
    Surface {u"classend-dialog",
             [](const QString &path, const QString &) { return UiShotClassroom::classEndDialogShot(path); }},
    Surface {u"endchoice-dialog",
             [](const QString &path, const QString &) { return UiShotClassroom::endChoiceDialogShot(path); }},
    Surface {u"classroom-panel",
             [](const QString &path, const QString &) { return UiShotClassroom::classroomPanelShot(path); }},
    Surface {u"host-remote-share",
             [](const QString &path, const QString &) { return UiShotClassroom::hostRemoteShareShot(path); }},
};

// The socket meeting window's content offline: no camera, no class hand-over.
std::unique_ptr<MeetingViewController> meetingView(const QString &meetingNo, const QString &name)
{
    MeetingViewController::Environment environment = MeetingViewController::liveEnvironment(
        [](const MeetingNative::JoinData &join, const QString &authToken, const QString &displayName,
           MeetingNativeVirtualBackground background, bool micOn, bool camOn) {
            MeetingWindowManager::shared().openNativeRoom(join, authToken, displayName, background, micOn, camOn);
        },
        [](const QString &, const QString &) { return std::optional<bool>(); });
    // Changed before the move below: the controller is built from the moved environment, so a
    // later change to this local would not reach it.
    environment.cameraPreview = false;
    return std::make_unique<MeetingViewController>(std::move(environment), meetingNo, name);
}

} // namespace

bool UiShotRunner::run(const UiShotRequest &request, const LaunchFlags &flags)
{
    // An empty answer means the handler was not asked for; a value ends the run even when it is
    // false. A requested shot that fails therefore returns false here and does not fall through to
    // another surface.
    if (const auto written = MeetingBookSheetController::runShotIfRequested(request.path))
        return *written;
    if (const auto written = ReplaySelfCheck::runIfRequested(request.path, flags))
        return *written;
    if (const auto written = AppUpdateProgressWindowController::runShotIfRequested(request.path))
        return *written;
    // Table order decides, not the order on the command line: with both "classinfo-hud" and
    // "host-capsule" given, the capsule is drawn, as its row comes first. "stage" has no row and
    // reaches the fallback.
    for (const Surface &surface : kSurfaces)
        if (flags.contains(QString::fromUtf16(surface.name)))
            return surface.shot(request.path, QString::fromUtf16(surface.word));
    // No name: the share-stage preview.
    return UiShotClassroom::shareStageShot(request, flags);
}

bool UiShotRunner::privacyConsentShot(const QString &path)
{
    PrivacyConsentWindowController window {QString()};
    window.setGeometry(0, 0, PrivacyConsentWindowController::kWidth, PrivacyConsentWindowController::kHeight);
    // A window that was never shown has not been polished, so its style and fonts may not be
    // applied yet. This comes before the layout, whose measures depend on them.
    window.ensurePolished();
    if (QLayout *layout = window.layout())
        layout->activate();
    // Read back instead of repeating the constants, since a widget's size limits can override the
    // geometry asked for.
    const QSize size = window.size();
    return UiShotCapture::writeShot(path, UiShotCapture::pngData(window, 1), QStringLiteral("privacy-consent"),
                                    QStringLiteral(" privacy-consent %1x%2").arg(size.width()).arg(size.height()));
}

bool UiShotRunner::meetingRoomShot(const QString &path, const QString &mode)
{
    const qv::Services services = qv::Services::live();
    // Whole seconds. The meeting's times are offsets from this one value, so they agree with each
    // other: the meeting has run for 754 s, or 12:34, and has 1800 s, or 30 minutes, left.
    const std::int64_t now = services.clock.nowMs() / 1000;
    // Placeholder credentials on a host that cannot resolve: the picture joins nothing.
    const std::string token = "preview";
    // Shaped like a join answer and read by JoinData::parse, not filled in field by field. If the
    // parser comes to require another field, it has to be added here, or the shot stops at the
    // check below.
    const qv::json::Json answer = {
        {"token", token},
        {"participant", {{"uid", 123456}, {"userId", 42}, {"name", "预览用户"}, {"role", "host"}}},
        {"meeting",
         {{"meetingNo", "123456789"},
          {"title", "产品评审会"},
          {"status", "active"},
          {"startedAt", now - 754},
          {"endAt", now + 1800},
          {"autoEnd", true},
          {"serverTime", now}}},
        {"livekit", {{"url", "wss://preview.invalid/livekit"}, {"room", "preview"}, {"token", token}}},
    };
    auto join = MeetingNative::JoinData::parse(answer, QStringLiteral("123456789"), QStringLiteral("预览用户"));
    if (!join.ok()) {
        UiShotCapture::log(QStringLiteral("Quorvane: uiShot 无法构造会议室预览数据(meeting-native-room)"));
        return false;
    }
    MeetingNativeRoomViewController room(
        services, {MeetingNativeApi::shared(), ErrorReporter::shared(), qv::UserDefaults::standard()},
        std::move(join).value(), QString(), QStringLiteral("预览用户"), MeetingNativeVirtualBackground::off, false,
        false);
    // Brings the room to its size and into the mode's state, so it has to come before the capture.
    // The mode does not appear in the saved line, which is the same for each room surface.
    room.renderPreview(QSize(1180, 780), mode);
    return UiShotCapture::writeShot(path, UiShotCapture::pngData(room, 1), QStringLiteral("meeting-native-room"),
                                    QStringLiteral(" meeting-native-room"));
}

bool UiShotRunner::shareVideosPanelShot(const QString &path, const QString &)
{
    ClassroomViewController::Environment environment = ClassroomViewController::Environment::offline();
    // The share-mode windows without a share service behind them.
    environment.makeScreenShare = nullptr;
    ClassroomViewController classroom(ClassroomViewController::previewLaunch(true), std::move(environment));
    classroom.setPreviewNoJoin(true);
    const ClassroomShareVideosShot::Result result =
        ClassroomShareVideosShot(classroom).run(path.isEmpty() ? std::nullopt : std::optional(path));
    // Logged for a pass and a failure alike, since the detail is the result line here and no
    // writeShot call follows.
    UiShotCapture::log(QStringLiteral("Quorvane: uiShot share-videos-panel ") + result.detail);
    // Comes after the shot is finished and while the classroom still exists; the result is a
    // separate value and can be returned afterwards.
    classroom.teardownAll();
    return result.passed;
}

bool UiShotRunner::meetingLoginShot(const QString &path)
{
    // Kept in scope to the end: the window is a bare pointer obtained from this controller.
    const auto controller = MeetingLoginWindowController::create(QString(), false);
    QDialog *window = controller->window();
    if (!window) {
        UiShotCapture::log(QStringLiteral("Quorvane: uiShot 无法构造登录窗(meeting-native-login)"));
        return false;
    }
    window->setGeometry(0, 0, 460, 700);
    window->ensurePolished();
    if (QLayout *layout = window->layout())
        layout->activate();
    return UiShotCapture::writeShot(path, UiShotCapture::pngData(*window, 1), QStringLiteral("meeting-native-login"),
                                    QStringLiteral(" meeting-native-login"));
}

// Gives the participant's picture its own name beside the host's: "out/tray.png" becomes
// "out/tray-participant.png". The match is case-sensitive, so "tray.PNG" comes back unchanged, as
// does "out/.png", whose file name is nothing but the ending.
QString UiShotRunner::participantTrayPath(const QString &path)
{
    // Only the file name's ending: a folder named with ".png" keeps its name.
    const QString ending = QStringLiteral(".png");
    if (!path.endsWith(ending) || path.endsWith(QLatin1Char('/') + ending))
        return path;
    return path.chopped(ending.size()) + QStringLiteral("-participant.png");
}

bool UiShotRunner::annotationTrayShot(const QString &path, const QString &)
{
    const bool compact = QCoreApplication::arguments().contains(QStringLiteral("-trayCompact"));
    bool written = true;
    for (const bool host : {true, false}) {
        // Each variant gets a fresh row, so no state carries over from the host's picture. The
        // four callbacks are empty: the row is drawn, not used.
        AnnotationToolRow row(
            host, Quorvane::AnnotationTool::pen, InClassTokens::TraySize::regular, [] {}, [] {}, [] {}, [] {});
        // The row may have no toggle, so presence is tested rather than the role. The refresh
        // follows setOn so that the picture shows the new state.
        if (AllowAnnotationToggleView *toggle = row.allowToggle()) {
            toggle->setOn(true);
            toggle->refresh();
        }
        row.setSelectedColor(AnnotationToolRow::defaultInkColor());
        if (compact)
            row.setCompact(true);
        // Measured after the toggle, colour and compact mode are set, since these can change the
        // hint. The width comes from the hint but the height from the tray style, with any
        // fraction cut.
        row.setGeometry(0, 0, row.sizeHint().width(), int(row.trayStyle().height));
        if (QLayout *layout = row.layout())
            layout->activate();
        const QString variant = QLatin1String(host ? "host" : "participant");
        const QSize size = row.size();
        // The write stands left of && so that it runs even when the previous one failed; with
        // written first, a failed host picture would skip the participant's. The result is true
        // when both files were written.
        written = UiShotCapture::writeShot(
                      host ? path : participantTrayPath(path), UiShotCapture::pngData(row, 1),
                      QStringLiteral("annotation-tray"),
                      QStringLiteral(" annotation-tray-%1 %2x%3").arg(variant).arg(size.width()).arg(size.height())) &&
                  written;
    }
    return written;
}

bool UiShotRunner::meetingShareBarShot(const QString &path)
{
    const auto controller = meetingView(QStringLiteral("UI-PREVIEW"), QStringLiteral("UI 预览会议"));
    QWidget *bar = controller->prepareShareBarPreview(true, false);
    if (!bar) {
        UiShotCapture::log(QStringLiteral("Quorvane: uiShot 无法构建会议共享控制栏(meeting-share-bar)"));
        return false;
    }
    // The callable copies the pointer and reads the size when it is called, so the controller
    // behind the bar has to be alive then.
    return UiShotCapture::writeDirect(*bar, true, path, QStringLiteral("meeting-share-bar"), [bar] {
        return QStringLiteral(" meeting-share-bar %1x%2").arg(bar->width()).arg(bar->height());
    });
}

bool UiShotRunner::meetingShareHudShot(const QString &path)
{
    const auto controller = meetingView(QStringLiteral("UI-PREVIEW"), QStringLiteral("UI 预览会议"));
    QWidget *hud = controller->share().prepareShareHudPreview(754, 3);
    if (!hud) {
        UiShotCapture::log(QStringLiteral("Quorvane: uiShot 无法构建会议共享信息条(meeting-share-hud)"));
        return false;
    }
    return UiShotCapture::writeDirect(*hud, true, path, QStringLiteral("meeting-share-hud"), [hud] {
        return QStringLiteral(" meeting-share-hud %1x%2").arg(hud->width()).arg(hud->height());
    });
}

bool UiShotRunner::meetingPreJoinShot(const QString &path)
{
    const auto controller = meetingView(QStringLiteral("123456789"), QStringLiteral("预览用户"));
    QWidget *view = controller->preparePreJoinPreview();
    // The picture's size is fixed: the form's minimum does not stretch the view past it.
    if (QLayout *layout = view->layout())
        layout->setSizeConstraint(QLayout::SetNoConstraint);
    // Clears a minimum the layout may already have put on the view; turning the constraint off
    // just stops it from setting a new one. Both come before setGeometry, which keeps to the
    // minimum: one of 800 in height would turn 740 into 800.
    view->setMinimumSize(0, 0);
    view->setGeometry(0, 0, 1120, 740);
    if (QLayout *layout = view->layout())
        layout->activate();
    return UiShotCapture::writeShot(path, UiShotCapture::pngData(*view, 1), QStringLiteral("meeting-prejoin"),
                                    QStringLiteral(" meeting-prejoin"));
}
