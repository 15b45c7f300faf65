// The replay list in both styles, built from a table of items: which rows appear, their actions,
// opacity and clickability, and the value each callback receives when a row is clicked or a button
// pressed with the mouse.
#include "app/Replay/ReplayListView.h"

#include "app/Replay/MeetingReplayRowView.h"
#include "app/Replay/ReplayCardView.h"
#include "app/Replay/ReplayCompactRowView.h"
#include "app/Replay/ReplayHintRowView.h"
#include "app/Replay/ReplayRowRules.h"
#include "app/Shared/Cards/HomeCardActionButton.h"
#include "app/Shared/Cards/MeetingCoverCache.h"
#include "app/Shared/HomeKit/HomeTheme.h"
#include "tests/fixtures/HttpFixture.h"
#include "tests/fixtures/Wait.h"

#include <QAccessible>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using MeetingNative::PortalReplay;
using Style = ReplayListView::Style;

// canRate has three states: true and false decide by themselves whether a rating is offered, and
// unset leaves it to the role. The fields not passed in are the same for every item.
ReplayItem item(const char *lessonId, const char *status, const char *role, std::optional<bool> canRate,
                std::int64_t score, const char *replayUrl, bool canHide)
{
    ReplayItem i;
    i.roomId = QStringLiteral("room-1");
    i.lessonId = QString::fromUtf8(lessonId);
    i.status = QLatin1String(status);
    i.role = QLatin1String(role);
    i.canRate = canRate;
    i.score = score;
    i.replayUrl = QLatin1String(replayUrl);
    i.canHide = canHide;
    i.skuName = QStringLiteral("数学 · ") + i.lessonId;
    i.lastJoinAt = 1'767'000'000;
    i.playableTiles = 2;
    i.durationMs = 2'700'000;
    return i;
}

// The empty default cover keeps a meeting row on its time lead, so tests that are not about covers
// start no fetch.
PortalReplay meeting(const char *meetingNo, const char *replayUrl, const char *coverUrl = "")
{
    PortalReplay r;
    r.meetingNo = QLatin1String(meetingNo);
    r.title = QStringLiteral("周会 ") + QLatin1String(meetingNo);
    r.hostName = QStringLiteral("王老师");
    r.replayUrl = QLatin1String(replayUrl);
    r.replayCoverUrl = QLatin1String(coverUrl);
    r.endedAt = 1'767'003'600;
    return r;
}

// A row without an opacity effect counts as fully opaque. The fuzzy compare absorbs rounding in
// the stored opacity.
bool dimmed(const QWidget *row)
{
    const auto *effect = qobject_cast<const QGraphicsOpacityEffect *>(row->graphicsEffect());
    return effect && qFuzzyCompare(effect->opacity(), ReplayRowRules::kDimmedOpacity);
}

QStringList titles(const HomeCardRowView &row)
{
    QStringList result;
    for (const HomeCardActionButton *button : row.actionButtons())
        result << button->label();
    return result;
}

// Every list callback, recording what it was called with.
struct Calls {
    explicit Calls(ReplayListView &list)
    {
        // The inner lambda is generic, so one helper fits both callback types and overload
        // resolution picks the matching key function. The callbacks hold this, so a Calls object
        // must stay where it is while the list can still call it.
        const auto note = [this](const char *name) {
            return [this, name](const auto &value) { log << QString::fromUtf8(name) + u' ' + key(value); };
        };
        list.onOpen = note("open");
        list.onRate = note("rate");
        list.onCopyLink = note("copy");
        list.onDeleteReplay = note("delete");
        list.onOpenMeeting = note("openMeeting");
        list.onCopyMeetingLink = note("copyMeeting");
        list.onDeleteMeetingReplay = note("deleteMeeting");
        list.onRefresh = [this] { log << QStringLiteral("refresh"); };
    }
    // The whole value is checked against the rendered one; the log names it by its key.
    QString key(const ReplayItem &value)
    {
        items.push_back(value);
        return value.lessonId;
    }
    QString key(const PortalReplay &value)
    {
        meetings.push_back(value);
        return value.meetingNo;
    }
    // Empties the log as it returns it, so each check sees only what happened since the last one.
    // items and meetings keep growing, for the checks at the end of a test.
    QStringList take() { return std::exchange(log, {}); }

