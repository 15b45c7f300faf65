#pragma once

#include "app/Meeting/MeetingNativeRoomModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class MeetingNativeRoomViewController;
class QScreen;

// The meeting room's top-level window: it carries the view controller, hands full-screen and
// minimise changes to it through their state events, and on every close runs the close sequence.
class MeetingNativeRoomWindow final : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    std::function<void()> onClose;

protected:
    void closeEvent(QCloseEvent *event) override;
};

// One meeting's window: builds the window for the desktop screen, owns the room view controller,
// shows the window in front, and on closing tears the room down once and tells its owner
// (onClosed), on every close.
class MeetingNativeRoomWindowController final {
public:
    // The content size and minimum for a usable screen area of `available` (none: 1440 x 900).
    struct Sizes {
        QSize content;
        QSize minimum;
    };
    static Sizes sizesFor(std::optional<QSize> available);

    MeetingNativeRoomWindowController(qv::Services services, MeetingNativeRoomModel::Backends backends,
                                      MeetingNative::JoinData join, const QString &authToken, QString displayName,
                                      MeetingNativeVirtualBackground virtualBackground, bool micOn, bool camOn);
    ~MeetingNativeRoomWindowController();
    MeetingNativeRoomWindowController(const MeetingNativeRoomWindowController &) = delete;
    MeetingNativeRoomWindowController &operator=(const MeetingNativeRoomWindowController &) = delete;

    std::function<void()> onClosed;

    // Shows the window and brings it to the front with focus; the room starts joining.
    void showWindow();
    // The close sequence; also what closing the window runs.
    void windowWillClose();

    MeetingNativeRoomWindow &window() const { return *window_; }
    MeetingNativeRoomViewController &roomViewController() const { return *roomViewController_; }

private:
    std::unique_ptr<MeetingNativeRoomWindow> window_;
    MeetingNativeRoomViewController *roomViewController_;
};
