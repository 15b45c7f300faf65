#pragma once

#include "sdk/ScreenShare/ShareReceiveView.h"

// Shows another participant's shared screen in a LiveKit room: the share picture widget, fed by a
// ScreenFrameRenderer (newest picture fitted inside with its aspect kept; clearing blanks it at
// once). Main thread.
class ScreenFrameView final : public Quorvane::ShareReceiveView {
    Q_OBJECT
public:
    using ShareReceiveView::ShareReceiveView;
};
