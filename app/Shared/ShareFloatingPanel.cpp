/*
 * Creates tool windows for a share, lets a callback take over the chat panel's close, and turns a
 * widget into a floating panel.
 */
#include "app/Shared/ShareFloatingPanel.h"

#include "platform/window/Translucency.h"

#include <QCloseEvent>
#include <QWindow>

ShareFloatingPanel::ShareFloatingPanel(QWidget *parent, Qt::WindowFlags flags)
    : QWidget(parent, flags | Qt::Tool)
{}

ShareChatPanelWindow::ShareChatPanelWindow(QWidget *parent, Qt::WindowFlags flags)
    : ShareFloatingPanel(parent, flags)
{}

void ShareChatPanelWindow::closeEvent(QCloseEvent *event)
{
    if (!onPerformClose)
        return ShareFloatingPanel::closeEvent(event);
    // An ignored close event leaves the window open; the callback decides what happens next.
    event->ignore();
    onPerformClose();
}

void makeShareFloatingWindow(QWidget &window, const qv::window::FloatingPanelOptions &options, const QColor &base)
{
    window.setWindowFlags(window.windowFlags() | qv::window::floatingPanelFlags(options));
    window.setAttribute(Qt::WA_ShowWithoutActivating);
    const bool seeThrough = qv::window::seeThroughWindows();
    window.setAttribute(Qt::WA_TranslucentBackground, seeThrough);
    window.setAutoFillBackground(!seeThrough);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, base);
    window.setPalette(palette);
    // Asking for the id creates the native window, without which windowHandle would be null below.
    // Flags and translucency are set before, as they shape that window.
    window.winId();
    qv::window::attachFloatingPanel(*window.windowHandle(), options);
}
