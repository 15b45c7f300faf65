/*
 * Turns one portal meeting into the pieces a card row is built from, and hands them to the
 * HomeCardRowView constructor. The wording and the tap rule come from MeetingListLogic, while the
 * choice of timestamp and chip style is made here. The helpers are static and depend on their
 * arguments alone, so they work without a row.
 */
#include "app/Home/MeetingListRowView.h"

#include "app/Meeting/MeetingNativeLogic.h"

namespace {

namespace MeetingListLogic = MeetingNativeLogic::MeetingListLogic;

HomeCardChipStyle chipStyle(const QString &status)
{
    // Compares the raw status, not the text shown on the chip; a status not listed here gets the
    // normal style.
    if (status == QLatin1String("active"))
        return HomeCardChipStyle::live;
    if (status == QLatin1String("ended") || status == QLatin1String("cancelled"))
        return HomeCardChipStyle::done;
    return HomeCardChipStyle::normal;
}

} // namespace

MeetingListRowView::MeetingListRowView(const MeetingNative::PortalMeeting &item, const QDateTime &now,
                                       const QTimeZone &timeZone, QWidget *parent)
    : HomeCardRowView(lead(item, now, timeZone), MeetingListLogic::title(item), metaItems(item), {}, isClickable(item),
                      std::nullopt, parent)
{}

HomeCardLeadView::Content MeetingListRowView::lead(const MeetingNative::PortalMeeting &item, const QDateTime &now,
                                                   const QTimeZone &timeZone)
{
    // The first time of at least 1 wins, scheduled before actual start. With scheduledStart 0 and
    // startedAt 500, ts is 500; with both 0, endedAt is used unchecked, even if it is 0 too.
    const std::int64_t ts = item.scheduledStart >= 1 ? item.scheduledStart
                            : item.startedAt >= 1    ? item.startedAt
                                                     : item.endedAt;
    const MeetingListLogic::TimeText text = MeetingListLogic::timeText(ts, now, timeZone);
    return HomeCardLeadView::Content::makeTime({text.hourMinute, text.day});
}

std::vector<HomeCardMetaItem> MeetingListRowView::metaItems(const MeetingNative::PortalMeeting &item)
{
    std::vector<HomeCardMetaItem> items;
    for (const QString &part : MeetingListLogic::metaParts(item))
        items.push_back(HomeCardMetaItem::text(part));
    // A status without a display text adds no chip, so the row never shows an empty one.
    if (const QString status = MeetingListLogic::statusText(item.status); !status.isEmpty())
        items.push_back(HomeCardMetaItem::makeChip({status, chipStyle(item.status)}));
    return items;
}

bool MeetingListRowView::isClickable(const MeetingNative::PortalMeeting &item)
{
    return MeetingListLogic::tapTarget(item) != MeetingListLogic::TapTarget::none;
}
