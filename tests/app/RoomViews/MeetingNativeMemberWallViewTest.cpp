/*
 * Checks how a wall of member cards lays itself out, pages, orders its people and hosts video
 * widgets. The tests hand a list of people to configure() and read back the grid, the cards, the
 * pager and the ordered list. A page holds up to six people; beyond that the pager appears and
 * takes height away from the grid. The wall must have its size before the results are compared,
 * which wallOf() sees to. Video widgets stay the property of the test and are only lent to the
 * cards.
 */
#include "app/RoomViews/MeetingNativeMemberWallView.h"

#include "app/RoomViews/FlippedMeetingView.h"
#include "app/RoomViews/MeetingNativeAvatarView.h"
#include "app/RoomViews/MeetingNativeMemberWallCellView.h"
#include "app/RoomViews/MeetingNativeMemberWallPagerView.h"
#include "app/Shared/IconOnlyButton.h"
#include "app/Shared/SpeakingMicBadgeView.h"

#include <QLabel>
#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

using Person = MeetingNativeWallPerson;

// Identities start at p0, so p6 is the seventh person and the first one on a second page. No role
// or speaking time is set, which leaves the input order to rank them.
std::vector<Person> people(int count)
{
    std::vector<Person> list;
    for (int i = 0; i < count; ++i)
        list.push_back({.identity = QStringLiteral("p%1").arg(i), .name = QStringLiteral("成员%1").arg(i)});
    return list;
}

QStringList identities(const std::vector<Person> &list)
{
    QStringList out;
    for (const auto &p : list)
        out << p.identity;
    return out;
}

// The size is set before show() because Qt holds back the resize event of a hidden widget until it
// is shown; configure() then works on a wall of the requested size.
std::unique_ptr<MeetingNativeMemberWallView> wallOf(int width, int height)
{
    auto wall = std::make_unique<MeetingNativeMemberWallView>();
    wall->resize(width, height);
    wall->show();
    return wall;
}

QString pagerText(const MeetingNativeMemberWallView &wall)
{
    // isHidden() tells whether the pager itself was hidden, whatever its parents do, so the table
    // can check visibility and page text in one column.
    return wall.pager().isHidden() ? QString() : wall.pager().pageLabel().text();
}