    QStringList log;
    std::vector<ReplayItem> items;
    std::vector<PortalReplay> meetings;
};

// Without a point the click lands 4 pixels in from the top right corner. (0, 0) is a null QPoint
// and counts as no point given.
void click(QWidget *widget, QPoint at = {})
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, at.isNull() ? QPoint(widget->width() - 4, 4) : at);
}

// A spot of the row that holds no button.
QPoint bareSpot(const HomeCardRowView &row)
{
    return {row.titleLabel()->geometry().center().x(), row.titleLabel()->geometry().center().y()};
}

TEST(ReplayListViewTest, CompactRowsOfferWhatTheItemAllows)
{
    struct Case {
        ReplayItem item;
        QStringList actions;
        bool playable;
    };
    // An "ok" status gives the open button, a link gives copy, and canHide gives delete. Scores 2
    // and 3 count as rated and change the label to 修改评价, while 0 and 4 do not. The status is
    // compared with its case, so "OK" in L6 is not playable, though its canRate of true still lets
    // a host rate. L5 is a host with canRate unset and gets no rating.
    const Case cases[] = {
        {item("L1", "ok", "PARTICIPANT", std::nullopt, 0, "https://r/1", true),
         {"查看回放", "评价", "复制链接", "删除"},
         true},
        {item("L2", "ok", "PARTICIPANT", std::nullopt, 2, "", false), {"查看回放", "修改评价"}, true},
        {item("L3", "ok", "PARTICIPANT", std::nullopt, 4, "", false), {"查看回放", "评价"}, true},
        {item("L4", "ok", "PARTICIPANT", false, 0, "", false), {"查看回放"}, true},
        {item("L5", "pending", "host", std::nullopt, 0, "", false), {}, false},
        {item("L6", "OK", "HOST", true, 3, "https://r/6", true), {"修改评价", "复制链接", "删除"}, false},
        {item("L7", "", "PARTICIPANT", std::nullopt, 0, "", true), {"评价", "删除"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item.lessonId.toStdString());
        const ReplayCompactRowView row(c.item);
        EXPECT_EQ(titles(row), c.actions);
        EXPECT_EQ(row.actionKinds().size(), row.actionButtons().size());
        EXPECT_EQ(row.clickable(), c.playable);
        // Clickable and dimmed follow one rule from opposite sides: a row that cannot be played is
        // both inert and faded.
        EXPECT_EQ(dimmed(&row), !c.playable);
    }
}

TEST(ReplayListViewTest, CompactListForwardsEveryGestureWithItsValue)
{
    const ReplayItem full = item("L1", "ok", "PARTICIPANT", std::nullopt, 0, "https://r/1", true);
    const ReplayItem inert = item("L5", "pending", "host", std::nullopt, 0, "", false);
    // Cannot be played but may be rated, so the row stays silent while its only button reports.
    const ReplayItem rateOnly = item("L7", "missed", "PARTICIPANT", true, 1, "", false);
    const PortalReplay linked = meeting("555", "https://m/555");
    const PortalReplay unlinked = meeting("777", "");
    ReplayListView list(Style::compact);
    Calls calls(list);
    list.resize(760, 900);
    list.show();
    // Lessons and meetings are mixed on purpose: rows keep the order of the entries, and the hint
    // adds one more, so five entries make six rows.
    list.renderMerged({{full}, {inert}, {linked}, {rateOnly}, {unlinked}}, QStringLiteral("会议回放在会议页"),
                      QStringLiteral("共 5 条"), false, QStringLiteral("学生 小明"), std::nullopt);
    const QWidgetList rows = list.rows();
    ASSERT_EQ(rows.size(), 6);
    ASSERT_TRUE(qobject_cast<ReplayHintRowView *>(rows.last())) << "the hint comes after every entry";
    EXPECT_EQ(qobject_cast<ReplayHintRowView *>(rows.last())->label()->text(), QStringLiteral("会议回放在会议页"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));

    struct Press {
        int row;
        int button; // -1: the row itself
        QString heard;
    };
    // The button index depends on what the item allows: index 1 is copy for the linked meeting in
    // row 2 but delete for the unlinked one in row 4.
    const Press presses[] = {
        {0, -1, "open L1"},
        {0, 0, "open L1"},
        {0, 1, "rate L1"},
        {0, 2, "copy L1"},
        {0, 3, "delete L1"},
        {1, -1, ""},
        {2, -1, "openMeeting 555"},
        {2, 0, "openMeeting 555"},
        {2, 1, "copyMeeting 555"},
        {2, 2, "deleteMeeting 555"},
        {3, -1, ""},
        {3, 0, "rate L7"},
        {4, 1, "deleteMeeting 777"},
    };
    for (const Press &p : presses) {
        // Packs both indexes into one number: button 1 of row 2 shows as 21, and row 2 itself,
        // with button -1, as 19.
        SCOPED_TRACE(p.row * 10 + p.button);
        auto *row = qobject_cast<HomeCardRowView *>(rows[p.row]);
        ASSERT_TRUE(row);
        if (p.button < 0)
            click(row, bareSpot(*row));
        else
            click(row->actionButtons().at(std::size_t(p.button)));
        // Comparing the whole log also catches a gesture that fires twice, such as a button press
        // that reaches the row behind it.
        EXPECT_EQ(calls.take(), p.heard.isEmpty() ? QStringList() : QStringList {p.heard});
    }
    // The log proves only the ids; this compares every field of the forwarded values.
    for (const ReplayItem &heard : calls.items)
        EXPECT_TRUE(heard == full || heard == rateOnly) << heard.lessonId.toStdString();
    for (const PortalReplay &heard : calls.meetings)
        EXPECT_TRUE(heard == linked || heard == unlinked) << heard.meetingNo.toStdString();

    EXPECT_EQ(titles(*qobject_cast<HomeCardRowView *>(rows[4])), (QStringList {"查看回放", "删除"}));
    EXPECT_FALSE(dimmed(rows[2])) << "a meeting replay is always fully opaque";
    EXPECT_TRUE(dimmed(rows[1]));
}

TEST(ReplayListViewTest, TheOwnerMayRenderAgainFromInsideARowsClick)
{
    const ReplayItem first = item("L1", "ok", "PARTICIPANT", std::nullopt, 0, "https://r/1", true);
    const ReplayItem second = item("L2", "ok", "PARTICIPANT", std::nullopt, 0, "", false);
    ReplayListView list(Style::compact);
    list.resize(760, 400);
    list.show();
    list.renderMerged({{first}}, QString(), QString(), false, QString(), std::nullopt);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    // QPointer turns null when the widget is destroyed, which lets the test tell a hidden row from
    // a deleted one.
    QPointer<QWidget> pressed = list.rows().at(0);
    // This render replaces the row whose button is still delivering its click. Destroying that row
    // at once would pull the sender out from under its own signal, so it has to be hidden now and
    // deleted later.
    list.onDeleteReplay = [&](const ReplayItem &) {
        list.renderMerged({{second}}, QString(), QString(), false, QString(), std::nullopt);
    };
    click(qobject_cast<HomeCardRowView *>(pressed.data())->actionButtons().back());
    ASSERT_EQ(list.rows().size(), 1);
    EXPECT_EQ(titles(*qobject_cast<HomeCardRowView *>(list.rows().at(0))), (QStringList {"查看回放", "评价"}));
    EXPECT_TRUE(pressed && pressed->isHidden()) << "the pressed row outlives its own click";
    QTest::qWait(0);
    // Waiting does not by itself guarantee that deferred deletions run, so they are flushed here
    // explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(pressed) << "and is gone after it";
}

TEST(ReplayListViewTest, CardsShowClassroomReplaysOnly)
{
    const ReplayItem playable = item("L1", "ok", "PARTICIPANT", std::nullopt, 2, "", false);
    const ReplayItem pending = item("L2", "pending", "PARTICIPANT", std::nullopt, 0, "", false);
    const ReplayItem host = item("L3", "none", "HOST", std::nullopt, 0, "", false);
    ReplayListView list(Style::cards);
    Calls calls(list);
    list.resize(760, 700);
    list.show();
    // The meeting comes first here, so a card's index differs from its entry's: rows[0] is L1, the
    // second entry.
    list.renderMerged({{meeting("555", "https://m")}, {playable}, {pending}, {host}}, QStringLiteral("提示"), QString(),
                      false, QString(), std::nullopt);
    const QWidgetList rows = list.rows();
    ASSERT_EQ(rows.size(), 3) << "meeting entries and the hint are left out";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));

    struct Card {
        QString open;
        QString rating; // the rating line, empty when there is none
        QString rateButton;
        bool dimmed;
    };
    // The pending lesson cannot be opened but can still be rated, while the host's card has
    // neither a rating line nor a rate button. A score of 2 shows as already rated.
    const Card expected[] = {
        {"看回放 ›", "我的评价:已评价", "修改评价", false},
        {"", "这节课还没评价", "评价", true},
        {"", "", "", true},
    };
    for (int i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        auto *card = qobject_cast<ReplayCardView *>(rows[i]);
        ASSERT_TRUE(card);
        EXPECT_EQ(card->openLabel()->text(), expected[i].open);
        EXPECT_EQ(card->ratingLabel() ? card->ratingLabel()->text() : QString(), expected[i].rating);
        EXPECT_EQ(card->rateButton() ? card->rateButton()->text() : QString(), expected[i].rateButton);
        EXPECT_EQ(dimmed(card), expected[i].dimmed);
        click(card, card->titleLabel()->geometry().center());
        // An undimmed card must open on a click at its title, and a dimmed one must report
        // nothing.
        EXPECT_EQ(calls.take(), expected[i].dimmed ? QStringList() : QStringList {"open " + card->item().lessonId});
        if (card->rateButton()) {
            click(card->rateButton());
            EXPECT_EQ(calls.take(), QStringList {"rate " + card->item().lessonId}) << "the rate button always works";
        }
    }
    // Three calls in all: open and rate on L1, then rate on L2. The host's card adds none.
    EXPECT_EQ(calls.items, (std::vector<ReplayItem> {playable, playable, pending}));
}

