#pragma once

#include <memory>

class HomeMeetingCreatePart;
class HomeMeetingPagePart;
class HomePageHooks;
class HomeSideColumnPart;
class HomeTodoPart;
class HomeViewController;

// The home window's lists and meetings: the side column, the to-do page with lesson entry and
// rating, the meeting page with its portal, and the quick and booked meetings. They reach each
// other through this record and the other pages through the hooks.
struct HomeListParts {
    HomeListParts(HomeViewController &home, HomePageHooks &hooks);
    ~HomeListParts();

    std::unique_ptr<HomeSideColumnPart> side;
    std::unique_ptr<HomeTodoPart> todo;
    std::unique_ptr<HomeMeetingPagePart> meetingPage;
    std::unique_ptr<HomeMeetingCreatePart> meetingCreate;
};
