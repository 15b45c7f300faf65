#pragma once

#include "app/MeetingRoom/MeetingShareHudView.h"
#include "app/MeetingRoom/MeetingShareWindows.h"

#include <QPointer>
#include <QRect>
#include <QScreen>

#include <optional>

class MeetingNativeRoomViewController;

// The room window's share mode: the local share toggle and its chrome (share bar, HUD, floating
// videos and side panel, annotation). The share flow and bar are not built yet, so those entries do
// nothing; the share HUD, its placement and the screen of a share source are here.
class MeetingRoomSharePart final {
public:
    explicit MeetingRoomSharePart(MeetingNativeRoomViewController &room);
    ~MeetingRoomSharePart();

    void onShare() {}
    void handleShareMode(bool) {}
    void handleShareSourceFrame(const std::optional<QRect> &) {}
    void presentShareInterrupt() {}
    void showShareBar() {}
    void stopAnnotation() {}
    // Ends the share chrome: the HUD goes and is forgotten, so the next share builds a new one.
    void hideShareBar();

    bool shareBarVisible() const { return shareBarVisible_; }
    void setShareBarVisible(bool visible) { shareBarVisible_ = visible; }
    // The share bar's window, while there is one.
    QWidget *shareBar() const { return nullptr; }
    bool minimizedForShare() const { return minimizedForShare_; }
    void setMinimizedForShare(bool minimized) { minimizedForShare_ = minimized; }
    QScreen *shareScreen() const { return shareScreen_; }
    void setShareScreen(QScreen *screen) { shareScreen_ = screen; }

    // The screen a source with this frame (a window's, or a display's) is on: the first whose
    // geometry holds the frame's centre, else the primary screen; none only without screens.
    static QScreen *screenFor(const std::optional<QRect> &sourceFrame);

    // Builds the HUD once, updates its texts and places it on the share screen (else the primary
    // one), 10 points below the top of the usable area, centred; the argument is not used.
    void showShareHud(QScreen *screen);
    void positionShareHud();
    // render's share-mode step while the share bar shows.
    void refresh();
    // Routes a notice to the HUD while the share bar shows; false when the toast should show it.
    bool showNotice(const QString &text);

    MeetingShareHudWindow *shareHud() const { return shareHud_; }
    MeetingShareHudView *shareHudView() const { return shareHudView_; }

private:
    MeetingNativeRoomViewController &room_;
    bool shareBarVisible_ = false;
    bool minimizedForShare_ = false;
    QPointer<QScreen> shareScreen_;
    QPointer<MeetingShareHudWindow> shareHud_;
    QPointer<MeetingShareHudView> shareHudView_;
};
