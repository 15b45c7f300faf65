#pragma once

#include "app/Home/HomePageHooks.h"
#include "app/Home/ViewController/HomeJoinPart.h"

#include <memory>

class HomeReplayPart;
class HomeSettingsPart;
class ReplayIdentityStore;
struct HomeListParts;

// The home window's pages and operations behind its hooks: each hook goes to the part that owns
// it (join roads, lists and meetings, replays and settings).
class HomePages : public HomePageHooks {
public:
    explicit HomePages(HomeJoinPart::Seams joinSeams = HomeJoinPart::Seams::live());
    ~HomePages() override;

    // Lists and meetings.
    void buildSideColumn(HomeViewController &home) override;
    void buildMeetingPage(HomeViewController &home) override;
    void buildTodoPage(HomeViewController &home) override;
    void updateTodoSection(HomeViewController &home) override;
    void refreshTodo(HomeViewController &home) override;
    void loadSideTodoItems(HomeViewController &home) override;
    void loadMeetingPortal(HomeViewController &home) override;
    void loadSchedule(HomeViewController &home) override;
    void refreshSchedule(HomeViewController &home) override;
    void rebuildSideColumn(HomeViewController &home) override;
    void resetSignedInLists(HomeViewController &home) override;
    void onQuickMeeting(HomeViewController &home) override;
    void onBookMeeting(HomeViewController &home) override;
    void dismissSignedInSheets(HomeViewController &home) override;
    // The meeting windows, and a lesson entry handed to the class join.
    void openMeetingWindow(HomeViewController &home, const QString &meetingNo, const QString &name) override;
    void enterWithResolved(HomeViewController &home, const qv::json::Json &data, const QString &hostName,
                           const QString &participantName, const QString &roomName) override;

    // Replays.
    void buildReplayPage(HomeViewController &home) override;
    void refreshReplay(HomeViewController &home) override;
    std::vector<ReplayItem> replayItems(const HomeViewController &home) const override;
    void openReplay(HomeViewController &home, const ReplayItem &item) override;
    void renderMeetingReplaySection(HomeViewController &home) override;
    void openMeetingReplay(HomeViewController &home, const QString &meetingNo, const QString &replayUrl) override;

    // Settings and the privacy page.
    void presentSettings(HomeViewController &home) override;
    void openPrivacyPolicy(HomeViewController &home) override;
    HomeSettingsPart &settings(HomeViewController &home);

    // The replay page of the home view, made with the lists.
    HomeReplayPart &replays(HomeViewController &home);
    HomeReplayPart *replayPart() const { return replay_.get(); }
    // The saved replay identities the page reads; the shared store unless set before the first hook.
    void setReplayIdentities(ReplayIdentityStore &identities) { identities_ = &identities; }

    // The lists and meetings of the home view, made by its first hook call.
    HomeListParts &lists(HomeViewController &home);
    HomeListParts *listParts() const { return lists_.get(); }

    HomeJoinPart &joinPart() { return join_; }

    // Join roads (HomeJoinPart).
    void onJoin(HomeViewController &home) override { join_.onJoin(home); }
    void onScanEntry(HomeViewController &home) override { join_.onScanEntry(home); }
    void pasteClipboardLinkIfEmpty(HomeViewController &home) override { join_.pasteClipboardLinkIfEmpty(home); }
    void handleShortCode(HomeViewController &home, const QString &code) override { join_.handleShortCode(home, code); }
    void openMeetingOrClass(HomeViewController &home, const QString &meetingNo) override
    {
        join_.openMeetingOrClass(home, meetingNo);
    }
    void openClassConference(HomeViewController &home, const QString &meetingNo, const QString &displayName) override
    {
        join_.openClassConference(home, meetingNo, displayName);
    }
    void resumeShareIfStored(HomeViewController &home) override { join_.resumeShareIfStored(home); }

private:
    HomeJoinPart join_;
    std::unique_ptr<HomeListParts> lists_;
    std::unique_ptr<HomeReplayPart> replay_;
    std::unique_ptr<HomeSettingsPart> settings_;
    ReplayIdentityStore *identities_ = nullptr;
};
