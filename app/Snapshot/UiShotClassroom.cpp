/*
 * Builds each surface's widgets, settles their layout and passes them to UiShotCapture, as PNG
 * bytes for writeShot or as a view for writeDirect; that call's bool is the result. Surfaces over
 * a classroom make their own offline one in previewClassroom and keep it as a local until the
 * capture returns, since views such as the dock come out of it. Sizes are settled before the
 * capture. A surface found missing logs one line and returns false with nothing written.
 */
#include "app/Snapshot/UiShotClassroom.h"

#include "app/Classroom/ClassInfoHudView.h"
#include "app/Classroom/ClassroomViewController.h"
#include "app/Classroom/NetworkQualityBannerView.h"
#include "app/Classroom/ViewController/ClassroomClassEnd.h"
#include "app/Classroom/ViewController/ClassroomEndChoice.h"
#include "app/Classroom/ViewController/ClassroomEndChoiceDialog.h"
#include "app/Classroom/ViewController/ClassroomPreview.h"
#include "app/Classroom/ViewController/ClassroomShareWindows.h"
#include "app/Classroom/ViewController/ClassroomSharing.h"
#include "app/Classroom/ViewController/ClassroomVideosPanel.h"
#include "app/Shared/DragHandleView.h"
#include "app/Shared/InClassDock.h"
#include "app/Shared/PassThroughViews.h"
#include "app/Shared/Snapshot/UiShotCapture.h"
#include "app/Shared/VideosCapsuleContentView.h"
#include "app/Shared/VideosHeaderContentView.h"

#include <QCoreApplication>
#include <QLayout>
#include <QMainWindow>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace {

// Picks the capsule by the object name set in hostCapsuleShot, so the glass style stays off its
// child widgets; the two names have to stay equal.
constexpr const char *kCapsuleSelector = "QWidget#uiShotCapsule";

LaunchFlags currentFlags()
{
    return LaunchFlags(QCoreApplication::arguments());
}

// The request's size in whole points, within what a widget can take.
QSize requestSize(const UiShotRequest &request)
{
    // Clamped while still a double, since converting one outside the int range is undefined. The
    // fraction is cut: 960.7 gives 960, -5 gives 0, 1e9 gives QWIDGETSIZE_MAX.
    const auto side = [](double value) { return int(std::clamp(value, 0.0, double(QWIDGETSIZE_MAX))); };
    return {side(request.width), side(request.height)};
}

QString sizeText(QSize size)
{
    return QStringLiteral(" %1x%2").arg(size.width()).arg(size.height());
}

// The saved line's size of a view: its frame now.
std::function<QString()> frameOf(const QWidget &view, const QString &surface)
{
    // The size is read when the callable runs, not when it is made. It holds a reference, so the
    // view has to outlive it.
    return [&view, surface] { return QLatin1Char(' ') + surface + sizeText(view.size()); };
}

// Qt lays a widget out when it is shown or when a posted request is handled. Views built here have
// had neither, so their children could still be at their initial places.
void activateLayout(QWidget &view)
{
    if (QLayout *layout = view.layout())
        layout->activate();
}

} // namespace

std::unique_ptr<ClassroomViewController> UiShotClassroom::previewClassroom(Quorvane::Role role)
{
    auto classroom = std::make_unique<ClassroomViewController>(ClassroomPreview::launch(role),
                                                               ClassroomViewController::Environment::offline());
    classroom->setPreviewNoJoin(true);
    return classroom;
}

bool UiShotClassroom::hostCapsuleShot(const QString &path)
{
    QWidget capsule;
    capsule.setObjectName(QStringLiteral("uiShotCapsule"));
    capsule.setAttribute(Qt::WA_StyledBackground);
    capsule.setStyleSheet(ClassroomVideosPanel::glassStyle(
        kCapsuleSelector, "border-top-left-radius: 22px; border-bottom-left-radius: 22px;"));
    capsule.setGeometry(0, 0, 58, 190);
    auto *content = new VideosCapsuleContentView(videosCapsule, &capsule);
    content->update(2, {QStringLiteral("王"), QStringLiteral("李")}, true);
    activateLayout(*content);
    // Measured after update() and a first activation, so the hint counts the two names. A hint of
    // 48 gives 60, one of 131 stays 131; the 190 above is provisional.
    const int height = std::max(60, int(std::lround(content->sizeHint().height())));
    capsule.setGeometry(0, 0, 58, height);
    content->setGeometry(0, 0, 58, height);
    // The height has changed since the first activation, so the children are placed again for it.
    activateLayout(*content);
    return UiShotCapture::writeShot(path, UiShotCapture::pngData(capsule, 1), QStringLiteral("host-capsule"),
                                    QStringLiteral(" host-capsule 58x%1").arg(height));
}

