#pragma once

#include "app/Meeting/ReplayItem.h"
#include "app/Replay/ReplayRowRules.h"
#include "app/Shared/Cards/HomeCardRowView.h"

#include <QDateTime>
#include <QTimeZone>

// A classroom replay of the compact list as a card row: its time block, title, meta texts and chip,
// and the actions the item allows. Clickable and fully opaque only when the replay can be played.
class ReplayCompactRowView final : public HomeCardRowView {
    Q_OBJECT
public:
    enum class Action { open, rate, copy, remove };

    explicit ReplayCompactRowView(const ReplayItem &item, const QDateTime &now = QDateTime::currentDateTime(),
                                  const QTimeZone &timeZone = QTimeZone::systemTimeZone(), QWidget *parent = nullptr);

    // The actions the item offers, in button order.
    static ReplayRowRules::Actions<Action> actions(const ReplayItem &item);

    const std::vector<Action> &actionKinds() const { return actionKinds_; }

    std::function<void()> onOpen;
    std::function<void()> onRate;
    std::function<void()> onCopyLink;
    std::function<void()> onDelete;

private:
    ReplayCompactRowView(const ReplayItem &item, const ReplayRowRules::Actions<Action> &actions, const QDateTime &now,
                         const QTimeZone &timeZone, QWidget *parent);
    const std::function<void()> &callbackFor(Action action) const;

    std::vector<Action> actionKinds_;
};
