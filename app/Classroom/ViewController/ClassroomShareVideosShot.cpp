/*
 * Checks the shared videos panel's contents, sizes and movement, and can save a picture of it.
 * Input goes through the simulated drag and click of `ClassroomShareVideos`, straight to the
 * visible handle. The movement steps form a chain: a drag, an oversized drag into the corner,
 * folding, a capsule drag and unfolding, each measured from where the last one stopped. The
 * default dock is then restored before the picture, and the views return to the stage before the
 * last test. Each test keeps its own flag for the summary and adds a message to `failures`, which
 * alone decides whether the run passed.
 */
#include "app/Classroom/ViewController/ClassroomShareVideosShot.h"

#include "app/Classroom/ClassroomViewController.h"
#include "app/Classroom/ViewController/ClassroomShareVideos.h"
#include "app/Classroom/ViewController/ClassroomShareWindows.h"
#include "app/Classroom/ViewController/ClassroomSharing.h"
#include "app/Classroom/ViewController/ClassroomStage.h"
#include "app/RoomViews/MeetingNativeMemberWallView.h"
#include "app/Shared/CameraOffPlaceholderView.h"
#include "app/Shared/IconOnlyButton.h"
#include "app/Shared/Snapshot/UiShotCapture.h"
#include "app/Shared/VideosHeaderContentView.h"
#include "platform/base/DebugLog.h"

#include <QLabel>

#include <cmath>

