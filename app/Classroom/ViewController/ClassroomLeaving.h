#pragma once

#include "platform/base/Scheduler.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

class ClassroomViewController;
class HostAwayNoticeWindow;
class QMessageBox;
class RepeatingTimer;

// The ways out of a class from the classroom window: a participant's confirmed leave, the host's
// (through the end-of-class choice) step away (host-away signal) or end (class-ended signal and
// the end report), each leaving 0.7 s after its signal; the host-away notice a participant sees; and the modal alerts
// kept above the share-mode windows.
class ClassroomLeaving final : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kLeaveDelay {700};
    static constexpr std::chrono::milliseconds kModalReRaise {80};
    static constexpr std::chrono::milliseconds kHostAwayNotice {6000};
    static constexpr int kAlertLevel = 1002;

    explicit ClassroomLeaving(ClassroomViewController &controller);
    ~ClassroomLeaving() override;

    void onEndTapped();
    void leaveForAWhile();
    void endClassNow();
    void showHostAwayNotice();
    HostAwayNoticeWindow *hostAwayNotice() const;

    // Runs `alert` modally and answers the index of the button chosen among `buttons` (-1 for
    // none). While a host shares with the overlay up it is kept at level 1002, checked every 80 ms.
    int runModalAboveOverlay(QMessageBox &alert);
    // A warning alert with these buttons; `escape` (an index) answers Escape; none answers Return
    // unless `returnDefault` names one.
    int runAlert(const QString &message, const QString &informative, const QStringList &buttons,
                 std::optional<int> escape, std::optional<int> returnDefault);

    // The overlay window of a host's share, while it exists (the share mode sets it).
    void setOverlayWindow(QWidget *overlay) { overlayWindow_ = overlay; }
    QWidget *overlayWindow() const { return overlayWindow_; }

private:
    void leaveLater();

    ClassroomViewController &controller_;
    QPointer<QWidget> overlayWindow_;
    QPointer<HostAwayNoticeWindow> hostAwayNotice_;
    std::unique_ptr<RepeatingTimer> modalReRaiseTimer_;
};
