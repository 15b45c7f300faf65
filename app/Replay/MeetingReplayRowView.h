#pragma once

#include "app/Meeting/MeetingNativePortal.h"
#include "app/Replay/ReplayRowRules.h"
#include "app/Shared/Cards/HomeCardRowView.h"

#include <QDateTime>
#include <QTimeZone>

// A meeting replay of the compact list as a card row: its cover (else its time block), title, meta
// texts and the "已结束" chip; always clickable and fully opaque.
class MeetingReplayRowView final : public HomeCardRowView {
    Q_OBJECT
public:
    enum class Action { open, copy, remove };

    explicit MeetingReplayRowView(const MeetingNative::PortalReplay &replay,
                                  const QDateTime &now = QDateTime::currentDateTime(),
                                  const QTimeZone &timeZone = QTimeZone::systemTimeZone(), QWidget *parent = nullptr);

    static HomeCardLeadView::Content lead(const MeetingNative::PortalReplay &replay, const QDateTime &now,
                                          const QTimeZone &timeZone);
    // The actions the replay offers, in button order.
    static ReplayRowRules::Actions<Action> actions(const MeetingNative::PortalReplay &replay);

    const std::vector<Action> &actionKinds() const { return actionKinds_; }

    std::function<void()> onOpen;
    std::function<void()> onCopyLink;
    std::function<void()> onDelete;

private:
    MeetingReplayRowView(const MeetingNative::PortalReplay &replay, const ReplayRowRules::Actions<Action> &actions,
                         const QDateTime &now, const QTimeZone &timeZone, QWidget *parent);
    const std::function<void()> &callbackFor(Action action) const;

    std::vector<Action> actionKinds_;
};