TEST(ReplayListViewTest, HeaderShowsStatusIdentityAndRetry)
{
    for (const Style style : {Style::cards, Style::compact}) {
        SCOPED_TRACE(int(style));
        ReplayListView list(style);
        Calls calls(list);
        list.resize(600, 400);
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
        // The compact style keeps its title label hidden.
        EXPECT_EQ(list.titleLabel()->isVisible(), style == Style::cards);

        list.renderMerged({}, QString(), QStringLiteral("还没有回放"), false, QStringLiteral("学生"), std::nullopt);
        EXPECT_TRUE(list.rows().isEmpty());
        EXPECT_FALSE(list.retryButton()->isVisible());
        // An empty list is not a failure: the message stays in the muted colour and no retry is
        // offered. The next render passes true, which turns the text red and shows the button.
        EXPECT_EQ(list.statusLabel()->palette().color(QPalette::WindowText), HomeTheme::muted);

        list.renderMerged({}, QString(), QStringLiteral("加载失败"), true, QString(), std::nullopt);
        EXPECT_TRUE(list.retryButton()->isVisible());
        EXPECT_EQ(list.statusLabel()->text(), QStringLiteral("加载失败"));
        EXPECT_EQ(list.statusLabel()->palette().color(QPalette::WindowText), HomeTheme::errorRed);
        // Retry and refresh both end in onRefresh, so the owner cannot tell them apart.
        click(list.retryButton(), list.retryButton()->rect().center());
        click(list.refreshButton(), list.refreshButton()->rect().center());
        EXPECT_EQ(calls.take(), (QStringList {"refresh", "refresh"}));

        struct Tip {
            QString identity;
            std::optional<QString> tooltip;
            QString shown;
        };
        // An unset tooltip falls back to the identity text. One that is set wins even when it is
        // empty, which is how an owner can switch the tooltip off; a plain QString could not
        // express that difference.
        const Tip tips[] = {
            {"学生 小明", std::nullopt, "学生 小明"},
            {"学生 小明", QString(), ""},
            {"", std::nullopt, ""},
            {"学生 小明", QStringLiteral("userId 42"), "userId 42"},
        };
        for (const Tip &t : tips) {
            list.renderMerged({}, QString(), QString(), false, t.identity, t.tooltip);
            EXPECT_EQ(list.identityLabel()->text(), t.identity);
            EXPECT_EQ(list.identityLabel()->toolTip(), t.shown);
        }
    }
}

