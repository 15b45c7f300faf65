/*
 * Builds the card row of one meeting replay and routes its clicks to the owner's callbacks. The
 * public constructor works out the action list once and hands it to the private one, which derives
 * both the buttons and actionKinds_ from it, so a button's index always finds its action. The
 * callbacks are looked up at click time and can therefore be set after construction.
 */
#include "app/Replay/MeetingReplayRowView.h"

#include "app/Meeting/MeetingNativeLogic.h"
#include "app/Shared/Cards/ReplayCardTexts.h"

namespace {

using Style = HomeCardActionButton::Style;

std::vector<HomeCardMetaItem> metaItems(const MeetingNative::PortalReplay &replay, const QTimeZone &timeZone)
{
    std::vector<HomeCardMetaItem> items;
    for (const QString &part : MeetingNativeLogic::meetingReplayMetaParts(replay, timeZone))
        items.push_back(HomeCardMetaItem::text(part));
    // The chip goes in last and is there even when the replay yields no meta texts.
    items.push_back(HomeCardMetaItem::makeChip({QStringLiteral("已结束"), HomeCardChipStyle::done}));
    return items;
}

} // namespace

MeetingReplayRowView::MeetingReplayRowView(const MeetingNative::PortalReplay &replay, const QDateTime &now,
                                           const QTimeZone &timeZone, QWidget *parent)
    : MeetingReplayRowView(replay, actions(replay), now, timeZone, parent)
{}

MeetingReplayRowView::MeetingReplayRowView(const MeetingNative::PortalReplay &replay,
                                           const ReplayRowRules::Actions<Action> &actions, const QDateTime &now,
                                           const QTimeZone &timeZone, QWidget *parent)
    : HomeCardRowView(lead(replay, now, timeZone), MeetingNativeLogic::meetingReplayTitle(replay),
                      metaItems(replay, timeZone), ReplayRowRules::specs(actions), true, std::nullopt, parent)
    , actionKinds_(ReplayRowRules::kinds(actions))
{
    onTap = [this] {
        if (onOpen)
            onOpen();
    };
    onAction = [this](int index) {
        // The explicit reference return type hands over the member callback itself; plain
        // deduction would copy the std::function.
        ReplayRowRules::perform(
            actionKinds_, index, [this](Action action) -> const auto & { return callbackFor(action); });
    };
}

HomeCardLeadView::Content MeetingReplayRowView::lead(const MeetingNative::PortalReplay &replay, const QDateTime &now,
                                                     const QTimeZone &timeZone)
{
    if (!replay.replayCoverUrl.isEmpty())
        return HomeCardLeadView::Content::makeCover(replay.replayCoverUrl);
    // The first time of at least 1 wins, end before start. With endedAt 0 and startedAt 500 the
    // block shows 500; with both 0 it takes scheduledStart unchecked, even if that is 0 too.
    const std::int64_t at = replay.endedAt >= 1     ? replay.endedAt
                            : replay.startedAt >= 1 ? replay.startedAt
                                                    : replay.scheduledStart;
    return HomeCardLeadView::Content::makeTime(homeCardTimeText(at, now, timeZone));
}

ReplayRowRules::Actions<MeetingReplayRowView::Action>
MeetingReplayRowView::actions(const MeetingNative::PortalReplay &replay)
{
    ReplayRowRules::Actions<Action> result {{Action::open, {QStringLiteral("查看回放"), Style::primary, true}}};
    // Without a link the copy button is left out and delete moves from index 2 to 1, which is why
    // clicks go through actionKinds_ and not through fixed positions.
    if (!replay.replayUrl.isEmpty())
        result.push_back({Action::copy, {QStringLiteral("复制链接"), Style::ghost, true}});
    result.push_back({Action::remove, {QStringLiteral("删除"), Style::danger, true}});
    return result;
}

const std::function<void()> &MeetingReplayRowView::callbackFor(Action action) const
{
    switch (action) {
    case Action::open:
        return onOpen;
    case Action::copy:
        return onCopyLink;
    // Leaves the switch for the shared return below, so the function returns a valid reference on
    // every path.
    case Action::remove:
        break;
    }
    return onDelete;
}