// The picture shows the whole backing, with 8 points of plain glass below the bar. The saved line
// gives the bar's own size, 236x32, not the picture's.
bool UiShotClassroom::shareVideosBarShot(const QString &path)
{
    QWidget backing;
    backing.setObjectName(QStringLiteral("uiShotBarBacking"));
    backing.setAttribute(Qt::WA_StyledBackground);
    backing.setStyleSheet(ClassroomVideosPanel::glassStyle("QWidget#uiShotBarBacking", "border-radius: 18px;"));
    backing.setGeometry(0, 0, 236, 40);
    auto *bar = new VideosHeaderContentView(false, videosHeader, &backing);
    bar->countLabel().setText(QStringLiteral("2"));
    bar->setGeometry(0, 0, 236, 32);
    activateLayout(*bar);
    return UiShotCapture::writeShot(path, UiShotCapture::pngData(backing, 1), QStringLiteral("share-videos-bar"),
                                    QStringLiteral(" share-videos-bar") + sizeText(bar->size()));
}

bool UiShotClassroom::classroomDockShot(const QString &path)
{
    const auto classroom = previewClassroom(Quorvane::Role::host);
    QWidget *dock = classroom->preview().prepareControlDockPreview();
    if (!dock) {
        UiShotCapture::log(QStringLiteral("Quorvane: uiShot 无法构建教室控制栏(classroom-dock)"));
        return false;
    }
    activateLayout(*dock);
    return UiShotCapture::writeShot(path, UiShotCapture::pngData(*dock, 1), QStringLiteral("classroom-dock"),
                                    QStringLiteral(" classroom-dock") + sizeText(dock->size()));
}

bool UiShotClassroom::shareControlBarShot(const QString &path)
{
    const auto classroom = previewClassroom(Quorvane::Role::host);
    ClassroomShareWindows &windows = classroom->sharing().windows();
    windows.buildIfNeeded();
    windows.refreshControlBar();
    QWidget *window = windows.controlBar();
    // The window's content: the bar it holds (the window itself is a native one of its own).
    QWidget *bar =
        window ? window->findChild<InClassDockBackgroundView *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    // Stops both without a window and without such a direct child. The lookup goes no deeper, so a
    // dock background nested further down is not taken for the bar.
    if (!bar) {
        UiShotCapture::log(QStringLiteral("Quorvane: uiShot 无法构建共享控制栏(share-controlbar)"));
        return false;
    }
    activateLayout(*window);
    // Fits the window to its hint, which the activation before has brought up to date; the
    // activation after places the bar in the new frame, so bar->size() is final when read.
    window->adjustSize();
    activateLayout(*window);
    return UiShotCapture::writeShot(path, UiShotCapture::pngData(*bar, 1), QStringLiteral("share-controlbar"),
                                    QStringLiteral(" share-controlbar") + sizeText(bar->size()));
}

