#pragma once

#include "app/Home/HomePageHooks.h"
#include "app/Home/ViewController/HomeJoinPart.h"

// The home window's pages and operations behind its hooks: each hook goes to the part that owns
// it (join roads, lists and meetings, replays and settings).
class HomePages final : public HomePageHooks {
public:
    explicit HomePages(HomeJoinPart::Seams joinSeams = HomeJoinPart::Seams::live());
    ~HomePages() override;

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
};
