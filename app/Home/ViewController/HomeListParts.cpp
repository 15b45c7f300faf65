/*
 * Constructs the four parts in the order the record declares them; each gets a reference to the
 * unfinished record, so a part's constructor may store that reference but not use its siblings.
 */
#include "app/Home/ViewController/HomeListParts.h"

#include "app/Home/ViewController/HomeMeetingCreatePart.h"
#include "app/Home/ViewController/HomeMeetingPagePart.h"
#include "app/Home/ViewController/HomeSideColumnPart.h"
#include "app/Home/ViewController/HomeTodoPart.h"

HomeListParts::HomeListParts(HomeViewController &home, HomePageHooks &hooks)
    : side(std::make_unique<HomeSideColumnPart>(home, hooks, *this))
    , todo(std::make_unique<HomeTodoPart>(home, hooks, *this))
    , meetingPage(std::make_unique<HomeMeetingPagePart>(home, hooks, *this))
    , meetingCreate(std::make_unique<HomeMeetingCreatePart>(home, hooks, *this))
{}

// Defined here, where the part types are complete, as unique_ptr needs to delete them.
HomeListParts::~HomeListParts() = default;