TEST(MeetingNativeMemberWallViewTest, GridForEveryCountInBothWidths)
{
    // Available height A is the wall's height up to six people; past six the grid is shortened by
    // the pager and its gap: 40 + 6 regular, 36 + 6 compact.
    const struct {
        // Cards keep 4:3 and grow until width or height stops them, inside a margin of 16, or 8
        // when compact. Seven people in 1000x700: three rows with gaps of 24 share 654 - 2 * 16 -
        // 2 * 24 = 574, so a card is 191.33 high and 255.11 wide. Two people there are limited by
        // width instead: with a gap of 20 between columns, (1000 - 2 * 16 - 20) / 2 = 474 wide and
        // 355.5 high.
        int width, height, count;
        int columns, rows;
        double available, cardWidth, cardHeight, avatar;
        const char *pager;
    } cases[] = {
        {1000, 700, 0, 1, 1, 700, 0, 0, 0, ""},
        {1000, 700, 1, 1, 1, 700, 890.6667, 668, 76, ""},
        {1000, 700, 2, 2, 1, 700, 474, 355.5, 76, ""},
        {1000, 700, 3, 2, 2, 700, 429.3333, 322, 76, ""},
        {1000, 700, 4, 2, 2, 700, 429.3333, 322, 76, ""},
        {1000, 700, 5, 2, 3, 700, 275.5556, 206.6667, 76, ""},
        {1000, 700, 6, 2, 3, 700, 275.5556, 206.6667, 76, ""},
        {1000, 700, 7, 2, 3, 654, 255.1111, 191.3333, 76, "1/2"},
        {1000, 700, 8, 2, 3, 654, 255.1111, 191.3333, 76, "1/2"},
        {1000, 700, 9, 2, 3, 654, 255.1111, 191.3333, 76, "1/2"},
        {1000, 700, 10, 2, 3, 654, 255.1111, 191.3333, 76, "1/2"},
        {1000, 700, 11, 2, 3, 654, 255.1111, 191.3333, 76, "1/2"},
        {1000, 700, 12, 2, 3, 654, 255.1111, 191.3333, 76, "1/2"},
        {1000, 700, 13, 2, 3, 654, 255.1111, 191.3333, 76, "1/3"},
        {500, 600, 0, 1, 1, 600, 0, 0, 0, ""},
        {500, 600, 1, 1, 1, 600, 484, 363, 64, ""},
        {500, 600, 2, 1, 2, 600, 377.3333, 283, 64, ""}, // compact: two people in one column
        {500, 600, 3, 2, 2, 600, 235, 176.25, 64, ""},
        {500, 600, 4, 2, 2, 600, 235, 176.25, 64, ""},
        {500, 600, 5, 2, 3, 600, 235, 176.25, 64, ""},
        {500, 600, 6, 2, 3, 600, 235, 176.25, 64, ""},
        {500, 600, 7, 2, 3, 558, 224.8889, 168.6667, 64, "1/2"},
        {500, 600, 8, 2, 3, 558, 224.8889, 168.6667, 64, "1/2"},
        {500, 600, 9, 2, 3, 558, 224.8889, 168.6667, 64, "1/2"},
        {500, 600, 10, 2, 3, 558, 224.8889, 168.6667, 64, "1/2"},
        {500, 600, 11, 2, 3, 558, 224.8889, 168.6667, 64, "1/2"},
        {500, 600, 12, 2, 3, 558, 224.8889, 168.6667, 64, "1/2"},
        {500, 600, 13, 2, 3, 558, 224.8889, 168.6667, 64, "1/3"},
        {300, 200, 6, 2, 3, 200, 65.7778, 49.3333, 24, ""}, // a short wall: the smallest avatar
        {3, 3, 1, 1, 1, 3, 1, 0.75, 24, ""},                // a tiny wall still lays out
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " with " << c.count);
        auto wall = wallOf(c.width, c.height);
        wall->configure(people(c.count));
        const auto &grid = wall->grid();
        EXPECT_EQ(wall->compact(), c.width < 600);
        EXPECT_EQ(grid.columns, c.columns);
        EXPECT_EQ(grid.rows, c.rows);
        EXPECT_NEAR(grid.availableHeight, c.available, 1e-3);
        EXPECT_NEAR(grid.cardWidth, c.cardWidth, 1e-3);
        EXPECT_NEAR(grid.cardHeight, c.cardHeight, 1e-3);
        EXPECT_NEAR(grid.avatar, c.avatar, 1e-3);
        EXPECT_EQ(pagerText(*wall), QLatin1String(c.pager));
        EXPECT_EQ(wall->content().geometry(), QRect(0, 0, c.width, c.height));

        const int shown = std::min(c.count, 6);
        // ASSERT rather than EXPECT: the loop below indexes both lists, so a short one has to end
        // the test. There may be more cells than shown cards, since cells are kept for reuse.
        ASSERT_EQ(int(grid.cards.size()), shown);
        ASSERT_GE(int(wall->cells().size()), shown);
        const double margin = wall->compact() ? 8 : 16;
        for (int i = 0; i < shown; ++i) {
            const auto *cell = wall->cells()[std::size_t(i)];
            EXPECT_FALSE(cell->isHidden());
            EXPECT_EQ(cell->geometry(), grid.cards[std::size_t(i)].toRect());
            EXPECT_EQ(cell->avatarSize(), c.avatar);
            EXPECT_EQ(cell->cardCorner(), wall->compact() ? 12 : 16);
            EXPECT_NEAR(grid.cards[std::size_t(i)].width() / grid.cards[std::size_t(i)].height(), 4.0 / 3.0, 1e-9);
        }
        // An empty grid has no front(), so that condition has to come first. The second one leaves
        // out walls too narrow for a card plus its margins, where centring is not asked for: at
        // 3x3 the card is 1 wide and 1 + 2 * 8 = 17 exceeds 3.
        if (shown == 0 || grid.cards.front().width() + 2 * margin > c.width)
            continue;
        // The block of rows is centred in the available height, each row on its own.
        const double top = grid.cards.front().top();
        const double bottom = grid.cards.back().bottom();
        EXPECT_NEAR(top - 0, c.available - bottom, 1e-6);
        for (int r = 0; r < grid.rows; ++r) {
            const auto first = grid.cards[std::size_t(r * grid.columns)];
            // The last row may be short, so its end is capped by the number shown. Five people in
            // two columns: row 2 begins at index 4 and ends at min(5, 6) - 1 = 4, so that single
            // card must be centred by itself.
            const auto last = grid.cards[std::size_t(std::min(shown, (r + 1) * grid.columns) - 1)];
            EXPECT_NEAR(first.left(), c.width - last.right(), 1e-6) << "row " << r;
        }
    }
}

