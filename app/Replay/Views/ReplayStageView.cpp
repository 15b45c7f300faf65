/*
 * Stacks the replay's picture: one screen tile filling the stage, the other tiles floating above
 * it, a control bar, a jump button and a text overlay for when there is no screen tile. User
 * actions go to the engine first, and refresh() then brings the widgets in line with the engine's
 * state. Layout is separate from refresh and runs on a resize, when the floats' signature changes,
 * or when the jump button appears or gets a new text. Positions the user drags a float to are kept
 * by role and reused by later layouts.
 */
#include "app/Replay/Views/ReplayStageView.h"

#include "app/Replay/ReplayJumpButton.h"
#include "app/Replay/ReplayLabels.h"
#include "app/Replay/ReplayPlayerEngine.h"
#include "app/Replay/ReplayTheme.h"
#include "app/Replay/Views/ReplayControlsBar.h"
#include "app/Replay/Views/ReplayLayout.h"
#include "app/Replay/Views/ReplayPipGeometry.h"
#include "app/Replay/Views/ReplaySidePanelLogic.h"
#include "app/Replay/Views/ReplayTileView.h"
#include "app/Shared/Cards/ReplayCardTexts.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace {

// A rectangle at 10, 20 sized 300 by 200 reads "{{10, 20}, {300, 200}}".
QString rectText(const QRect &r)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

ReplayStageView::ReplayStageView(ReplayPlayerEngine &engine, qv::Scheduler &scheduler, bool previewMode,
                                 QWidget *parent)
    : QWidget(parent)
    , engine_(engine)
    , previewMode_(previewMode)
    , emptyOverlay_(new QWidget)
    , emptyTitle_(replayMakeWrappingLabel({}, 17, QFont::DemiBold, ReplayTheme::stageText()))
    , emptyHint_(replayMakeWrappingLabel({}, 14, QFont::Normal, ReplayTheme::stageMuted()))
    , controls_(new ReplayControlsBar)
    , jumpButton_(new ReplayJumpButton)
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ReplayTheme::stage());
    setPalette(palette);

    for (const auto &state : engine_.tiles()) {
        const bool screen = state->runtime.tile.role == QLatin1String("screen");
        // Only the first screen tile gets a view, and updateJump() likewise looks at the first one
        // alone. Every tile of another role becomes a float.
        if (screen && !screenTile_)
            screenTile_ = new ReplayTileView(*state, engine_, scheduler, previewMode_, false, this);
        else if (!screen)
            pipTiles_.push_back(new ReplayTileView(*state, engine_, scheduler, previewMode_, true, this));
    }
    // Siblings stack in the order they were added, so a screen tile created after a float would
    // cover it. The overlay, bar and jump button get their parent later and so start above the
    // floats.
    for (ReplayTileView *tile : pipTiles_)
        tile->raise();
    emptyOverlay_->setParent(this);
    emptyTitle_->setParent(emptyOverlay_);
    emptyHint_->setParent(emptyOverlay_);
    for (QLabel *label : {emptyTitle_, emptyHint_})
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    controls_->setParent(this);
    jumpButton_->setParent(this);
    jumpButton_->hide();
    for (ReplayTileView *tile : pipTiles_)
        wireDrag(*tile);
    jumpButton_->onClick = [stage = QPointer<ReplayStageView>(this)] {
        if (stage)
            stage->jump();
    };
    wireControls();
    refresh();
}

double ReplayStageView::controlHeight() const
{
    return ReplayLayout::stageControlHeight(engine_.independent());
}

// The callbacks are stored in the tile's header and hold both stage and tile weakly, so a late
// drag event does nothing once either is gone.
void ReplayStageView::wireDrag(ReplayTileView &tile)
{
    const QString role = tile.role();
    ReplayPipHeaderView *header = tile.headerView();
    QPointer<ReplayStageView> stage(this);
    QPointer<ReplayTileView> weakTile(&tile);
    header->onDragBegin = [stage, weakTile, role] {
        if (stage && weakTile)
            stage->customPip_[role] = weakTile->pos();
    };
    header->onDragMove = [stage, weakTile, role](double dx, double dy) {
        if (!stage || !weakTile)
            return;
        const auto it = stage->customPip_.find(role);
        // Each move adds to the origin stored by the one before, so dx and dy act as steps, not as
        // distances from the drag's start. The stored point keeps fractions that moving the widget
        // rounds away.
        const QPointF base = it == stage->customPip_.end() ? QPointF(weakTile->pos()) : it->second;
        // Keeps a 4 px margin: a float 200 wide on a stage 800 wide stays between x 4 and 596. The
        // inner max matters when the float is larger than the stage, since std::clamp requires
        // that the upper bound is not below the lower.
        const QPointF origin(
            std::clamp(base.x() + dx, 4.0, std::max(4.0, double(stage->width() - weakTile->width() - 4))),
            std::clamp(base.y() + dy, 4.0, std::max(4.0, double(stage->height() - weakTile->height() - 4))));
        stage->customPip_[role] = origin;
        weakTile->move(origin.toPoint());
    };
    // A full pass over the floats, so the screen tile also learns which areas they now cover.
    header->onDragEnd = [stage] {
        if (stage)
            stage->layoutPips();
    };
}

