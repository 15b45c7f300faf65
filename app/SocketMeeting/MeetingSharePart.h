#pragma once

#include "app/Meeting/Media/MeetingScreenSource.h"
#include "app/RoomViews/Share/MeetingShareHudView.h"
#include "app/RoomViews/Share/MeetingShareWindows.h"
#include "platform/base/Clock.h"
#include "platform/base/Scheduler.h"

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class ControlCell;
class MeetingViewController;
class QHBoxLayout;
class QObject;

// The socket meeting window's share mode: the source menu of the share cell, and while the local
// user shares, the meeting window minimised out of the way with three windows floating over the
// shared area instead, all left out of the capture: the corner brackets around it, the HUD with
// the meeting clock and the online count at its top edge and the glass control bar at its bottom
// edge, which keeps a user's drag as an offset from the source. A one-second timer follows the
// source. Main thread.
class MeetingSharePart final {
public:
    MeetingSharePart(MeetingViewController &view, qv::Scheduler &scheduler, const qv::Clock &clock);
    ~MeetingSharePart();
    MeetingSharePart(const MeetingSharePart &) = delete;
    MeetingSharePart &operator=(const MeetingSharePart &) = delete;

    // The share cell: stops a running share, else lists the sources into a menu beside the cell.
    void onShare();
    void onPickSource(const MeetingScreenSource &source);
    void enterShareMode();
    void exitShareMode();
    void refreshShareControls();
    void buildShareWindowsIfNeeded();
    // Watches the meeting window's minimising and restoring, once it is in a window.
    void installShareWindowObserversIfNeeded();
    void updateShareHud();
    void showShareOverlays();
    void hideShareOverlays();
    void positionShareOverlays();

    void onShareBarMic();
    void onShareBarCamera();
    void onShareBarStop();
    void onShareBarMembers();
    void onShareBarLeave();

    // The meeting clock: "%02d:%02d" of whole minutes and seconds, minutes not wrapped into hours.
    static QString clockText(double elapsedSeconds);
    // The share cell's caption, icon and state for sharing or not.
    static void styleShareCell(ControlCell &cell, bool sharing);
    // Enabled at full opacity, or disabled at 35 %.
    static void setCellEnabled(ControlCell &cell, bool enabled);
    // The text of the alert for an empty source list.
    static QString emptySourcesText();

    // The HUD filled for a snapshot: `elapsedSeconds` on the clock and `online` online.
    MeetingShareHudView *prepareShareHudPreview(int elapsedSeconds, int online);

    // Monotonic milliseconds the HUD clock counts from.
    void setHudStartedAt(std::int64_t ms) { hudStartedAtMs_ = ms; }
    void setCurrentShareSource(std::optional<MeetingScreenSource> source) { currentShareSource_ = std::move(source); }
    bool shareModeActive() const { return shareModeActive_; }
    bool sourcesLoading() const { return sourcesLoading_; }
    const std::optional<MeetingScreenSource> &currentShareSource() const { return currentShareSource_; }
    const QRect &shareFrame() const { return shareFrame_; }
    const std::optional<QPoint> &shareControlDragOffset() const { return controlDragOffset_; }
    bool minimizedForShare() const { return minimizedForShare_; }

    struct Cells {
        ControlCell *mic, *camera, *share, *members, *leave;
    };
    const std::optional<Cells> &shareControlCells() const { return controlCells_; }
    MeetingScreenOverlayWindow *shareOverlayWindow() const { return overlayWindow_; }
    MeetingShareHudWindow *shareHudWindow() const { return hudWindow_; }
    MeetingShareHudView *shareHudView() const { return hudView_; }
    MeetingShareControlWindow *shareControlWindow() const { return controlWindow_; }

private:
    void buildShareControlBar(MeetingShareControlWindow &window);
    void observeShareControlDragging();
    void controlWindowMoved();
    void meetingWindowStateChanged();
    void startShareTimer();
    void shareTick();
    void restoreAfterShare();
    void moveControlWindow(QPoint origin);
    QWidget *meetingWindow() const;
    std::optional<QRect> sourceFrame() const;

    MeetingViewController &view_;
    qv::Scheduler &scheduler_;
    const qv::Clock &clock_;
    QPointer<MeetingScreenOverlayWindow> overlayWindow_;
    QPointer<MeetingShareHudWindow> hudWindow_;
    QPointer<MeetingShareHudView> hudView_;
    QPointer<MeetingShareControlWindow> controlWindow_;
    QHBoxLayout *controlStack_ = nullptr;
    std::optional<Cells> controlCells_;
    bool shareModeActive_ = false;
    bool minimizedForShare_ = false;
    bool wasMinimizedBeforeShare_ = false;
    bool sourcesLoading_ = false;
    std::optional<MeetingScreenSource> currentShareSource_;
    QRect shareFrame_;
    qv::TimerHandle shareTimer_;
    std::int64_t hudStartedAtMs_ = 0;
    bool controlUserMoved_ = false;
    std::optional<QPoint> controlDragOffset_;
    bool controlInternallyMoving_ = false;
    std::optional<QPoint> controlPlacedAt_;    // where this part last put the bar
    std::vector<QPointer<QObject>> observers_; // event watchers, removed at the end of life
    bool observersInstalled_ = false;
};