TEST(ReplayListViewTest, MeetingRowsTakeTheirLeadFromTheCoverOrTheFirstTimeSet)
{
    const QTimeZone zone("Asia/Shanghai");
    // The moment 1'767'000'000 is 17:20 in Shanghai. The same value serves as now and as the
    // scheduled start below, so the day reads 今天.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'767'000'000, zone);
    PortalReplay r = meeting("1", "");
    // Zero counts as not set, so with neither an end nor a start the lead falls through to the
    // scheduled time.
    r.endedAt = r.startedAt = 0;
    r.scheduledStart = 1'767'000'000;
    EXPECT_EQ(MeetingReplayRowView::lead(r, now, zone),
              HomeCardLeadView::Content::makeTime(HomeCardTimeText {"17:20", "今天"}));
    // A cover address takes precedence over the time, which is still set here.
    r.replayCoverUrl = QStringLiteral("http://127.0.0.1:9/c.png");
    EXPECT_EQ(MeetingReplayRowView::lead(r, now, zone), HomeCardLeadView::Content::makeCover(r.replayCoverUrl));
}

TEST(ReplayListViewTest, TheHintRowCentresOneQuietLine)
{
    // The label is 16 high and centred: (34 - 16) / 2 gives 9. It leaves 2 pixels on each side, so
    // a width of 300 gives 296. A row 10 wide would leave 6, so the minimum of 20 applies and the
    // label runs past the row's edge.
    const struct {
        QSize row;
        QRect label;
    } cases[] = {
        {{300, 34}, {2, 9, 296, 16}},
        {{300, 35}, {2, 10, 296, 16}}, // 9.5 rounds away from zero
        {{300, 33}, {2, 9, 296, 16}},  // 8.5 too
        {{10, 34}, {2, 9, 20, 16}},    // never narrower than 20
    };
    for (const auto &c : cases)
        EXPECT_EQ(ReplayHintRowView::labelFrame(c.row), c.label) << c.row.width() << " x " << c.row.height();

    ReplayHintRowView hint(QStringLiteral("会议回放在会议页"));
    // Taking the height from the size hint lets the next check pin that hint at 34.
    hint.resize(300, hint.sizeHint().height());
    hint.show();
    EXPECT_EQ(hint.height(), 34);
    EXPECT_EQ(hint.label()->geometry(), QRect(2, 9, 296, 16));
    EXPECT_EQ(hint.label()->toolTip(), QStringLiteral("会议回放在会议页"));
    EXPECT_EQ(hint.label()->palette().color(QPalette::WindowText), HomeTheme::mutedSoft);
    // Asks for what a screen reader would get: the row has to present itself as one piece of
    // static text that carries the hint as its name.
    QAccessibleInterface *spoken = QAccessible::queryAccessibleInterface(&hint);
    ASSERT_TRUE(spoken);
    EXPECT_EQ(spoken->role(), QAccessible::StaticText);
    EXPECT_EQ(spoken->text(QAccessible::Name), QStringLiteral("会议回放在会议页"));
}