TEST(MeetingNativeMemberWallViewTest, PagerPagesAndClampsWhenPeopleLeave)
{
    auto wall = wallOf(1000, 700);
    wall->configure({});
    EXPECT_EQ(wall->page(), 0);
    EXPECT_TRUE(wall->pager().isHidden());
    for (const auto *cell : wall->cells())
        EXPECT_TRUE(cell->isHidden());

    wall->configure(people(7));
    // This reference is used through all the later configure() calls, so the wall has to keep one
    // pager object and only update or hide it.
    auto &pager = wall->pager();
    EXPECT_FALSE(pager.isHidden());
    EXPECT_EQ(pager.pageLabel().text(), "1/2");
    EXPECT_EQ(pager.pageLabel().accessibleName(), "第 1 页，共 2 页");
    EXPECT_FALSE(pager.prevButton().isEnabled());
    EXPECT_TRUE(pager.nextButton().isEnabled());
    EXPECT_EQ(pager.prevButton().accessibleName(), "上一页");
    EXPECT_EQ(pager.nextButton().accessibleName(), "下一页");
    EXPECT_EQ(wall->pagerSignature(), "0/2/0");
    // Measured bottom-up, the pager stands 6 above the wall's bottom edge; top-left, its top is at
    // H - 6 - 40. Its fitting width is below 110, so it is 110 wide and centred.
    EXPECT_EQ(pager.geometry(), QRect(445, 700 - 6 - 40, 110, 40));

    pager.nextButton().click();
    EXPECT_EQ(wall->page(), 1);
    EXPECT_EQ(identities(wall->pagePeople()), QStringList {"p6"});
    EXPECT_EQ(pager.pageLabel().text(), "2/2");
    EXPECT_EQ(pager.pageLabel().accessibleName(), "第 2 页，共 2 页");
    EXPECT_FALSE(pager.nextButton().isEnabled());
    const QRectF alone = wall->grid().cards.front();
    EXPECT_EQ(wall->grid().columns, 2) << "the last page of seven keeps two columns";
    EXPECT_NEAR(alone.left(), 1000 - alone.right(), 1e-6) << "one card centred alone in its row";
    pager.nextButton().click();
    EXPECT_EQ(wall->page(), 1) << "no page past the last";
    for (std::size_t i = 1; i < wall->cells().size(); ++i)
        EXPECT_TRUE(wall->cells()[i]->isHidden());

    wall->configure(people(7));
    EXPECT_EQ(wall->page(), 1) << "a refresh stays on its page";
    wall->configure(people(6));
    EXPECT_EQ(wall->page(), 0) << "clamped to the new last page";
    EXPECT_TRUE(wall->pager().isHidden());
    EXPECT_EQ(identities(wall->pagePeople()).size(), 6);

    // Starts from page 0 after the clamp, so two clicks reach page 2, the last of three. Dropping
    // to eight people leaves two pages, and the wall must fall back to page 1, not to the start.
    wall->configure(people(13));
    pager.nextButton().click();
    pager.nextButton().click();
    EXPECT_EQ(pager.pageLabel().text(), "3/3");
    wall->configure(people(8));
    EXPECT_EQ(wall->page(), 1);
    EXPECT_EQ(identities(wall->pagePeople()), (QStringList {"p6", "p7"}));
    EXPECT_EQ(pager.pageLabel().text(), "2/2");
    pager.prevButton().click();
    EXPECT_EQ(wall->page(), 0);
}

