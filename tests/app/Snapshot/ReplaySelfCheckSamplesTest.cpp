// The replay sample data: what the smoke run and the snapshots build from, and the two covers the
// meeting replay builder leaves in the cache for the list to find without a download.
#include "app/Shared/Cards/MeetingCoverCache.h"
#include "app/Snapshot/ReplaySelfCheck.h"

#include <QUrl>
#include <gtest/gtest.h>

namespace {

using namespace ReplaySelfCheck;

TEST(ReplaySelfCheckSamples, PayloadItemsAndMeetingReplaysAsTheirTablesSay)
{
    const ReplayPayload payload = previewPayload();
    ASSERT_EQ(payload.tiles.size(), 3u);
    EXPECT_EQ(payload.tiles[0].role, "screen");
    EXPECT_EQ(payload.tiles[2].segments[0].variants[0].progress, 38);
    ASSERT_TRUE(payload.timeline);
    EXPECT_EQ(payload.timeline->durationMs, 1830000);
    ASSERT_TRUE(payload.minutes);
    EXPECT_EQ(payload.minutes->contentMd.toUtf8().size(), 593);
    ASSERT_TRUE(payload.transcript);
    EXPECT_FALSE(payload.transcript->lines[3].offsetMs);
    EXPECT_FALSE(previewPayloadNoTimeline().timeline);
    // Every address names a host that cannot resolve.
    for (const ReplayTile &tile : payload.tiles)
        for (const ReplayVariant &variant : tile.segments[0].variants)
            EXPECT_TRUE(QUrl(variant.viewUrl).host().endsWith(".invalid")) << variant.viewUrl.toStdString();

    const std::vector<ReplayItem> items = previewItems();
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].roomId, "r-preview0000000001");
    EXPECT_EQ(items[3].status, "error");
    EXPECT_FALSE(items[3].canHide);
    EXPECT_TRUE(items[2].replayUrl.isEmpty());
    EXPECT_EQ(items[1].endAt, items[1].startAt + 3600);

    const std::vector<MeetingNative::PortalReplay> meetings = previewMeetingReplays();
    ASSERT_EQ(meetings.size(), 4u);
    EXPECT_EQ(meetings[2].meetingNo, meetings[0].meetingNo);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(meetings[i].replayCoverUrl.isEmpty(), i >= 2);
        if (i < 2) {
            const auto cover = MeetingCoverCache::cached(meetings[i].replayCoverUrl);
            ASSERT_TRUE(cover);
            EXPECT_EQ(cover->size(), QSize(480, 270));
        }
    }
    EXPECT_EQ(previewIdentity().userId, "st199");
}

} // namespace