// The cache lives for the whole process: this test's URLs are its own.
TEST(ReplayListViewTest, CoversComeFromTheCacheAndAFailedOneIsNotFetchedAgain)
{
    qv::test::HttpFixture server;
    // The reply is a successful 200 whose body is no image, so the cover fails when it is decoded
    // and not in the transfer.
    server.setFallback([](const qv::net::HttpServerRequest &) {
        return qv::test::HttpFixture::Reply {200, {}, "not a picture"};
    });
    const QString broken = server.baseUrl() + QStringLiteral("/list-broken.png");
    const QString seeded = server.baseUrl() + QStringLiteral("/list-seeded.png");
    QImage picture(16, 9, QImage::Format_ARGB32);
    picture.fill(Qt::darkCyan);
    // Seeding comes before the first render, so the row finds the picture without sending a
    // request.
    MeetingCoverCache::seed(seeded, picture);

    ReplayListView list(Style::compact);
    const std::vector<ReplayListEntry> entries {{meeting("1", "", "")}, {meeting("2", "", "")}};
    // The covers are set on a copy, through the variant that holds each entry's payload.
    auto withCovers = entries;
    std::get<PortalReplay>(withCovers[0].payload).replayCoverUrl = broken;
    std::get<PortalReplay>(withCovers[1].payload).replayCoverUrl = seeded;
    list.renderMerged(withCovers, QString(), QString(), false, QString(), std::nullopt);
    const auto lead = [&](int row) { return qobject_cast<HomeCardRowView *>(list.rows().at(row))->leadView(); };
    ASSERT_TRUE(lead(1)->coverImage()) << "a seeded cover answers at once";
    EXPECT_EQ(lead(1)->coverImage()->size(), picture.size());
    // The fetch runs asynchronously. Rendering again before the failure is recorded would not test
    // whether it is remembered.
    ASSERT_TRUE(qv::test::waitUntil([&] { return MeetingCoverCache::hasFailed(broken); }));

    // A second render would ask for the broken cover again if the failure were forgotten. The 50
    // ms give such a request time to reach the server before the requests are counted.
    list.renderMerged(withCovers, QString(), QString(), false, QString(), std::nullopt);
    QTest::qWait(50);
    EXPECT_FALSE(lead(0)->coverImage()) << "the broken cover keeps its placeholder";
    EXPECT_EQ(server.requests().size(), 1u) << "the broken cover is fetched once, the seeded one never";
}