// The bar's own state is never read back: handlers change the engine, and refresh() configures the
// bar from it. Starting a scrub changes nothing to show yet, and the fullscreen request is only
// passed to the host.
void ReplayStageView::wireControls()
{
    QPointer<ReplayStageView> stage(this);
    controls_->onTogglePlay = [stage] {
        if (!stage)
            return;
        if (stage->engine_.playing())
            stage->engine_.pause();
        else
            stage->engine_.play();
        stage->refresh();
    };
    controls_->onScrubBegin = [stage] {
        if (stage)
            stage->engine_.beginScrub();
    };
    controls_->onSliderChange = [stage](double value) {
        if (!stage)
            return;
        stage->engine_.scrub(static_cast<std::int64_t>(value));
        stage->refresh();
    };
    controls_->onSliderEnd = [stage] {
        if (!stage)
            return;
        stage->engine_.endScrub();
        stage->refresh();
    };
    controls_->onRate = [stage](float rate) {
        if (!stage)
            return;
        stage->engine_.setRate(rate);
        stage->refresh();
    };
    controls_->onSound = [stage](const std::optional<QString> &role) {
        if (!stage)
            return;
        stage->engine_.setAudioRole(role);
        stage->refresh();
    };
    controls_->onFullscreen = [stage] {
        if (stage && stage->onToggleFocus)
            stage->onToggleFocus();
    };
}

void ReplayStageView::resizeEvent(QResizeEvent *)
{
    layoutStage();
}

void ReplayStageView::layoutStage()
{
    const double c = controlHeight();
    if (screenTile_)
        screenTile_->setGeometry(rect());
    // Without a shared time base the tiles play independently, so the common controls are hidden.
    controls_->setVisible(!engine_.independent());
    controls_->setGeometry(ReplayLayout::stageControls(size(), c).toRect());
    layoutPips();
    layoutEmptyOverlay();
    // isHidden() reports the button's own flag, so this also works before the window is shown,
    // when isVisible() would still be false.
    if (!jumpButton_->isHidden()) {
        // stageJump() takes the width of the text alone, so a size hint of 186 passes 160.
        const double textWidth = jumpButton_->sizeHint().width() - 26;
        jumpButton_->setGeometry(ReplayLayout::stageJump(size(), c, textWidth).toRect());
    }
}

void ReplayStageView::layoutPips()
{
    if (pipTiles_.empty())
        return;
    const bool onlyActive = ReplayPipGeometry::onlyActive(size());
    std::vector<ReplayTileView *> shown;
    for (ReplayTileView *tile : pipTiles_) {
        const bool show = !onlyActive || tile->tileState().active;
        tile->setVisible(show);
        if (show)
            shown.push_back(tile);
    }
    // The floats stand over the stage's lower right, where the screen's own local controls go.
    if (screenTile_)
        screenTile_->setLocalControlsLeading(!shown.empty());
    if (shown.empty()) {
        // An empty list clears the areas reported by an earlier layout, when floats were still
        // shown.
        if (screenTile_)
            screenTile_->keepVariantChoiceClearOf({});
        return;
    }
    // The geometry code knows floats only by their index among those shown, so saved positions are
    // translated from role to index on every layout. If the first of two floats is hidden, the
    // second one's position moves to index 0.
    std::map<int, QPointF> custom;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto it = customPip_.find(shown[i]->role());
        if (it != customPip_.end())
            custom[static_cast<int>(i)] = it->second;
    }
    const std::vector<QRectF> frames =
        ReplayPipGeometry::frames(size(), controlHeight(), static_cast<int>(shown.size()), custom);
    for (std::size_t i = 0; i < shown.size(); ++i)
        shown[i]->setGeometry(frames[i].toRect());
    // A column of floats can rise to the screen's upper-right corner, where its variant choice is.
    if (screenTile_) {
        // Collected after the floats have their new geometry, and shifted from the stage's
        // coordinates into the screen tile's.
        std::vector<QRectF> covers;
        for (ReplayTileView *tile : shown)
            covers.push_back(QRectF(tile->geometry()).translated(-screenTile_->pos()));
        screenTile_->keepVariantChoiceClearOf(std::move(covers));
    }
}

