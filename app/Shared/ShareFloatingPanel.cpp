#include "app/Shared/ShareFloatingPanel.h"

#include <QCloseEvent>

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
    event->ignore();
    onPerformClose();
}
