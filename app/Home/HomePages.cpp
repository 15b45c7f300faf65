/*
 * Forwards the home window's hooks to the parts that carry them out. The list, replay and settings
 * parts are made on first use by lists(), replays() and settings(), so a hook may arrive before
 * its part exists; the join part is a plain member and exists from construction. Making the replay
 * part also makes the lists, because it is handed them.
 */
#include "app/Home/HomePages.h"

#include "app/Home/HomeRoutes.h"
#include "app/Home/ViewController/HomeListParts.h"
#include "app/Home/ViewController/HomeMeetingCreatePart.h"
#include "app/Home/ViewController/HomeMeetingPagePart.h"
#include "app/Home/ViewController/HomeReplayPart.h"
#include "app/Home/ViewController/HomeSettingsPart.h"
#include "app/Home/ViewController/HomeSideColumnPart.h"
#include "app/Home/ViewController/HomeTodoPart.h"
#include "app/Replay/ReplayIdentityStore.h"

HomePages::HomePages(HomeJoinPart::Seams joinSeams)
    : join_(std::move(joinSeams))
{}

// Defined here because the unique_ptr members need the complete part types, which the header only
// declares.
HomePages::~HomePages() = default;

// `home` matters only on the first call; later calls return the same parts, so one HomePages
// serves one home view.
HomeListParts &HomePages::lists(HomeViewController &home)
{
    if (!lists_)
        lists_ = std::make_unique<HomeListParts>(home, *this);
    return *lists_;
}

// The identity store is chosen once, when the part is made; a later setReplayIdentities does not
// reach it. The header declares replay_ after lists_, so it is destroyed before the lists it was
// given.
HomeReplayPart &HomePages::replays(HomeViewController &home)
{
    if (!replay_)
        replay_ = std::make_unique<HomeReplayPart>(home, *this, lists(home),
                                                   identities_ ? *identities_ : ReplayIdentityStore::shared());
    return *replay_;
}

HomeSettingsPart &HomePages::settings(HomeViewController &home)
{
    if (!settings_)
        settings_ = std::make_unique<HomeSettingsPart>(home);
    return *settings_;
}

void HomePages::presentSettings(HomeViewController &home)
{
    settings(home).presentSettings();
}

// Opening the policy alone also makes the settings part.
void HomePages::openPrivacyPolicy(HomeViewController &home)
{
    settings(home).openPrivacyPolicy();
}

void HomePages::buildReplayPage(HomeViewController &home)
{
    replays(home).buildReplayPage();
}

void HomePages::refreshReplay(HomeViewController &home)
{
    replays(home).refreshReplay();
}

// A const query does not create the part: until another replay hook has made it, the list is
// empty.
std::vector<ReplayItem> HomePages::replayItems(const HomeViewController &) const
{
    return replay_ ? replay_->replayItems() : std::vector<ReplayItem> {};
}

void HomePages::openReplay(HomeViewController &home, const ReplayItem &item)
{
    replays(home).openReplay(item);
}

void HomePages::renderMeetingReplaySection(HomeViewController &home)
{
    replays(home).renderMeetingReplaySection();
}

void HomePages::openMeetingReplay(HomeViewController &home, const QString &meetingNo, const QString &replayUrl)
{
    replays(home).openMeetingReplay(meetingNo, replayUrl);
}

void HomePages::buildSideColumn(HomeViewController &home)
{
    lists(home).side->buildSideColumn();
}

void HomePages::buildMeetingPage(HomeViewController &home)
{
    lists(home).meetingPage->buildMeetingPage();
}

void HomePages::buildTodoPage(HomeViewController &home)
{
    lists(home).todo->buildTodoPage();
}

void HomePages::updateTodoSection(HomeViewController &home)
{
    lists(home).todo->updateTodoSection();
}

void HomePages::refreshTodo(HomeViewController &home)
{
    lists(home).todo->refreshTodo();
}

void HomePages::loadSideTodoItems(HomeViewController &home)
{
    lists(home).side->loadSideTodoItems();
}

void HomePages::loadMeetingPortal(HomeViewController &home)
{
    lists(home).meetingPage->loadMeetingPortal();
}

void HomePages::loadSchedule(HomeViewController &home)
{
    lists(home).side->loadSchedule();
}

// The base hook would simply call loadSchedule; this override gives the side part a separate entry
// for reloads.
void HomePages::refreshSchedule(HomeViewController &home)
{
    lists(home).side->refreshSchedule();
}

void HomePages::rebuildSideColumn(HomeViewController &home)
{
    lists(home).side->rebuildSideColumn();
}

// The rebuild comes last, once the to-do, meeting, side and replay parts have all been reset, so
// the column is not rebuilt from signed-in data. Parts that do not exist yet are made here.
void HomePages::resetSignedInLists(HomeViewController &home)
{
    HomeListParts &parts = lists(home);
    parts.todo->resetSignedIn();
    parts.meetingPage->resetSignedIn();
    parts.side->resetSignedIn();
    replays(home).resetSignedIn();
    parts.side->rebuildSideColumn();
}

// Quick and booked meetings share one part, the same one dismissSignedInSheets asks to close the
// booking sheet.
void HomePages::onQuickMeeting(HomeViewController &home)
{
    lists(home).meetingCreate->onQuickMeeting();
}

void HomePages::onBookMeeting(HomeViewController &home)
{
    lists(home).meetingCreate->onBookMeeting();
}

void HomePages::dismissSignedInSheets(HomeViewController &home)
{
    lists(home).meetingCreate->dismissBookMeetingSheet({});
    settings(home).dismissSettings();
}

// Goes straight to the routing function and makes no part.
void HomePages::openMeetingWindow(HomeViewController &, const QString &meetingNo, const QString &name)
{
    quorvaneOpenMeetingWindow(meetingNo, name);
}

void HomePages::enterWithResolved(HomeViewController &home, const qv::json::Json &data, const QString &hostName,
                                  const QString &participantName, const QString &roomName)
{
    join_.enterWithResolved(home, data, hostName, participantName, roomName);
}
