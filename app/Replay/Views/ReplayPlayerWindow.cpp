/*
 * Puts one player view in a top-level window and ties their ends together. A close request from
 * the view closes the window, and the close event disposes the view before the base class and the
 * host hear of it.
 */
#include "app/Replay/Views/ReplayPlayerWindow.h"

#include "app/Replay/ReplayTheme.h"
#include "app/Replay/Views/ReplayLayout.h"
#include "app/Replay/Views/ReplayPlayerView.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVBoxLayout>

ReplayPlayerWindow::ReplayPlayerWindow(ReplayEngineServices services, ReplayPayload payload, const QString &title,
                                       const QString &subtitle, const QString &preferredAudioRole, bool previewMode)
    : playerView_(new ReplayPlayerView(std::move(services), std::move(payload), title, subtitle, preferredAudioRole,
                                       previewMode))
{
    setWindowTitle(title.isEmpty() ? QStringLiteral("课程回放") : title);
    setMinimumSize(960, 640);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, ReplayTheme::page());
    setPalette(palette);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(playerView_);
    // The callback is stored in the view, so it holds the window weakly and does nothing once the
    // window is gone.
    playerView_->onClose = [window = QPointer<ReplayPlayerWindow>(this)] {
        if (window)
            window->close();
    };
    std::optional<QRect> available;
    if (QScreen *screen = QGuiApplication::primaryScreen())
        available = screen->availableGeometry();
    setGeometry(ReplayLayout::window(available));
}

void ReplayPlayerWindow::closeEvent(QCloseEvent *event)
{
    playerView_->dispose();
    QWidget::closeEvent(event);
    if (onClosed) {
        // Moved to a local and cleared before the call, so a second close event finds no callback
        // to run.
        const auto closed = std::move(onClosed);
        onClosed = nullptr;
        closed();
    }
}
