#pragma once

#include "app/Meeting/ReplayItem.h"
#include "platform/base/Json.h"

#include <QString>

#include <vector>

class HomeViewController;

// The hand-over points of the home window to its pages and operations (join input, lists,
// meetings, replays, settings, share resume). The controller calls them at fixed points of its
// start-up, appearance, account and page steps; each does nothing until a page fills it in.
class HomePageHooks {
public:
    virtual ~HomePageHooks() = default;

    // View tree.
    virtual void buildSideColumn(HomeViewController &) {}
    virtual void buildMeetingPage(HomeViewController &) {}
    virtual void buildReplayPage(HomeViewController &) {}
    virtual void buildTodoPage(HomeViewController &) {}

    // Join bar.
    virtual void onJoin(HomeViewController &) {}
    virtual void onScanEntry(HomeViewController &) {}
    virtual void pasteClipboardLinkIfEmpty(HomeViewController &) {}

    // Lists and their loaders.
    virtual void updateTodoSection(HomeViewController &) {}
    virtual void refreshTodo(HomeViewController &) {}
    virtual void refreshReplay(HomeViewController &) {}
    virtual void loadSideTodoItems(HomeViewController &) {}
    virtual void loadMeetingPortal(HomeViewController &) {}
    virtual void loadSchedule(HomeViewController &) {}
    // A schedule reload the window's own events ask for (the minute's tick, the window or the
    // application becoming active); a page may take a load just sent as that reload.
    virtual void refreshSchedule(HomeViewController &home) { loadSchedule(home); }
    virtual void rebuildSideColumn(HomeViewController &) {}
    // The signed-in lists emptied and shown empty (to-do rows, replays, meeting page, side column).
    virtual void resetSignedInLists(HomeViewController &) {}

    // Actions and surfaces.
    virtual void onQuickMeeting(HomeViewController &) {}
    virtual void onBookMeeting(HomeViewController &) {}
    virtual void presentSettings(HomeViewController &) {}
    // Closes the settings and booking sheets, forgetting them.
    virtual void dismissSignedInSheets(HomeViewController &) {}
    virtual void resumeShareIfStored(HomeViewController &) {}

    // Links routed to the home view.
    virtual void handleShortCode(HomeViewController &, const QString &) {}
    virtual void openMeetingOrClass(HomeViewController &, const QString &) {}
    virtual void openClassConference(HomeViewController &, const QString &, const QString &) {}

    // What the lists and meetings ask of the other pages and roads.
    // The classroom replays of the replay page, newest first.
    virtual std::vector<ReplayItem> replayItems(const HomeViewController &) const { return {}; }
    virtual void openReplay(HomeViewController &, const ReplayItem &) {}
    virtual void renderMeetingReplaySection(HomeViewController &) {}
    virtual void openMeetingReplay(HomeViewController &, const QString &, const QString &) {}
    virtual void openPrivacyPolicy(HomeViewController &) {}
    // A meeting window for the number under the display name.
    virtual void openMeetingWindow(HomeViewController &, const QString &, const QString &) {}
    // A lesson's entry answer ("data") with its teacher, student and course names, to the class join.
    virtual void enterWithResolved(HomeViewController &, const qv::json::Json &, const QString &, const QString &,
                                   const QString &)
    {}
};
