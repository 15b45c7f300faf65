#pragma once

#include "app/Home/HomePageHooks.h"

// The home window's pages and operations behind its hooks: each hook goes to the part that owns
// it (join roads, lists and meetings, replays and settings).
class HomePages final : public HomePageHooks {
public:
    HomePages();
    ~HomePages() override;
};
