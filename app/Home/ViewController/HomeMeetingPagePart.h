#pragma once

#include "app/Meeting/MeetingNativeApiError.h"
#include "app/Meeting/MeetingNativePortal.h"

#include <memory>
#include <vector>

class HomeListPageView;
class HomeMiniButton;
class HomePageHooks;
class HomeViewController;
struct HomeListParts;

// The meeting page: the portal's three meeting lists in tabs (its replays go to the meeting-replay
// section), one portal request at a time with at most one reload folded in, and the row taps.
class HomeMeetingPagePart final {
public:
    HomeMeetingPagePart(HomeViewController &home, HomePageHooks &hooks, HomeListParts &parts);
    ~HomeMeetingPagePart();

    void buildMeetingPage();
    void renderMeetingPage();
    void loadMeetingPortal();
    void openMeetingListItem(const MeetingNative::PortalMeeting &meeting);
    // After the server ended the login: the rail, its avatar, the greeting and the to-do section.
    void signedOutRefresh();
    // The controller's signed-out reset: tab 0 again.
    void resetSignedIn();
    // A replay removed from the account's list: every replay of that (trimmed) number goes.
    void removeMeetingReplays(const QString &meetingNo);
    // The login expired: no replays, none loaded.
    void forgetMeetingReplays();

    // The empty text of a tab.
    static QString emptyText(int tab);

    HomeListPageView &page() const { return *page_; }
    HomeMiniButton *refreshButton() const { return refreshButton_; }
    const std::vector<MeetingNative::PortalMeeting> &listOf(int tab) const;
    const std::vector<MeetingNative::PortalReplay> &meetingReplays() const { return meetingReplays_; }
    bool meetingPortalFailed() const { return meetingPortalFailed_; }
    bool meetingReplaysLoading() const { return meetingReplaysLoading_; }
    bool meetingReplaysLoaded() const { return meetingReplaysLoaded_; }
    bool meetingReplaysReloadPending() const { return meetingReplaysReloadPending_; }

private:
    void renderBoth();
    void portalFailed(const QString &token, const MeetingNative::ApiError &error);

    HomeViewController &home_;
    HomePageHooks &hooks_;
    HomeListParts &parts_;
    std::unique_ptr<HomeListPageView> page_;
    HomeMiniButton *refreshButton_ = nullptr;
    std::vector<MeetingNative::PortalMeeting> meetingUpcoming_;
    std::vector<MeetingNative::PortalMeeting> meetingHosted_;
    std::vector<MeetingNative::PortalMeeting> meetingJoined_;
    std::vector<MeetingNative::PortalReplay> meetingReplays_;
    bool meetingPortalFailed_ = false;
    bool meetingReplaysLoading_ = false;
    bool meetingReplaysReloadPending_ = false;
    bool meetingReplaysLoaded_ = false;
};