// The pattern refuses text such as "12s" or "1.5"; the conversion refuses what does not fit 64
// bits, so 9223372036854775808 matches but gives none. "+7" gives 7. An index outside the list
// gives none too, which lets callers ask for arguments that may be absent.
std::optional<std::int64_t> UiShotClassroom::integerArgument(const QStringList &arguments, qsizetype index)
{
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    if (index < 0 || index >= arguments.size() || !integer.match(arguments[index]).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qlonglong value = arguments[index].toLongLong(&ok);
    return ok ? std::optional<std::int64_t>(value) : std::nullopt;
}

bool UiShotClassroom::classInfoHudShot(const QString &path)
{
    const auto classroom = previewClassroom(Quorvane::Role::host);
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype u = arguments.indexOf(QStringLiteral("-uiShot"), 1);
    const qsizetype k = arguments.indexOf(QStringLiteral("classinfo-hud"), 1);
    // A count beyond what the HUD holds falls back like an unreadable one.
    const auto count = [](std::optional<std::int64_t> value) -> std::optional<int> {
        if (!value || *value < std::numeric_limits<int>::min() || *value > std::numeric_limits<int>::max())
            return std::nullopt;
        return int(*value);
    };
    // The number after the name wins, then the second argument after -uiShot, then 3. "-uiShot
    // out.png classinfo-hud 5 90 600" gives 5 participants, 90 s elapsed and 600 s remaining;
    // "-uiShot out.png 4 classinfo-hud" has nothing after the name, so it gives 4, 754 and no
    // countdown.
    const int participants =
        count(integerArgument(arguments, k + 1)).value_or(count(integerArgument(arguments, u + 2)).value_or(3));
    const std::int64_t elapsed = integerArgument(arguments, k + 2).value_or(754);
    const auto remaining = integerArgument(arguments, k + 3);
    // The remaining seconds have no default. A missing number, or one without a countdown text, is
    // reported as "无".
    const std::optional<QString> countdown =
        remaining ? ClassroomClassEnd::classCountdownText(*remaining) : std::nullopt;
    // Declared after the classroom, so it is destroyed first, while the classroom whose scheduler
    // it was given still exists.
    const auto hud = ClassInfoHudView::preview(classroom->scheduler(), elapsed, participants, countdown);
    if (!hud) {
        UiShotCapture::log(QStringLiteral("Quorvane: uiShot 无法构建课堂信息条(classinfo-hud)"));
        return false;
    }
    const ClassInfoHudView &view = *hud;
    return UiShotCapture::writeDirect(*hud, true, path, QStringLiteral("classinfo-hud"), [&] {
        return QStringLiteral(" classinfo-hud") + sizeText(view.size()) +
               QStringLiteral(" participants=%1 zero=%2 elapsed=%3 countdown=")
                   .arg(participants)
                   .arg(QLatin1String(participants == 0 ? "true" : "false"))
                   .arg(elapsed) +
               countdown.value_or(QStringLiteral("无"));
    });
}

bool UiShotClassroom::networkBannerShot(const QString &path)
{
    const auto classroom = previewClassroom(Quorvane::Role::host);
    NetworkQualityBannerView banner;
    banner.resize(banner.fittingSize());
    activateLayout(banner);
    // Taken before the capture, so the line tells the size set here whatever the windowed capture
    // does to the frame.
    const QSize size = banner.size();
    return UiShotCapture::writeShot(
        path, UiShotCapture::pngData(banner, 1), QStringLiteral("poor-network-banner"),
        QStringLiteral(" poor-network-banner") + sizeText(size) +
            QStringLiteral(" title=网络不佳 detail=音视频可能卡顿，请检查 Wi-Fi 或切换到移动网络"));
}

bool UiShotClassroom::classEndDialogShot(const QString &path)
{
    const auto classroom = previewClassroom(Quorvane::Role::host);
    QWidget *dialog = classroom->preview().prepareClassEndDialogPreview(std::nullopt);
    if (!dialog) {
        UiShotCapture::log(QStringLiteral("Quorvane: uiShot 无法构建课程结束弹窗(classend-dialog)"));
        return false;
    }
    return UiShotCapture::writeDirect(*dialog, true, path, QStringLiteral("classend-dialog"),
                                      frameOf(*dialog, QStringLiteral("classend-dialog")));
}

QString UiShotClassroom::endChoiceSampleBody()
{
    return QStringLiteral(
        "「离开一下」只是你本人离开教室,课程继续、参会者留在教室里等你;「结束课程」则整节课结束,所有人退出,"
        "链接将不能再进入。\n\n选择「离开一下」后,最晚 18:10 前可用原链接回到这间教室。\n\n还有 2 "
        "名参会者在线,结束后他们将退出教室。");
}

bool UiShotClassroom::endChoiceDialogShot(const QString &path)
{
    const auto classroom = previewClassroom(Quorvane::Role::host);
    const auto dialog = classroom->endChoice().prepareEndChoiceDialogPreview(endChoiceSampleBody());
    if (!dialog) {
        UiShotCapture::log(QStringLiteral("Quorvane: uiShot 无法构建「结束」选择框(endchoice-dialog)"));
        return false;
    }
    // The backdrop is drawn, not the dialog object. It is a reference into the dialog, which has
    // to stay in scope through the capture.
    QWidget &content = dialog->backdrop();
    return UiShotCapture::writeDirect(content, true, path, QStringLiteral("endchoice-dialog"),
                                      frameOf(content, QStringLiteral("endchoice-dialog")));
}

bool UiShotClassroom::classroomPanelShot(const QString &path)
{
    const LaunchFlags flags = currentFlags();
    // Dereferenced without a test, so the command line must carry a snapshot request when this is
    // called; hostRemoteShareShot needs the same.
    const QSize size = requestSize(*flags.uiShot());
    const auto classroom = previewClassroom(Quorvane::Role::host);
    classroom->preview().preparePanelPreviewForScreenshot(size, flags.contains(QStringLiteral("-members")));
    return UiShotCapture::writeDirect(*classroom->view(), false, path, QStringLiteral("classroom-panel"),
                                      [size] { return QStringLiteral(" classroom-panel") + sizeText(size); });
}

bool UiShotClassroom::hostRemoteShareShot(const QString &path)
{
    const QSize size = requestSize(*currentFlags().uiShot());
    const auto classroom = previewClassroom(Quorvane::Role::host);
    // Fetched before the preview is prepared and drawn after it, so preparing has to keep the same
    // root widget.
    QWidget &view = *classroom->view();
    classroom->preview().prepareHostRemoteSharePreviewForScreenshot(size);
    return UiShotCapture::writeDirect(view, true, path, QStringLiteral("host-remote-share"),
                                      [size] { return QStringLiteral(" host-remote-share") + sizeText(size); });
}

bool UiShotClassroom::shareStageShot(const UiShotRequest &request, const LaunchFlags &flags)
{
    const bool stageOnly = flags.contains(QStringLiteral("stage"));
    const auto classroom =
        previewClassroom(flags.contains(QStringLiteral("-host")) ? Quorvane::Role::host : Quorvane::Role::participant);
    const QStringList arguments = QCoreApplication::arguments();
    const qsizetype at = arguments.indexOf(QStringLiteral("-classEndIn"), 1);
    // Without the flag the index is -1, and at + 1 would be 0, the program's own path; hence the
    // test before the read.
    if (const auto in = at < 0 ? std::nullopt : integerArgument(arguments, at + 1)) {
        // The clock gives milliseconds, the class end is in seconds: at 1000 s, "-classEndIn 600"
        // ends the class at 1600. This comes before the preview is prepared and applies with or
        // without a share.
        const std::int64_t now = classroom->clock().nowMs() / 1000;
        std::int64_t endAt = 0;
        // An end beyond 64 bits is not injected.
        if (!__builtin_add_overflow(now, *in, &endAt)) {
            classroom->applyClassEndAt(endAt, QStringLiteral("uiShot"));
            UiShotCapture::log(QStringLiteral("Quorvane: uiShot 顶栏倒计时注入 classEndIn=%1s countdown=").arg(*in) +
                               ClassroomClassEnd::classCountdownText(*in).value_or(QStringLiteral("无")));
        }
    }
    const QSize size = requestSize(request);
    ClassroomPreview &preview = classroom->preview();
    if (stageOnly) {
        preview.prepareStagePreviewForScreenshot(size);
    } else {
        ClassroomPreview::ShareOptions options;
        options.collapsed = !request.expanded;
        options.fullscreen = request.shareFullscreen;
        options.shareAspect = request.shareAspect;
        options.shareSource = request.shareSource;
        // Without a mode the option keeps its default. The comparison is exact, so any text but
        // "fill" and "free", even "Fill", ends as fit.
        if (request.shareMode)
            options.shareMode = *request.shareMode == u"fill"   ? SharePictureMode::fill
                                : *request.shareMode == u"free" ? SharePictureMode::free
                                                                : SharePictureMode::fit;
        options.shareZoom = request.shareZoom;
        options.sharePan = request.sharePan;
        options.testPattern = request.testPattern;
        options.annotProbe = request.annotProbe;
        options.annotating = request.annotating;
        options.pictureMarker = true;
        preview.prepareSharePreviewForScreenshot(size, options);
    }
    // Made for both variants; with the stage alone, collapsed and shareFs just repeat the request
    // and describe nothing in the picture.
    const QString suffix = QStringLiteral(" (%1x%2 collapsed=%3 shareFs=%4)")
                               .arg(size.width())
                               .arg(size.height())
                               .arg(QLatin1String(request.expanded ? "false" : "true"))
                               .arg(QLatin1String(request.shareFullscreen ? "true" : "false"));
    return UiShotCapture::writeDirect(*classroom->view(), true, request.path, QString(), [suffix] { return suffix; });
}
