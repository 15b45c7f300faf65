#pragma once

#include "platform/window/FloatingPanel.h"

#include <QWidget>

#include <functional>

// The floating windows shown over the screen while sharing (overlay, toolbar, share controls,
// dialogs, the classroom settings window). It takes the keyboard focus but is never the
// application's main window: it is a tool window of whatever window it belongs to. Its other
// flags, level and behaviour come from whoever creates it.
class ShareFloatingPanel : public QWidget {
    Q_OBJECT
public:
    explicit ShareFloatingPanel(QWidget *parent = nullptr, Qt::WindowFlags flags = {});

    static bool canBecomeKey() { return true; }
    virtual bool canBecomeMain() const { return false; }
};

// The panel that carries the chat while the classroom window is minimised for a share. It may be
// the main window. A close asked by the user or the window manager goes to `onPerformClose` when
// set, and the window stays open; without it the window closes.
class ShareChatPanelWindow final : public ShareFloatingPanel {
    Q_OBJECT
public:
    explicit ShareChatPanelWindow(QWidget *parent = nullptr, Qt::WindowFlags flags = {});

    bool canBecomeMain() const override { return true; }

    std::function<void()> onPerformClose;

protected:
    void closeEvent(QCloseEvent *event) override;
};

// Makes the top-level `window` a floating window over the shared screen with the options' level,
// click-through and capture rules, shown without activating the application. Where a compositing
// manager runs its clear parts stay clear; without one it is opaque and fills them with `base`.
// Call before the first show; it creates the native window.
void makeShareFloatingWindow(QWidget &window, const qv::window::FloatingPanelOptions &options, const QColor &base);
