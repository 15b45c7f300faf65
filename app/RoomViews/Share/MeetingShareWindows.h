#pragma once

#include "app/Shared/ShareFloatingPanel.h"

// The windows that float over the shared screen. Each only carries its content; the owner makes it
// frameless and see-through, places it, raises it and leaves it out of capture
// (makeShareFloatingWindow). Callers tell them apart by their class.

// The corner brackets around the shared display (socket meeting).
class MeetingScreenOverlayWindow final : public QWidget {
    Q_OBJECT
public:
    explicit MeetingScreenOverlayWindow(QWidget *parent = nullptr, Qt::WindowFlags flags = {})
        : QWidget(parent, flags | Qt::Window)
    {}
};

// Carries a MeetingShareHudView.
class MeetingShareHudWindow final : public QWidget {
    Q_OBJECT
public:
    explicit MeetingShareHudWindow(QWidget *parent = nullptr, Qt::WindowFlags flags = {})
        : QWidget(parent, flags | Qt::Window)
    {}
};

// The share control bar of either meeting window.
class MeetingShareControlWindow final : public ShareFloatingPanel {
    Q_OBJECT
public:
    using ShareFloatingPanel::ShareFloatingPanel;
};

// The meeting room window's shared-video panel during the user's own share.
class MeetingShareVideosOverlayWindow final : public ShareFloatingPanel {
    Q_OBJECT
public:
    using ShareFloatingPanel::ShareFloatingPanel;
};

// The see-through window over the shared source that carries the annotation overlay view; it
// stays in the shared picture.
class MeetingAnnotationOverlayWindow final : public ShareFloatingPanel {
    Q_OBJECT
public:
    using ShareFloatingPanel::ShareFloatingPanel;
};

// The annotation toolbar's window, left out of the shared picture.
class MeetingAnnotationToolbarWindow final : public ShareFloatingPanel {
    Q_OBJECT
public:
    using ShareFloatingPanel::ShareFloatingPanel;
};
