#pragma once

#include "app/Meeting/MeetingNativePortal.h"
#include "app/Shared/Cards/HomeCardRowView.h"

#include <QDateTime>
#include <QTimeZone>

// One meeting of the home window's meeting page as a card row: its time block, title, meta texts
// and status chip, all from MeetingListLogic. Clickable unless a tap would open nothing.
class MeetingListRowView : public HomeCardRowView {
    Q_OBJECT
public:
    explicit MeetingListRowView(const MeetingNative::PortalMeeting &item,
                                const QDateTime &now = QDateTime::currentDateTime(),
                                const QTimeZone &timeZone = QTimeZone::systemTimeZone(), QWidget *parent = nullptr);

    // The card's parts for a meeting.
    static HomeCardLeadView::Content lead(const MeetingNative::PortalMeeting &item, const QDateTime &now,
                                          const QTimeZone &timeZone);
    static std::vector<HomeCardMetaItem> metaItems(const MeetingNative::PortalMeeting &item);
    static bool isClickable(const MeetingNative::PortalMeeting &item);
};
