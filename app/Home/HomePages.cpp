#include "app/Home/HomePages.h"

#include "app/Home/HomeRoutes.h"
#include "app/Home/ViewController/HomeListParts.h"
#include "app/Home/ViewController/HomeMeetingCreatePart.h"
#include "app/Home/ViewController/HomeMeetingPagePart.h"
#include "app/Home/ViewController/HomeSideColumnPart.h"
#include "app/Home/ViewController/HomeTodoPart.h"

HomePages::HomePages(HomeJoinPart::Seams joinSeams)
    : join_(std::move(joinSeams))
{}

HomePages::~HomePages() = default;

HomeListParts &HomePages::lists(HomeViewController &home)
{
    if (!lists_)
        lists_ = std::make_unique<HomeListParts>(home, *this);
    return *lists_;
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

void HomePages::rebuildSideColumn(HomeViewController &home)
{
    lists(home).side->rebuildSideColumn();
}

void HomePages::resetSignedInLists(HomeViewController &home)
{
    HomeListParts &parts = lists(home);
    parts.todo->resetSignedIn();
    parts.meetingPage->resetSignedIn();
    parts.side->resetSignedIn();
    parts.side->rebuildSideColumn();
}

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
}

void HomePages::openMeetingWindow(HomeViewController &, const QString &meetingNo, const QString &name)
{
    quorvaneOpenMeetingWindow(meetingNo, name);
}

void HomePages::enterWithResolved(HomeViewController &home, const qv::json::Json &data, const QString &hostName,
                                  const QString &participantName, const QString &roomName)
{
    join_.enterWithResolved(home, data, hostName, participantName, roomName);
}