void ReplayStageView::refresh()
{
    controls_->configure(engine_.playing(), engine_.positionMs(), engine_.totalMs(), engine_.rate(),
                         engine_.audioRole(), isFocusMode);
    if (screenTile_)
        screenTile_->refresh();
    for (ReplayTileView *tile : pipTiles_)
        tile->refresh();
    updateEmptyText();
    updateJump();
    QStringList parts;
    const int onlyActive = ReplayPipGeometry::onlyActive(size()) ? 1 : 0;
    for (ReplayTileView *tile : pipTiles_)
        parts << QStringLiteral("%1:%2:%3").arg(tile->role()).arg(tile->tileState().active ? 1 : 0).arg(onlyActive);
    // Two active floats a and b on an 800 by 600 stage give "a:1:0,b:1:0|800x600". Only a change
    // in activity, the only-active rule or the size alters it, so a refresh that just advances the
    // playhead does not lay out again through this check.
    const QString signature = parts.join(QLatin1Char(',')) + QStringLiteral("|%1x%2").arg(width()).arg(height());
    if (signature != lastPipSignature_) {
        lastPipSignature_ = signature;
        layoutStage();
    }
}

void ReplayStageView::updateEmptyText()
{
    const bool any = !engine_.tiles().empty();
    const QString title = any ? QStringLiteral("这节课没有投屏画面") : QStringLiteral("这节课还没有可回放的录制");
    const QString hint = any ? QStringLiteral("主持人没有共享屏幕；主持人/参会者摄像头在右下角浮窗。")
                             : QStringLiteral("录制文件还没生成或已清理。");
    // The texts decide the labels' heights, so new texts need a new overlay layout, while
    // unchanged ones skip it.
    if (emptyTitle_->text() != title || emptyHint_->text() != hint) {
        emptyTitle_->setText(title);
        emptyHint_->setText(hint);
        layoutEmptyOverlay();
    }
}

void ReplayStageView::layoutEmptyOverlay()
{
    emptyOverlay_->setVisible(!screenTile_);
    if (screenTile_)
        return;
    emptyOverlay_->setGeometry(rect());
    // The overlay fills the stage, so the bar and the jump button must be raised after it or it
    // would cover them.
    emptyOverlay_->raise();
    controls_->raise();
    jumpButton_->raise();
    const double tw = ReplayLayout::emptyTextWidth(width());
    const double th = ReplayLayout::textHeight(emptyTitle_->text(), emptyTitle_->font(), tw);
    const double hh = ReplayLayout::textHeight(emptyHint_->text(), emptyHint_->font(), tw);
    const ReplayLayout::EmptyFrames frames = ReplayLayout::emptyOverlay(size(), th, hh);
    emptyTitle_->setGeometry(frames.title.toRect());
    emptyHint_->setGeometry(frames.hint.toRect());
}

void ReplayStageView::updateJump()
{
    // With independent tiles or no length there is no common position to seek to, so an old target
    // is dropped as well.
    if (engine_.independent() || engine_.totalMs() < 1) {
        jumpTarget_.reset();
        jumpButton_->hide();
        return;
    }
    jumpTarget_.reset();
    for (const auto &state : engine_.tiles()) {
        if (state->runtime.tile.role == QLatin1String("screen")) {
            jumpTarget_ = replayScreenJumpTarget(state->runtime.segments, engine_.positionMs());
            break;
        }
    }
    // Read before the visibility changes. layoutStage() skips a hidden button, so one that
    // reappears needs a layout even when its text is the same as before.
    const bool wasHidden = jumpButton_->isHidden();
    jumpButton_->setVisible(jumpTarget_.has_value());
    if (!jumpTarget_)
        return;
    const QString text = QStringLiteral("跳到投屏开始 · ") + replayFmtClock(*jumpTarget_);
    if (text != jumpButton_->text || wasHidden) {
        jumpButton_->text = text;
        jumpButton_->updateGeometry();
        jumpButton_->update();
        layoutStage();
    }
}

void ReplayStageView::jump()
{
    if (!jumpTarget_)
        return;
    // The seek comes before playback starts, so a paused player begins at the target. The refresh
    // then looks for the next target from the new position.
    engine_.seekToAndSync(*jumpTarget_);
    if (!engine_.playing())
        engine_.play();
    refresh();
    layoutStage();
}

// Checks the geometry as it stands, so the stage must be laid out first. Hidden widgets are
// skipped, and an empty list means that no problem was found.
QStringList ReplayStageView::uiShotIssues() const
{
    QStringList issues;
    const QRect bounds = rect();
    for (ReplayTileView *tile : pipTiles_) {
        if (!tile->isHidden() && !bounds.contains(tile->geometry()))
            issues << QStringLiteral("浮窗 ") + tile->role() + QStringLiteral(" 越出舞台 ") +
                          rectText(tile->geometry()) + QStringLiteral(" / ") + rectText(bounds);
    }
    if (screenTile_ && screenTile_->geometry() != bounds)
        issues << QStringLiteral("投屏没有铺满舞台");
    if (!controls_->isHidden() && !bounds.contains(controls_->geometry()))
        issues << QStringLiteral("控制条越出舞台");
    if (!jumpButton_->isHidden() && !bounds.contains(jumpButton_->geometry()))
        issues << QStringLiteral("「跳到投屏开始」越出舞台");
    return issues;
}