// Both styles as a reviewer sees them, written next to the test binary.
TEST(ReplayListViewTest, RendersBothStylesForAReviewer)
{
    // The first entry is playable because its row serves as the opaque reference for the colour
    // checks below.
    const std::vector<ReplayListEntry> entries {
        {item("第 1 课", "ok", "PARTICIPANT", std::nullopt, 3, "https://r/1", true)},
        {meeting("555000111", "https://m/555")},
        {item("第 2 课", "pending", "PARTICIPANT", std::nullopt, 0, "", true)},
        {item("第 3 课", "ok", "HOST", std::nullopt, 0, "https://r/3", false)},
        {item("第 4 课", "missed", "PARTICIPANT", false, 0, "", false)},
    };
    for (const Style style : {Style::cards, Style::compact}) {
        ReplayListView list(style);
        list.resize(760, 640);
        list.renderMerged(entries, QStringLiteral("会议回放也在「会议」页"), QStringLiteral("共 4 节课的回放"), false,
                          QStringLiteral("学生 小明 · 最近进入"), std::nullopt);
        list.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
        QImage image(list.size(), QImage::Format_ARGB32);
        // The image starts with undefined pixels, so the page colour is laid down before the list
        // is painted over it.
        image.fill(HomeTheme::shell);
        list.render(&image);
        // The unplayable row shows the page through it: its fill is 72 % of the playable row's.
        const QWidgetList rows = list.rows();
        // The first pending lesson is the third entry. The cards leave out the meeting before it,
        // which makes it row 1 there and row 2 in the compact list.
        const int unplayable = style == Style::cards ? 1 : 2;
        // Samples the middle of a row 4 pixels below its top edge, to read the row's fill and not
        // its text. The point is mapped into the list because the image covers the whole list.
        const auto fillAt = [&](int row) {
            return image.pixelColor(rows[row]->mapTo(&list, QPoint(rows[row]->width() / 2, 4)));
        };
        const QColor opaque = fillAt(0);
        const QColor seen = fillAt(unplayable);
        const QColor page = image.pixelColor(list.width() / 2, list.height() - 2); // below the rows
        // A fill of 255 over a page of 200, for instance, gives 183.6 + 56 = 239.6. The tolerance
        // of 2 per channel leaves room for rounding while painting.
        const auto blend = [](int over, int under) { return 0.72 * over + 0.28 * under; };
        EXPECT_NE(seen, opaque);
        EXPECT_NEAR(seen.red(), blend(opaque.red(), page.red()), 2);
        EXPECT_NEAR(seen.green(), blend(opaque.green(), page.green()), 2);
        EXPECT_NEAR(seen.blue(), blend(opaque.blue(), page.blue()), 2);
        // Each style has its own file name, so the second pass does not overwrite the first
        // picture.
        const QString path = QStringLiteral(QUORVANE_TEST_OUTPUT_DIR "/ReplayList%1.png")
                                 .arg(style == Style::cards ? QStringLiteral("Cards") : QStringLiteral("Compact"));
        EXPECT_TRUE(image.save(path)) << path.toStdString();
    }
}

} // namespace
