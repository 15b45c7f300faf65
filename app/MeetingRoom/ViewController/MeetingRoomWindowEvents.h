#pragma once

#include <QObject>
#include <QPointer>

class MeetingNativeRoomViewController;

// What the room window does on window-system events: Escape closes the side panel, then leaves
// full screen (an application event filter that leaves Escape to floating cards, attached sheets
// and other windows); full screen and minimising follow the window's state changes, and in full
// screen the pointer at the top edge brings the top bar back; leaving the application during a
// local share minimises the room window. Main thread.
class MeetingRoomWindowEvents final : public QObject {
    Q_OBJECT
public:
    // The class name of the floating meeting cards, which close themselves on Escape.
    static constexpr const char *floatingDialogClass = "MeetingFloatingDialogWindow";

    explicit MeetingRoomWindowEvents(MeetingNativeRoomViewController &room);
    ~MeetingRoomWindowEvents() override;

    void installKeyMonitor();
    // Nothing without a room window.
    void installFullscreenObservers();

    // One Escape press: true when the room used it.
    bool handleEscape();

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void windowStateChanged(Qt::WindowStates before, Qt::WindowStates now);
    void applicationStateChanged(Qt::ApplicationState state);

    MeetingNativeRoomViewController &room_;
    QPointer<QWidget> window_;
    bool keyMonitor_ = false;
};