TEST(MeetingNativeMemberWallViewTest, CompactPagerIsSmaller)
{
    auto wall = wallOf(500, 600);
    wall->configure(people(9));
    auto &pager = wall->pager();
    EXPECT_TRUE(pager.compact());
    EXPECT_EQ(wall->pagerSignature(), "0/2/1");
    EXPECT_EQ(pager.geometry().height(), 36);
    EXPECT_EQ(pager.geometry().top(), 600 - 6 - 36) << "6 above the bottom, converted to top-left";
    EXPECT_EQ(pager.prevButton().size(), QSize(28, 28));
    EXPECT_EQ(pager.nextButton().buttonStyle().cornerRadius, 14);
    // Only the size changes here, with no new configure(): the wall has to work out the compact
    // mode and the pager again from the resize alone.
    wall->resize(1000, 600);
    EXPECT_EQ(wall->pagerSignature(), "0/2/0");
    EXPECT_EQ(pager.nextButton().size(), QSize(32, 32));
    EXPECT_EQ(pager.geometry().height(), 40);
}

TEST(MeetingNativeMemberWallViewTest, OrderGroupsThenRecentSpeakersThenInputOrder)
{
    // Role decides before speaking time: an admin who spoke at 9 still stands behind a host with
    // no speaking time. Within a group the larger lastSpokeAt comes first, and people who are
    // still equal keep their input order. Where a person fits two groups, the higher one counts.
    const struct {
        const char *what;
        std::vector<Person> input;
        QStringList order;
    } cases[] = {
        {"input order breaks ties", {{.identity = "c"}, {.identity = "a"}, {.identity = "b"}}, {"c", "a", "b"}},
        {"host, admin, local, others; recent speaker first within a group",
         {{.identity = "o1", .lastSpokeAt = 5},
          {.identity = "o2", .lastSpokeAt = 9},
          {.identity = "me", .isLocal = true},
          {.identity = "ad", .isAdmin = true},
          {.identity = "h", .isHost = true}},
         {"h", "ad", "me", "o2", "o1"}},
        {"a host who is local sorts as host",
         {{.identity = "ad", .isAdmin = true, .lastSpokeAt = 9}, {.identity = "me", .isLocal = true, .isHost = true}},
         {"me", "ad"}},
        {"one card per identity, with the later record",
         {{.identity = "x", .name = "old"}, {.identity = "y"}, {.identity = "x", .name = "new", .isHost = true}},
         {"x", "y"}},
    };
    for (const auto &c : cases) {
        auto wall = wallOf(1000, 700);
        wall->configure(c.input);
        EXPECT_EQ(identities(wall->orderedPeople()), c.order) << c.what;
    }
    auto wall = wallOf(1000, 700);
    // Index 3 is the case with the repeated identity; a case inserted before it shifts this index.
    // The order alone cannot tell which record won, so the name is read here, from the person and
    // from the card.
    wall->configure(cases[3].input);
    EXPECT_EQ(wall->orderedPeople().front().name, "new");
    EXPECT_EQ(wall->cells().front()->nameLabel().text(), "new");
}

