#pragma once

#include "sdk/QuorvaneTypes.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

// The classroom stage's geometry as pure functions of its inputs: which state the stage is in,
// the window's frames, the camera tiles and the participant-videos panel. Top-left coordinates,
// y downwards; the stage's frames are in the stage box's own coordinates.
namespace ClassroomStageLayout {

enum class State {
    wall,                   // nothing shared: the member wall
    hostShowsShare,         // a host shows the participant's share over the whole stage
    hostViewsInShareWindow, // a host's camera views are in the share window
    shareFullscreen,        // a participant's shared picture fills the window
    participantSharePanel,  // a participant's shared picture with the videos panel over it
    cameraTiles,            // remote camera over the stage, local camera in the corner
};

struct Inputs {
    Quorvane::Role role = Quorvane::Role::participant;
    bool screenSharing = false;
    bool hostRemoteShareDisplayed = false;
    bool hostVideosMovedToShareUi = false;
    bool shareFullscreen = false;
    bool hasRemoteScreenView = false;

    // A participant's share mode, or a host showing the participant's share.
    bool shareShown() const { return role == Quorvane::Role::participant ? screenSharing : hostRemoteShareDisplayed; }
};

State state(const Inputs &inputs);

// The window's content.
constexpr double topBarHeight = 64;
constexpr double stageGap = 14;  // below the top bar, and between the stage and the panel
constexpr double edgeInset = 16; // the stage's and the panel's distance to the window's edges
constexpr double panelWidth = 336;
constexpr double dockHeight = 78;
constexpr double dockBottomInset = 22;
constexpr double toastGap = 12;
constexpr double toolbarGap = 8;

struct WindowFrames {
    QRectF topBar;
    QRectF stage;
    QRectF panelBox;
    QRectF dock;
    QRectF toast;
    QRectF annotationToolbar;
};
// `dockSize` and `toastSize` are the views' own sizes; the toast is kept within 0.8 of the width.
// `panelReserved`: the side panel shows in this window and the stage gives it room; the dock, the
// toast and the annotation toolbar then centre on the stage instead of the window.
WindowFrames windowFrames(QSizeF view, bool panelReserved, bool fullscreen, QSizeF dockSize, QSizeF toastSize,
                          QSizeF toolbarSize);
// The participant's annotation toolbar is compact exactly for view widths above 224 and below 784.
bool toolbarCompact(double viewWidth);

// Camera tiles: the remote camera over the whole stage, the local one 180 x 112 12 points in.
constexpr QSizeF localTileSize {180, 112};
constexpr double localTileInset = 12;
struct CameraTiles {
    QRectF remote;
    QRectF local;
};
CameraTiles cameraTiles(QSizeF stage);
// The member wall's place in the stage.
QRectF wallFrame(QSizeF stage);

// The participant-videos panel.
constexpr QSizeF cardSize {236, 384};
constexpr double capsuleWidth = 58;
constexpr double capsuleFallbackHeight = 190; // while the grip has no height yet
constexpr double cardHeaderHeight = 32;
constexpr double cardVideoHeight = 165;
constexpr double cardEdgeInset = 8; // the panel's default distance from the stage's right edge
constexpr double cardRadius = 18;
constexpr double capsuleRadius = 22;

// The panel's size: the card, or the capsule as high as `capsuleHeight` when above 1 point.
QSizeF panelSize(bool collapsed, double capsuleHeight);
// At the stage's right edge (8 points in for the card, flush for the capsule), vertically centred.
QPointF defaultPanelOrigin(QSizeF stage, QSizeF panel, bool collapsed);
// Inside the stage; 0 where the stage is smaller than the panel.
QPointF clampPanelOrigin(QSizeF stage, QSizeF panel, QPointF origin);
// A drag by `delta` (y downwards: the panel's top follows the pointer).
QPointF dragPanel(QSizeF stage, QSizeF panel, QPointF origin, QPointF delta);

struct Card {
    QRectF grip;
    QRectF body;
    QRectF remoteVideo; // the remote placeholder takes the same frame
    QRectF localVideo;
};
Card card(QPointF origin);

} // namespace ClassroomStageLayout
