/*
 * Computes the stage's state and the rectangles of its views from flags and sizes, keeping nothing
 * between calls. `state` picks the arrangement and `windowFrames` splits the window;
 * `cameraTiles`, `wallFrame` and the panel functions then need just a stage size and start again
 * at 0,0. For the videos panel, `panelSize` comes first, `defaultPanelOrigin` or `dragPanel` turns
 * that size into an origin, and `card` lays out the expanded card from there.
 */
#include "app/Classroom/ViewController/ClassroomStageLayout.h"

#include <algorithm>

namespace ClassroomStageLayout {

// The first match wins, so the order is the priority: camera views moved to the share window
// override the rest, whatever the role.
State state(const Inputs &in)
{
    const bool shown = in.shareShown();
    if (in.hostVideosMovedToShareUi)
        return State::hostViewsInShareWindow;
    if (in.role == Quorvane::Role::host && in.hostRemoteShareDisplayed && in.hasRemoteScreenView)
        return State::hostShowsShare;
    if (!shown && !in.shareFullscreen)
        return State::wall;
    if (in.role == Quorvane::Role::participant && shown && in.hasRemoteScreenView)
        return in.shareFullscreen ? State::shareFullscreen : State::participantSharePanel;
    // Reached when a share is on without a receive view, or when the full-screen flag is set with
    // no share shown.
    return State::cameraTiles;
}

WindowFrames windowFrames(QSizeF view, bool panelReserved, bool fullscreen, QSizeF dockSize, QSizeF toastSize,
                          QSizeF toolbarSize)
{
    const double w = view.width();
    const double h = view.height();
    WindowFrames f;
    f.topBar = QRectF(0, 0, w, topBarHeight);
    const double top = topBarHeight + stageGap;
    f.panelBox = QRectF(w - edgeInset - panelWidth, top, panelWidth, std::max(0.0, h - edgeInset - top));
    if (fullscreen) {
        f.stage = QRectF(0, 0, w, h);
    } else {
        // In a 1280 x 800 window with the panel, panelBox starts at 928, so the stage runs from 16
        // to 914 across and from 78 to 784 down.
        const double right = panelReserved ? f.panelBox.left() - stageGap : w - edgeInset;
        f.stage = QRectF(edgeInset, top, std::max(0.0, right - edgeInset), std::max(0.0, h - edgeInset - top));
    }
    // Centred on the window, or on the stage beside an open panel, so that the dock covers none of
    // the panel's controls; kept inside the stage where it fits.
    const bool besidePanel = panelReserved && !fullscreen;
    const double centre = besidePanel ? f.stage.center().x() : w / 2;
    double dockLeft = centre - dockSize.width() / 2;
    // Changes the result only when the dock is wider than the stage: the right edges line up
    // first, then the window's left edge wins. With a stage from 16 to 416, a dock 410 wide starts
    // at 6 and one 500 wide at 0.
    if (besidePanel)
        dockLeft = std::max(0.0, std::min(dockLeft, f.stage.right() - dockSize.width()));
    f.dock = QRectF(dockLeft, h - dockBottomInset - dockHeight, dockSize.width(), dockHeight);
    // Read back from the clamped dock, so the toast and the toolbar stay centred over it when it
    // was shifted.
    const double chromeCentre = f.dock.center().x();
    const double toastWidth = std::min(toastSize.width(), 0.8 * (besidePanel ? f.stage.width() : w));
    f.toast = QRectF(chromeCentre - toastWidth / 2, f.dock.top() - toastGap - toastSize.height(), toastWidth,
                     toastSize.height());
    f.annotationToolbar =
        QRectF(chromeCentre - toolbarSize.width() / 2, f.dock.top() - toolbarGap - toolbarSize.height(),
               toolbarSize.width(), toolbarSize.height());
    return f;
}

bool toolbarCompact(double viewWidth)
{
    const double inner = viewWidth - 24;
    return inner > 200 && inner < 760;
}

CameraTiles cameraTiles(QSizeF stage)
{
    return {QRectF(QPointF(0, 0), stage), QRectF(stage.width() - localTileInset - localTileSize.width(),
                                                 stage.height() - localTileInset - localTileSize.height(),
                                                 localTileSize.width(), localTileSize.height())};
}

QRectF wallFrame(QSizeF stage)
{
    // Outside full screen the dock covers the stage's lowest 84 points (22 + 78 - 16), so leaving
    // 96 free keeps the wall 12 above it.
    return QRectF(8, 8, std::max(0.0, stage.width() - 16), std::max(0.0, stage.height() - 8 - 96));
}

QSizeF panelSize(bool collapsed, double capsuleHeight)
{
    if (!collapsed)
        return cardSize;
    return {capsuleWidth, capsuleHeight > 1 ? capsuleHeight : capsuleFallbackHeight};
}

QPointF defaultPanelOrigin(QSizeF stage, QSizeF panel, bool collapsed)
{
    const double inset = collapsed ? 0 : cardEdgeInset;
    return {std::max(stage.width() - panel.width() - inset, 0.0),
            std::max((stage.height() - panel.height()) * 0.5, 0.0)};
}

QPointF clampPanelOrigin(QSizeF stage, QSizeF panel, QPointF origin)
{
    return {std::min(std::max(stage.width() - panel.width(), 0.0), std::max(origin.x(), 0.0)),
            std::min(std::max(stage.height() - panel.height(), 0.0), std::max(origin.y(), 0.0))};
}

QPointF dragPanel(QSizeF stage, QSizeF panel, QPointF origin, QPointF delta)
{
    return clampPanelOrigin(stage, panel, origin + delta);
}

Card card(QPointF origin)
{
    Card c;
    // The grip is the whole card, not just its header; body and videos lie within it.
    c.grip = QRectF(origin, cardSize);
    c.body = QRectF(origin.x(), origin.y() + cardHeaderHeight, cardSize.width(), cardSize.height() - cardHeaderHeight);
    const double inner = c.body.width() - 2 * 8;
    c.remoteVideo = QRectF(c.body.x() + 8, c.body.y() + 6, inner, cardVideoHeight);
    // The heights must add up: 6 + 165 + 8 + 165 leaves 8 below in the 352-high body.
    c.localVideo = QRectF(c.body.x() + 8, c.remoteVideo.bottom() + 8, inner, cardVideoHeight);
    return c;
}

} // namespace ClassroomStageLayout