TEST(MeetingNativeMemberWallViewTest, CardsHostTheOwnersVideoViewsAndMoveThem)
{
    auto wall = wallOf(1000, 700);
    // Declared after the wall, so the widgets are destroyed before it and each one leaves its
    // parent in its own destructor. The other way round, a card still holding one as a child
    // widget would delete it, and the unique_ptr would delete it again.
    std::map<QString, std::unique_ptr<QWidget>> videos;
    for (const char *id : {"a", "b"})
        videos[QLatin1String(id)] = std::make_unique<QWidget>();
    int asked = 0;
    wall->videoProvider = [&](const Person &person) -> QWidget * {
        ++asked;
        const auto found = videos.find(person.identity);
        return found == videos.end() ? nullptr : found->second.get();
    };
    std::vector<Person> list {
        {.identity = "a", .name = "甲", .micMuted = false, .speaking = true, .hasVideo = true},
        {.identity = "b", .name = "乙", .micMuted = true, .handRaised = true, .hasVideo = false},
        {.identity = "c", .name = "丙", .hasVideo = true}, // the provider has nothing for c
    };
    wall->configure(list);
    EXPECT_EQ(asked, 3) << "asked for every person placed on a card";
    // A copy of the list of cards, kept to prove further down that configure() fills the same
    // cells again instead of making new ones.
    const auto cells = wall->cells();
    ASSERT_EQ(cells.size(), 3u);
    QWidget *a = videos["a"].get();
    EXPECT_EQ(cells[0]->hostedVideo(), a);
    EXPECT_EQ(a->parentWidget(), &cells[0]->videoContainer());
    EXPECT_EQ(a->geometry(), cells[0]->videoContainer().rect());
    EXPECT_TRUE(cells[0]->showsVideo());
    EXPECT_TRUE(cells[0]->avatar().isHidden());
    EXPECT_EQ(cells[0]->frame().borderWidth, 2) << "the speaking ring";
    EXPECT_EQ(cells[0]->micBadge().state(), SpeakingMicBadgeView::State::speaking);
    // b's view is held but hidden: no live picture, so the avatar shows.
    EXPECT_EQ(cells[1]->hostedVideo(), videos["b"].get());
    EXPECT_FALSE(cells[1]->showsVideo());
    EXPECT_TRUE(cells[1]->videoContainer().isHidden());
    EXPECT_FALSE(cells[1]->avatar().isHidden());
    EXPECT_FALSE(cells[1]->handLabel().isHidden());
    EXPECT_EQ(cells[1]->micBadge().state(), SpeakingMicBadgeView::State::muted);
    EXPECT_EQ(cells[1]->frame().borderWidth, 1);
    EXPECT_FALSE(cells[2]->showsVideo()) << "a camera without a view shows the avatar";
    EXPECT_EQ(cells[2]->avatar().label().text(), "丙");
    EXPECT_TRUE(cells[2]->micBadge().isHidden()) << "microphone unknown";

    // b speaks most recently and moves to the first card: the same view objects move with people.
    list[1].lastSpokeAt = 10;
    // The order is now b, a, c, so two views trade cards in one call. A card giving up its old
    // view must not unparent it once the other card has taken it.
    wall->configure(list);
    EXPECT_EQ(wall->cells(), cells) << "cards are reused";
    EXPECT_EQ(cells[0]->hostedIdentity(), "b");
    EXPECT_EQ(cells[1]->hostedVideo(), a);
    EXPECT_EQ(a->parentWidget(), &cells[1]->videoContainer());
    EXPECT_EQ(videos["b"]->parentWidget(), &cells[0]->videoContainer());

    wall->detachVideos();
    for (const auto *cell : cells)
        EXPECT_EQ(cell->hostedVideo(), nullptr);
    EXPECT_EQ(a->parentWidget(), nullptr);
    EXPECT_EQ(identities(wall->orderedPeople()).size(), 3) << "people stay";
    wall->configure(list);
    EXPECT_EQ(a->parentWidget(), &cells[1]->videoContainer()) << "a new render re-attaches";

    // Only a is left and returns to the first card; the second card must forget the view, or two
    // cards would claim the same widget.
    wall->configure({list[0]});
    EXPECT_TRUE(cells[1]->isHidden()) << "hidden, not destroyed";
    EXPECT_EQ(cells[1]->hostedVideo(), nullptr);
    EXPECT_EQ(wall->cells().size(), 3u);
    EXPECT_EQ(a->parentWidget(), &cells[0]->videoContainer());
}

} // namespace
