#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class MeetingViewController;

// The socket meeting window: on every close it runs the close sequence.
class MeetingWindow final : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;

    std::function<void()> onClose;

protected:
    void closeEvent(QCloseEvent *event) override;
};

// One socket meeting window over its view controller: 1120 x 740, at least 860 x 560, titled
// "会议" until the meeting names itself. Closing stops the camera preview, leaves a joined
// session and tells its owner through `closed`.
class MeetingWindowController final {
public:
    using Closed = std::function<void(const MeetingWindowController &)>;
    MeetingWindowController(Closed closed, std::unique_ptr<MeetingViewController> meetingVC);
    ~MeetingWindowController();
    MeetingWindowController(const MeetingWindowController &) = delete;
    MeetingWindowController &operator=(const MeetingWindowController &) = delete;

    // Shows the window in front with focus.
    void showWindow();
    void close();
    void windowWillClose();

    MeetingWindow &window() const { return *window_; }
    MeetingViewController &meetingVC() const { return *meetingVC_; }

private:
    Closed closed_;
    std::unique_ptr<MeetingWindow> window_;
    MeetingViewController *meetingVC_;
};
