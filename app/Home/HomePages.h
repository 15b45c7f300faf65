#pragma once

#include "app/Home/HomePageHooks.h"

#include <memory>

struct HomeListParts;

// The home window's pages and operations behind its hooks: each hook goes to the part that owns
// it (join roads, lists and meetings, replays and settings).
class HomePages : public HomePageHooks {
public:
    HomePages();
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
    void rebuildSideColumn(HomeViewController &home) override;
    void resetSignedInLists(HomeViewController &home) override;
    void onQuickMeeting(HomeViewController &home) override;
    void onBookMeeting(HomeViewController &home) override;
    void dismissSignedInSheets(HomeViewController &home) override;
    // Until the meeting windows and the class join take these: one log line each.
    void openMeetingWindow(HomeViewController &home, const QString &meetingNo, const QString &name) override;
    void enterWithResolved(HomeViewController &home, const qv::json::Json &data, const QString &hostName,
                           const QString &participantName, const QString &roomName) override;

    // The lists and meetings of the home view, made by its first hook call.
    HomeListParts &lists(HomeViewController &home);
    HomeListParts *listParts() const { return lists_.get(); }

private:
    std::unique_ptr<HomeListParts> lists_;
};
