#pragma once

#include "app/Shared/OwnPlacements.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSize>

#include <optional>

class ClassroomViewController;
class ShareChatPanelWindow;
class QWidget;

// The side panel during a host's share: the classroom window is minimised, so the very panel box
// (never a copy) moves into a floating 268 x 480 chat window centred 8 above the share control
// bar, or above the annotation toolbar while that shows, and goes back into the classroom window
// when the panel closes or the share ends. The window is ordered in once per share and then
// shown and hidden by its alpha and mouse handling, so a closed one is gone from the screen with
// or without a compositor. A user's drag is kept as an offset from the bar (left edges, bottom
// edges), told from this part's own moves as the bar's are. Host only; main thread.
class ClassroomShareChat final : public QObject {
    Q_OBJECT
public:
    static constexpr QSize kWindowSize {268, 480};
    static constexpr int kAboveBar = 8;

    explicit ClassroomShareChat(ClassroomViewController &controller);
    ~ClassroomShareChat() override;

    void buildIfNeeded();
    void movePanelToShareWindow();
    void movePanelBackToClassroom();
    void showWindow();
    void hideWindow();
    void positionWindow();
    // The side panel opens (into this window for a host while sharing) or closes.
    void panelOpened();
    void panelClosed();
    // The window's close command: the side panel closes.
    void closePanel();
    // Share start: the window ordered in invisible, the panel moved in again when it is open.
    void install();
    // The alpha rule of the share-mode windows (`shown`: they show and the shared window is there).
    void setShown(bool shown);
    // The share bar's chat and members cells: panel-open while the panel shows that tab, and the
    // chat cell's unread dot.
    void refreshBarCells();
    // Share stop: the panel back home and the window ordered out.
    void teardown();

    ShareChatPanelWindow *window() const;
    QWidget *container() const { return container_; }
    bool hosted() const { return hosted_; }
    bool open() const { return open_; }
    bool userMoved() const { return dragOffset_.has_value(); }
    // The window's left edge minus the bar's, and its bottom edge minus the bar's.
    std::optional<QPoint> dragOffset() const { return dragOffset_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void moved();
    void setAlpha(bool visible);

    ClassroomViewController &controller_;
    QPointer<ShareChatPanelWindow> window_;
    QPointer<QWidget> container_;
    bool hosted_ = false;
    bool open_ = false;
    std::optional<QPoint> dragOffset_;
    OwnPlacements placements_;
};