namespace {

// Allows for rounding to whole pixels in positions; the fixed sizes further down are compared
// exactly instead.
constexpr double kTolerance = 1.5;

bool same(double a, double b)
{
    return std::abs(a - b) < kTolerance;
}

QString flag(bool on)
{
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

// For messages only: truncates toward zero, so 127.9 prints as 127.
QString number(double value)
{
    return QString::number(static_cast<long long>(std::trunc(value)));
}

// A y-up delta of the checks as the views take it.
QPointF topLeft(QPointF yUp)
{
    return {yUp.x(), -yUp.y()};
}

} // namespace

ClassroomShareVideosShot::ClassroomShareVideosShot(ClassroomViewController &controller)
    : controller_(controller)
{}

ClassroomShareVideosShot::Result ClassroomShareVideosShot::run(const std::optional<QString> &path)
{
    ClassroomSharing &sharing = controller_.sharing();
    ClassroomShareVideos &videos = controller_.shareVideos();
    ClassroomStage &stage = controller_.stage();
    sharing.windows().buildIfNeeded();
    controller_.session().screenSharing = true;
    QWidget *area = sharing.windows().shareUi();
    if (area)
        area->setGeometry(0, 0, 900, 640);
    videos.resetPlacement();
    videos.hostVideosInShareUi();
    QWidget *card = videos.panel();
    QWidget *toggle = videos.toggleWindow();
    if (!area || !card || !toggle) {
        quorvaneDebugLog(QStringLiteral("uiShot: 共享监控面板 ") + kMissing + QStringLiteral(" passed=false"));
        return {false, kMissing};
    }
    QStringList failures;
    // The card on the screen: the share window lies at the screen's origin.
    const auto cardOnScreen = [&] {
        // The panel's geometry is relative to its parent, so the window's origin is added before
        // it is compared with the toggle window, which is placed on the screen.
        return QRectF(QPointF(area->geometry().topLeft()) + card->geometry().topLeft(), card->size());
    };
    // The bar is aligned with the card's top strip: same left edge, top edge and width.
    const auto barAligned = [&] {
        const QRectF c = cardOnScreen();
        const QRect t = toggle->geometry();
        // Height is left out, since the bar covers just a strip of the card; the strip's size has
        // its own test below.
        return same(t.x(), c.x()) && same(t.y(), c.y()) && same(t.width(), c.width());
    };

    QWidget &placeholder = stage.remotePlaceholderView();
    // Compares the direct parent, so the placeholder must have been moved into the panel itself
    // and not into a widget inside it.
    const bool inPanel = placeholder.parentWidget() == card;
    if (!inPanel)
        failures << QStringLiteral("远端占位不在面板里");
    // Reads the widget's own hidden flag. `isVisible` would also need the window on screen, and
    // nothing in this function shows it.
    const bool placeholderShown = !placeholder.isHidden();
    if (!placeholderShown)
        failures << QStringLiteral("远端占位没显示");
    const QString name = stage.remotePlaceholderAvatar().nameLabel()->text();
    const QString hint = stage.remotePlaceholderAvatar().hintLabel()->text();
    if (name != QStringLiteral("参会者"))
        failures << QStringLiteral("占位标题「") + name + QStringLiteral("」应为「参会者」");
    if (hint != QStringLiteral("未进入教室"))
        failures << QStringLiteral("占位状态「") + hint + QStringLiteral("」应为「未进入教室」");

    const QSize remoteTile = stage.remoteVideoView().size(), localTile = stage.localVideoView().size();
    // Two tiles of 165 and the 32 point header take 362 of the card's 384, leaving 22 for the
    // gaps; 220 of the 236 width leaves 16.
    const bool tiles = remoteTile == QSize(220, 165) && localTile == QSize(220, 165);
    if (!tiles)
        failures << QStringLiteral("瓦片不是 220×165(实测 %1×%2)").arg(remoteTile.width()).arg(remoteTile.height());
    const bool cardSize = card->size() == QSize(236, 384);
    if (!cardSize)
        failures << QStringLiteral("卡片不是 236×384(实测 %1×%2)").arg(card->width()).arg(card->height());
    const QVariant radius = card->property(ClassroomShareVideos::kCornerRadiusProperty);
    // A property that was never set comes back as an invalid QVariant, so a panel without its
    // radius fails here.
    const bool cornerRadius = radius.isValid() && std::abs(radius.toDouble() - 18) < 0.01;
    if (!cornerRadius)
        failures << QStringLiteral("卡片圆角不是 18");
    const bool barSize = toggle->size() == QSize(236, 32);
    if (!barSize)
        failures << QStringLiteral("拖动条尺寸 %1x%2").arg(toggle->width()).arg(toggle->height());
    const bool barOnTop = barAligned();
    if (!barOnTop)
        failures << QStringLiteral("拖动条没贴在面板顶部那一条上");

    // Expanded drag: (−160, −40) y-up, so 40 down.
    const QRectF beforeDrag = card->geometry();
    // The helper turns this into 160 left and 40 down. From the default dock the card goes from
    // (656, 128) to (496, 168), inside the clamp's y limit of 640 - 384 = 256, so no part of the
    // shift is lost.
    const bool expandedHandle = videos.simulateDragForCheck(topLeft({-160, -40}));
    const QPointF shift = card->geometry().topLeft() - beforeDrag.topLeft();
    // Turned back to y-up, so the test and its message use the same numbers as the requested drag.
    const QPointF yUpShift(shift.x(), -shift.y());
    const bool expandedFollow = same(yUpShift.x(), -160) && same(yUpShift.y(), -40);
    if (!expandedHandle)
        failures << QStringLiteral("展开态没找到拖动句柄(拖动条)");
    if (!expandedFollow)
        failures << QStringLiteral("展开态拖动没跟手:位移=(") + number(yUpShift.x()) + QLatin1Char(',') +
                        number(yUpShift.y()) + QStringLiteral(") 应为 (-160,-40)");
    // Measures again from the live geometry; `barOnTop` still holds the answer from before the
    // drag.
    if (!barAligned())
        failures << QStringLiteral("拖动后拖动条没跟着面板走");

    // Clamp: (−5000, 5000) y-up pins the card to the top-left corner.
    videos.simulateDragForCheck(topLeft({-5000, 5000}));
    // The anchor is the right edge, and its x cannot fall below the box width: it stops at 236,
    // which puts the card's left edge at 0. Its y stops at 0.
    const bool clamp = same(card->x(), 0) && same(card->y(), 0);
    if (!clamp)
        failures << QStringLiteral("拖到区域外没夹住:left=") + number(card->x()) + QStringLiteral(" top=") +
                        number(card->y());

    // Collapse through the header's chevron.
    if (ShareVideosBarView *bar = videos.bar())
        bar->content().chevronButton().click();
    // Only the width is fixed at 58, because the capsule's height follows its content. The null
    // tests come first so that a missing handle reads as a failure and is not dereferenced.
    const bool collapsed = card->isHidden() && videos.bar() && videos.bar()->isHidden() && videos.capsule() &&
                           !videos.capsule()->isHidden() && toggle->width() == 58;
    if (!collapsed)
        failures << QStringLiteral("收起态不对(面板/胶囊显隐或胶囊窗口尺寸)");

    // Collapsed drag: (60, −30) y-up, so 30 down.
    const QPoint beforeCapsule = toggle->pos();
    // The capsule now hangs from the corner anchor (236, 0), so it goes from x 178 to 238 and from
    // y 0 to 30. The drag has to go down: an upward one would be held at the top edge.
    const bool capsuleHandle = videos.simulateDragForCheck(topLeft({60, -30}));
    const QPoint capsuleShift = toggle->pos() - beforeCapsule;
    // Measured on the toggle window, which covers the whole capsule while the panel is folded.
    const bool capsuleFollow = same(capsuleShift.x(), 60) && same(-capsuleShift.y(), -30);
    if (!capsuleHandle)
        failures << QStringLiteral("收起态没找到拖动句柄(胶囊)");
    if (!capsuleFollow)
        failures << QStringLiteral("收起态拖动没跟手:位移=(") + number(capsuleShift.x()) + QLatin1Char(',') +
                        number(-capsuleShift.y()) + QStringLiteral(") 应为 (60,-30)");

    // Expand with a click on the capsule: the card hangs where the capsule did (its right edge and,
    // y-up, its maximum y: the top edge).
    const QRect anchor(toggle->geometry().topLeft() - area->geometry().topLeft(), toggle->size());
    // After that drag the capsule's right edge is 296 and its top 30, so the unfolded card belongs
    // at x 296 - 236 = 60, y 30.
    const bool clickDelivered = videos.simulateClickForCheck();
    const bool expandedAgain = !card->isHidden() && videos.capsule() && videos.capsule()->isHidden();
    const QRectF expandedCard = card->geometry();
    // Requires the unfolding as well, since a hidden card still has a geometry that might match.
    // With QRectF, right() is x + width, so it compares directly with the sum on the other side.
    const bool positionKept = expandedAgain && same(expandedCard.right(), anchor.x() + anchor.width()) &&
                              same(expandedCard.top(), anchor.y());
    if (!clickDelivered)
        failures << QStringLiteral("收起态点击没派发出去");
    if (!expandedAgain)
        failures << QStringLiteral("收起态点一下没展开");
    if (!positionKept)
        failures << QStringLiteral("展开后面板没停在拖动位置(锚点没保留)");

    // The default dock: 8 from the right edge, centred.
    videos.resetPlacement();
    // Places the panel and the toggle window from the reset anchor, so the geometry read next
    // belongs to the default dock and not to the dragged position.
    videos.positionToggleWindow();
    const QRectF docked = card->geometry();
    // In the 900 x 640 area this means a right edge of 892 and a middle of 128 + 192 = 320.
    const bool defaultDock = same(docked.right(), area->width() - 8) && same(docked.center().y(), area->height() / 2.0);
    if (!defaultDock)
        failures << QStringLiteral("默认停靠位不对:maxX=") + number(docked.right()) + QStringLiteral(" midY=") +
                        number(area->height() - docked.center().y());

    // Starts true so that a run without a path is not counted as a failed picture.
    bool shotWritten = true;
    if (path) {
        // Shown for the picture, so the tiles' placeholders are laid out as on the screen.
        const std::optional<QByteArray> png = UiShotCapture::pngData(*card, 1, controller_.scheduler());
        // A result from `writeFile` that tests true counts as a failure. Without image data the &&
        // stops first and no file is attempted.
        shotWritten = png && !UiShotCapture::writeFile(*path, *png);
        if (!shotWritten)
            failures << QStringLiteral("出图失败");
    }

    controller_.session().screenSharing = false;
    videos.restoreVideosToStage();
    MeetingNativeMemberWallView &wall = stage.classroomWall();
    // The local view may sit at any depth inside the wall, so ancestry is tested and not the
    // direct parent.
    const bool restored = !wall.isHidden() && wall.isAncestorOf(&stage.localVideoView()) && placeholder.isHidden();
    if (!restored)
        failures << QStringLiteral("停共享后本地画面没回到成员墙(墙隐藏=") + flag(wall.isHidden()) +
                        QStringLiteral(" 占位隐藏=") + flag(placeholder.isHidden()) + QLatin1Char(')');

    const bool passed = failures.isEmpty();
    // Built for passing runs too, so the log carries the measured values either way. The capsule's
    // height is only reported here; no test above compares it.
    QString detail = QStringLiteral("inPanel=") + flag(inPanel) + QStringLiteral(" shown=") + flag(placeholderShown) +
                     QStringLiteral(" name=「") + name + QStringLiteral("」 hint=「") + hint + QStringLiteral("」") +
                     QStringLiteral(" panel=%1x%2").arg(card->width()).arg(card->height()) + QStringLiteral(" 瓦片=") +
                     flag(tiles) + QStringLiteral("/卡片=") + flag(cardSize) + QStringLiteral("/圆角=") +
                     flag(cornerRadius) + QStringLiteral(" 拖动条=") + flag(barSize) + QStringLiteral("/对齐") +
                     flag(barOnTop) + QStringLiteral(" 胶囊=58x") + number(videos.capsuleFittingHeight()) +
                     QStringLiteral(" 展开拖动=") + flag(expandedHandle) + QStringLiteral("/跟手") +
                     flag(expandedFollow) + QStringLiteral(" 夹紧=") + flag(clamp) + QStringLiteral(" 收起=") +
                     flag(collapsed) + QStringLiteral(" 胶囊拖动=") + flag(capsuleHandle) + QStringLiteral("/跟手") +
                     flag(capsuleFollow) + QStringLiteral(" 点开=") + flag(clickDelivered) + QLatin1Char('/') +
                     flag(expandedAgain) + QStringLiteral(" 位置保留=") + flag(positionKept) +
                     QStringLiteral(" 复位=") + flag(defaultDock) + QStringLiteral(" shot=") + flag(shotWritten) +
                     QStringLiteral(" restoredToStage=") + flag(restored);
    // The messages come after the flags, so the first part of the line keeps the same layout
    // whether or not the run passed.
    if (!passed)
        detail += QStringLiteral(" 失败:") + failures.join(QLatin1Char(';'));
    quorvaneDebugLog(QStringLiteral("uiShot: 共享监控面板 ") + detail + QStringLiteral(" passed=") + flag(passed));
    return {passed, detail};
}
