#pragma once

#include "app/RoomViews/MeetingNativeCircleIconButton.h"
#include "app/RoomViews/MeetingNativeTopBarModel.h"
#include "app/RoomViews/MeetingNativeTopBarPill.h"
#include "app/RoomViews/MeetingNativeTopBarStyle.h"
#include "app/Shared/InClassIcon.h"

#include <QLabel>
#include <QWidget>

#include <functional>

// The light strip across the top of the meeting room and classroom windows: glyph tile, title,
// an info line (number, status, recording, clock, remaining time), then the online count, the
// connection text and the fullscreen and more buttons. It keeps no meeting state: its owner calls
// configure() whenever something changed. The owner sets its height.
class MeetingNativeTopBarView final : public QWidget {
    Q_OBJECT
public:
    explicit MeetingNativeTopBarView(const MeetingTopBarStyle &st = meetingTopBar, QWidget *parent = nullptr);

    // The more button is handed over so that the owner can anchor a menu to it.
    std::function<void(MeetingNativeCircleIconButton &more)> onMore;
    std::function<void()> onFullscreen;

    InClassIcon brandIcon() const { return brandIcon_; }
    void setBrandIcon(InClassIcon icon);

    // Sets every text, colour and visibility from the source; reads each property once.
    template <MeetingNativeTopBarModel Model> void configure(const Model &model);

    QLabel &titleLabel() const { return *titleLabel_; }
    QLabel &meetingNoLabel() const { return *meetingNoLabel_; }
    MeetingNativeTopBarPill &statusPill() const { return *statusPill_; }
    MeetingNativeTopBarPill &recordingPill() const { return *recordingPill_; }
    QLabel &timerLabel() const { return *timerLabel_; }
    QLabel &remainingLabel() const { return *remainingLabel_; }
    QWidget &onlineGroup() const { return *onlineGroup_; }
    QLabel &onlineIcon() const { return *onlineIcon_; }
    QLabel &onlineLabel() const { return *onlineLabel_; }
    QLabel &connectedLabel() const { return *connectedLabel_; }
    MeetingNativeCircleIconButton &fullscreenButton() const { return *fullscreenButton_; }
    MeetingNativeCircleIconButton &moreButton() const { return *moreButton_; }
    QRect appIconRect() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The shared steps of configure(), with the values already read.
    void apply(const QString &title, const QString &meetingNo, const QString &timer, bool timerVisible,
               const QString &online, bool onlineVisible, bool onlineHealthy, const QString &status, bool statusActive,
               bool recording, const QString &connection, bool connected, const std::optional<QString> &remaining,
               bool remainingUrgent);
    void applyWidthRules();

    MeetingTopBarStyle st_;
    InClassIcon brandIcon_ = InClassIcon::meeting;
    QWidget *appIcon_;
    QLabel *titleLabel_;
    QLabel *meetingNoLabel_;
    MeetingNativeTopBarPill *statusPill_;
    MeetingNativeTopBarPill *recordingPill_;
    QLabel *timerLabel_;
    QLabel *remainingLabel_;
    QWidget *onlineGroup_;
    QLabel *onlineIcon_;
    QLabel *onlineLabel_;
    QLabel *connectedLabel_;
    MeetingNativeCircleIconButton *fullscreenButton_;
    MeetingNativeCircleIconButton *moreButton_;
};

template <MeetingNativeTopBarModel Model> void MeetingNativeTopBarView::configure(const Model &model)
{
    // Read in the contract's order; the urgency only counts with a remaining text.
    const QString title = model.topBarTitle();
    const QString meetingNo = model.topBarMeetingNo();
    const QString timer = model.topBarTimerText();
    const bool timerVisible = model.topBarTimerVisible();
    const QString online = model.topBarOnlineText();
    const bool onlineVisible = model.topBarOnlineVisible();
    const bool onlineHealthy = model.topBarOnlineHealthy();
    const QString status = model.topBarStatusText();
    const bool statusActive = model.topBarStatusActive();
    const bool recording = model.topBarRecording();
    const QString connection = model.topBarConnectionText();
    const bool connected = model.topBarConnected();
    const std::optional<QString> remaining = model.topBarRemainingText();
    const bool urgent = remaining && model.topBarRemainingUrgent();
    apply(title, meetingNo, timer, timerVisible, online, onlineVisible, onlineHealthy, status, statusActive, recording,
          connection, connected, remaining, urgent);
}
