/*
 * Exercises a host's videos panel by sending mouse events to the toggle window's QWindow and
 * reading back where the panel and that window ended up. `run` builds the overlays, places them,
 * and then works through one chain: expanded drag, fold, capsule drag, click to unfold. Each step
 * starts from the position the previous one left, so the order of the steps matters. Failed
 * expectations are collected and do not stop the run; they decide the result at the end, after the
 * views have gone back to the stage. Helpers keep events in screen coordinates, while expectations
 * are stated y-up.
 */
#include "app/Classroom/ViewController/ClassroomShareVideosDragCheck.h"

#include "app/Classroom/ClassroomViewController.h"
#include "app/Classroom/ViewController/ClassroomShareVideos.h"
#include "app/Classroom/ViewController/ClassroomShareWindows.h"
#include "app/Classroom/ViewController/ClassroomSharing.h"
#include "app/Shared/IconOnlyButton.h"
#include "app/Shared/Snapshot/MainLoopWait.h"
#include "app/Shared/VideosHeaderContentView.h"
#include "platform/base/DebugLog.h"
#include "platform/window/WindowAlpha.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QWindow>

#include <chrono>
#include <cmath>

namespace {

// The comparison is strict: for whole-pixel geometry a difference of 1 passes and 2 fails.
constexpr double kTolerance = 1.5;

bool same(double a, double b)
{
    return std::abs(a - b) < kTolerance;
}

// Used for messages only; it drops the fraction toward zero, so -119.6 prints as -119, while the
// expectations compare the untruncated values.
QString number(double value)
{
    return QString::number(static_cast<long long>(std::trunc(value)));
}

void log(const QString &line)
{
    quorvaneDebugLog(QStringLiteral("share-videos-drag-check ") + line);
}

// The widget a press at `point` of `window` reaches: the deepest child there, or the first of its
// ancestors that takes presses (a drag handle or a button), as Qt hands an ignored press upwards.
QWidget *pressTarget(QWidget &window, QPoint point)
{
    QWidget *hit = window.childAt(point);
    // The climb ends in null once it would reach the window itself, so a press on bare background
    // counts as reaching no handle.
    while (hit && !qobject_cast<DragHandleView *>(hit) && !qobject_cast<QAbstractButton *>(hit))
        hit = hit->parentWidget() == &window ? nullptr : hit->parentWidget();
    return hit;
}

QString describe(const QWidget *widget)
{
    if (!widget)
        return QStringLiteral("nil");
    return QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName();
}

// Mouse events on the toggle window's QWindow along a fixed path on the screen: the window moves
// under the pointer while it is dragged.
void sendToWindow(QWidget &toggle, QEvent::Type type, QPointF global)
{
    // A widget has no QWindow until its native window exists; the event is then dropped, which
    // shows up as a missing shift in the expectations.
    QWindow *window = toggle.windowHandle();
    if (!window)
        return;
    // Qt's `buttons` is the state after the event, so a release of the only pressed button reports
    // none.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    // The local position is worked out from the window's current place for each event. With the
    // window moved 30 left since the press, the same screen point lies 30 further right inside it.
    QMouseEvent event(type, global - QPointF(toggle.geometry().topLeft()), global, Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(window, &event);
}

} // namespace

ClassroomLaunch ClassroomShareVideosDragCheck::launch()
{
    ClassroomLaunch launch;
    launch.roomId = QStringLiteral("UI-CHECK");
    launch.uid = 1;
    launch.role = Quorvane::Role::host;
    launch.roomToken = QStringLiteral("uicheck1");
    launch.roomName = QStringLiteral("自检教室");
    launch.capabilities = MeetingNative::RoomCapabilities::classroom();
    launch.videoProfile = {960, 720, 15};
    launch.interactiveStreamProfile = {960, 720, 15};
    // The `.invalid` top-level domain is reserved and does not resolve, so this sample classroom
    // cannot reach a server by that name.
    launch.livekit = {QStringLiteral("wss://ui-check.invalid/livekit"), QStringLiteral("ui-preview"),
                      QStringLiteral("ui-check-tokn")};
    launch.participantCanRate = false;
    return launch;
}

ClassroomShareVideosDragCheck::ClassroomShareVideosDragCheck(ClassroomViewController &controller)
    : controller_(controller)
{}

void ClassroomShareVideosDragCheck::pump(double seconds)
{
    // Rounding rather than truncating keeps a product just below a whole number from losing a
    // millisecond: 0.15 becomes 150.
    runMainLoopFor(std::chrono::milliseconds(std::lround(seconds * 1000)), controller_.scheduler());
}

ClassroomShareVideosDragCheck::Result ClassroomShareVideosDragCheck::run(const QRect &screenArea)
{
    log(QStringLiteral("begin"));
    ClassroomSharing &sharing = controller_.sharing();
    ClassroomShareVideos &videos = controller_.shareVideos();
    sharing.windows().buildIfNeeded();
    log(QStringLiteral("overlays ready"));
    QWidget *area = sharing.windows().shareUi();
    QWidget *panel = videos.panel();
    QWidget *toggle = videos.toggleWindow();
    // Leaves before the session flag is set or any view is moved, so there is nothing to undo;
    // zero checks tells this apart from a run with failed expectations.
    if (!area || !panel || !toggle || !videos.bar() || !videos.capsule())
        return {false, kMissing, 0};

    const QRect work = screenArea.isValid() ? screenArea : QRect(0, 0, 900, 620);
    controller_.session().screenSharing = true;
    // Keeps a 20 point margin on each side of a small screen: the 900 x 620 fallback gives 860 x
    // 580, while 1920 x 1080 gives the full 900 x 620.
    const QSize size(std::min(work.width() - 40, 900), std::min(work.height() - 40, 620));
    area->setGeometry(QRect(work.center() - QPoint(size.width() / 2, size.height() / 2), size));
    videos.resetPlacement();
    videos.hostVideosInShareUi();
    log(QStringLiteral("hosted"));
    for (QWidget *window : {area, toggle}) {
        if (!window->isVisible())
            window->show();
        // The toggle window comes last in the list, so it ends up above the share window and its
        // panel.
        window->raise();
    }
    videos.setShown(true);
    // Showing a window finishes through the event loop, so the geometry is read only after this
    // wait.
    pump(0.4);
    log(QStringLiteral("pumped"));

    QStringList failures;
    const auto expect = [&](bool held, const QString &message) {
        log((held ? QStringLiteral("✅ ") : QStringLiteral("❌ ")) + message);
        if (!held)
            failures << message;
    };
    const auto panelOnScreen = [&] {
        // The panel's geometry is relative to its parent; adding the share window's origin gives
        // the screen rectangle that a top-level window's geometry can be compared with.
        return QRect(area->geometry().topLeft() + panel->geometry().topLeft(), panel->size());
    };
    // Same left edge, top edge (the y-up maximum y) and width.
    const auto barOnTop = [&] {
        const QRect p = panelOnScreen(), t = toggle->geometry();
        return same(t.x(), p.x()) && same(t.y(), p.y()) && same(t.width(), p.width());
    };
    // A drag by a y-up delta, sent to the toggle window from the handle's press point.
    const auto dragThrough = [&](QWidget &handle, QPointF yUp) {
        // The press points differ by state: a 236 x 32 header is pressed at (94.4, 16), a 58 wide
        // capsule at (29, 10).
        const QPointF local = videos.collapsed() ? QPointF(handle.width() / 2.0, 10)
                                                 : QPointF(handle.width() * 0.4, handle.height() / 2.0);
        // Taken once, before the press. Mapping it again during the drag would add the handle's
        // own movement to the path.
        const QPointF start = handle.mapToGlobal(local);
        const QPointF delta(yUp.x(), -yUp.y());
        sendToWindow(*toggle, QEvent::MouseButtonPress, start);
        // For a y-up (-120, -50) the moves land at (-30, 12.5), (-60, 25), (-90, 37.5) and (-120,
        // 50) from the start, y down.
        for (const double part : {0.25, 0.5, 0.75, 1.0})
            sendToWindow(*toggle, QEvent::MouseMove, start + delta * part);
        sendToWindow(*toggle, QEvent::MouseButtonRelease, start + delta);
        pump(0.15);
    };

    const QRect t0 = toggle->geometry();
    expect(barOnTop(), QStringLiteral("拖动条窗口贴在面板顶部(%1x%2 @%3,%4)")
                           .arg(t0.width())
                           .arg(t0.height())
                           .arg(t0.x())
                           .arg(t0.y()));
    ShareVideosBarView &bar = *videos.bar();
    const QPoint textPoint = bar.mapTo(toggle, QPoint(bar.width() / 5, bar.height() / 2));
    QWidget *barHit = pressTarget(*toggle, textPoint);
    // Only the bar itself will do: a button at a fifth of the width would stop the climb first and
    // fail this.
    expect(barHit == &bar,
           QStringLiteral("按在「互动视频」文字上也命中拖动条(实测命中 ") + describe(barHit) + QLatin1Char(')'));

    const QPoint panelBefore = panel->geometry().topLeft(), toggleBefore = toggle->pos();
    // In a 900 x 620 area a centred panel goes from y 118 to 168, below the clamp's limit of 620 -
    // 384 = 236, so the whole shift can arrive.
    dragThrough(bar, {-120, -50});
    const QPoint panelShift = panel->geometry().topLeft() - panelBefore;
    expect(same(panelShift.x(), -120) && same(-panelShift.y(), -50),
           QStringLiteral("展开态经窗口派发拖动后面板跟手(位移 ") + number(panelShift.x()) + QLatin1Char(',') +
               number(-panelShift.y()) + QLatin1Char(')'));
    // `pos` may include a window frame, but the difference of two readings cancels it.
    const QPoint toggleShift = toggle->pos() - toggleBefore;
    expect(same(toggleShift.x(), -120) && same(-toggleShift.y(), -50), QStringLiteral("拖动条窗口跟着面板走(位移 ") +
                                                                           number(toggleShift.x()) + QLatin1Char(',') +
                                                                           number(-toggleShift.y()) + QLatin1Char(')'));
    expect(barOnTop(), QStringLiteral("拖动之后拖动条仍贴在面板顶部那一条上"));

    bar.content().chevronButton().click();
    pump(0.2);
    // `isHidden` reads each widget's own hidden flag, so the answer does not depend on whether its
    // parents are showing.
    expect(panel->isHidden() && !videos.capsule()->isHidden(),
           QStringLiteral("点「收起」后面板隐藏、胶囊显示(面板 ") +
               (panel->isHidden() ? QStringLiteral("隐藏") : QStringLiteral("仍在")) + QLatin1Char(')'));
    ShareVideosCapsuleView &capsule = *videos.capsule();
    QWidget *capsuleHit = pressTarget(*toggle, capsule.mapTo(toggle, QPoint(capsule.width() / 2, 10)));
    // Looser than the bar's test: a button inside the capsule may take the press, so descendants
    // count too.
    expect(capsuleHit && (capsuleHit == &capsule || capsule.isAncestorOf(capsuleHit)),
           QStringLiteral("按在胶囊的「⋮⋮」上也命中胶囊那一支(实测命中 ") + describe(capsuleHit) + QLatin1Char(')'));

    const QPoint capsuleBefore = toggle->pos();
    dragThrough(capsule, {50, 40});
    const QPoint capsuleShift = toggle->pos() - capsuleBefore;
    expect(same(capsuleShift.x(), 50) && same(-capsuleShift.y(), 40),
           QStringLiteral("收起态经窗口派发拖动后胶囊跟手(位移 ") + number(capsuleShift.x()) + QLatin1Char(',') +
               number(-capsuleShift.y()) + QLatin1Char(')'));

    // The anchor in the content, top-left: its right edge and its top (the y-up maximum y).
    const QRect anchor(toggle->geometry().topLeft() - area->geometry().topLeft(), toggle->size());
    const QPointF click = videos.collapsed() ? QPointF(capsule.width() / 2.0, 10)
                                             : QPointF(toggle->width() * 0.4, toggle->height() / 2.0);
    const QPointF at = capsule.mapToGlobal(click);
    // Press and release at one point with no move between them, which makes this a click and not a
    // drag.
    sendToWindow(*toggle, QEvent::MouseButtonPress, at);
    sendToWindow(*toggle, QEvent::MouseButtonRelease, at);
    pump(0.25);
    const QRect after = panel->geometry();
    // x + width is used because QRect::right() is one less: x 586 and width 236 give 822 here, but
    // right() gives 821.
    const int anchorRight = anchor.x() + anchor.width(), panelRight = after.x() + after.width();
    expect(!panel->isHidden() && same(panelRight, anchorRight) && same(after.y(), anchor.y()),
           QStringLiteral("展开后停在拖动位置(面板右上角 ") + number(panelRight) + QLatin1Char(',') +
               number(area->height() - after.y()) + QStringLiteral(" vs 锚点 ") + number(anchorRight) +
               QLatin1Char(',') + number(area->height() - anchor.y()) + QLatin1Char(')'));

    controller_.session().screenSharing = false;
    videos.restoreVideosToStage();
    area->hide();
    toggle->hide();
    const bool passed = failures.isEmpty();
    // The count printed is the constant, not a tally, so adding or removing an `expect` call means
    // changing `kChecks` as well.
    const QString detail =
        QStringLiteral("真窗口 %1x%2 checks=%3").arg(size.width()).arg(size.height()).arg(kChecks) +
        (passed ? QStringLiteral(" 全过") : QStringLiteral(" 失败:") + failures.join(QLatin1Char(';')));
    log(detail + QStringLiteral(" passed=") + (passed ? QStringLiteral("true") : QStringLiteral("false")));
    return {passed, detail, kChecks};
}
