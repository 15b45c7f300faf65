/*
 * Turns one replay into the content of a card row and routes the row's tap and button presses to
 * the owner's callbacks. The public constructor builds the action list once and hands it to the
 * private one, which takes from it both the button specs for the base row and the kinds kept in
 * actionKinds_. A pressed button arrives as an index, which is resolved through those kinds to an
 * Action and then to a callback.
 */
#include "app/Replay/ReplayCompactRowView.h"

#include "app/Shared/Cards/ReplayCardTexts.h"

namespace {

using Style = HomeCardActionButton::Style;

HomeCardLeadView::Content lead(const ReplayItem &item, const QDateTime &now, const QTimeZone &timeZone)
{
    // A join time below 1 counts as none: lastJoinAt 0 with startAt 500 shows 500.
    const std::int64_t at = item.lastJoinAt >= 1 ? item.lastJoinAt : item.startAt;
    return HomeCardLeadView::Content::makeTime(homeCardTimeText(at, now, timeZone));
}

std::vector<HomeCardMetaItem> metaItems(const ReplayItem &item, const QTimeZone &timeZone)
{
    std::vector<HomeCardMetaItem> items;
    for (const QString &part : replayCardMetaParts(item, timeZone))
        items.push_back(HomeCardMetaItem::text(part));
    items.push_back(HomeCardMetaItem::makeChip(replayCardChip(item)));
    return items;
}

} // namespace

ReplayCompactRowView::ReplayCompactRowView(const ReplayItem &item, const QDateTime &now, const QTimeZone &timeZone,
                                           QWidget *parent)
    : ReplayCompactRowView(item, actions(item), now, timeZone, parent)
{}

ReplayCompactRowView::ReplayCompactRowView(const ReplayItem &item, const ReplayRowRules::Actions<Action> &actions,
                                           const QDateTime &now, const QTimeZone &timeZone, QWidget *parent)
    : HomeCardRowView(lead(item, now, timeZone), replayCardTitle(item, timeZone), metaItems(item, timeZone),
                      ReplayRowRules::specs(actions), ReplayRowRules::playable(item), std::nullopt, parent)
    , actionKinds_(ReplayRowRules::kinds(actions))
{
    // The callback is looked up when the tap comes, so the owner may set or replace onOpen after
    // construction; an unset one is skipped.
    onTap = [this] {
        if (onOpen)
            onOpen();
    };
    onAction = [this](int index) {
        // The explicit reference return type passes the callback member itself on; a plain lambda
        // would return a copy of the std::function.
        ReplayRowRules::perform(
            actionKinds_, index, [this](Action action) -> const auto & { return callbackFor(action); });
    };
    if (!ReplayRowRules::playable(item))
        ReplayRowRules::dim(*this);
}

ReplayRowRules::Actions<ReplayCompactRowView::Action> ReplayCompactRowView::actions(const ReplayItem &item)
{
    // Each condition is tested on its own and the order of the pushes is the button order. An item
    // that only has a link and may be hidden gives copy at index 0 and remove at index 1.
    ReplayRowRules::Actions<Action> result;
    if (ReplayRowRules::playable(item))
        result.push_back({Action::open, {QStringLiteral("查看回放"), Style::primary, true}});
    if (ReplayRowRules::rateable(item))
        result.push_back(
            {Action::rate,
             {ReplayRowRules::rated(item) ? QStringLiteral("修改评价") : QStringLiteral("评价"), Style::ghost, true}});
    if (!item.replayUrl.isEmpty())
        result.push_back({Action::copy, {QStringLiteral("复制链接"), Style::ghost, true}});
    if (item.canHide)
        result.push_back({Action::remove, {QStringLiteral("删除"), Style::danger, true}});
    return result;
}

const std::function<void()> &ReplayCompactRowView::callbackFor(Action action) const
{
    switch (action) {
    case Action::open:
        return onOpen;
    case Action::rate:
        return onRate;
    case Action::copy:
        return onCopyLink;
    case Action::remove:
        // Leaves the switch for the return below, so that the function ends in a return on every
        // path without a default case.
        break;
    }
    return onDelete;
}
